// The window's rules where a toolkit's own habits differ: the tree always shows the node the
// panel shows, collapse all reaches everywhere, the splitter closes the tree, the commands are
// shared actions, the tool bar has no menu, the open dialog names its filter, Qt's own texts are
// Russian, printing answers while it runs, the command line is the program's alone, and file
// names keep their bytes.

#ifndef _WIN32
#include <unistd.h>
#endif

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPageRanges>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <fstream>

#include "DDTextPane.h"
#include "DetailsPanel.h"
#include "ErrorBox.h"
#include "StatusBar.h"
#include "TreeView.h"
#include "window_fixture.h"

namespace {

const QString kSample = QStringLiteral(ORVALEN_SAMPLE);

bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

std::string SampleBytes() {
    QFile f(kSample);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// Counts the paint events that reach a widget.
class PaintCounter : public QObject {
  public:
    int count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

class WindowRulesTest : public QObject, private WindowFixture {
    Q_OBJECT

  private:
    TTreeView* Tree() const { return window->TreeView1; }
    QModelIndex Selected() const {
        const QModelIndexList selected = Tree()->selectionModel()->selectedIndexes();
        return selected.size() == 1 ? selected.first() : QModelIndex();
    }
    // The panel shows the entry of the node the tree shows as selected, which is the current
    // one, and nothing when none is.
    void CheckPanelFollowsSelection(const char* step) {
        const QModelIndex current = Tree()->currentIndex();
        const QModelIndexList selected = Tree()->selectionModel()->selectedIndexes();
        QVERIFY2(current.isValid() ? selected == QModelIndexList{current} : selected.isEmpty(),
                 step);
        const std::optional<orvalen::TDDEntry> entry = Model()->EntryOf(current);
        const QString kind = window->Panel1->StaticText1->text();
        if (!entry) {
            QVERIFY2(kind.isEmpty(), step);
            return;
        }
        QVERIFY2(!kind.isEmpty(), step);
        if (entry->Kind == orvalen::dkTable) QVERIFY2(kind == QStringLiteral("Таблица"), step);
    }
    QPoint RowCenter(const QModelIndex& index) const { return Tree()->visualRect(index).center(); }

  private slots:
    void initTestCase() { InitApplication(); }
    void init() { QVERIFY(OpenActiveWindow()); }
    void cleanup() { CloseWindow(); }

    void treeShowsSelectedTheNodeThePanelShows() {
        window->LoadDD(Native(kSample));
        // Given the focus with nothing selected, as at start-up or after a load.
        window->memDDText->setFocus();
        Tree()->setFocus(Qt::TabFocusReason);
        QVERIFY(Tree()->hasFocus());
        CheckPanelFollowsSelection("focus after a load");
        QVERIFY(Selected().isValid());

        const QModelIndex sc14 = Find(
            {QStringLiteral("Словарь"), QStringLiteral("Справочники"), QStringLiteral("sc14")});
        QVERIFY(sc14.isValid());
        Tree()->expand(sc14.parent());
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, RowCenter(sc14));
        QCOMPARE(Selected(), sc14);
        CheckPanelFollowsSelection("a click on a table");
        // Blank space below the nodes, Ctrl+click on the selected node, Ctrl+Space: the table
        // stays selected and shown.
        const QPoint blank(20, Tree()->viewport()->height() - 3);
        QVERIFY(!Tree()->indexAt(blank).isValid());
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, blank);
        QCOMPARE(Selected(), sc14);
        CheckPanelFollowsSelection("a click on blank space");
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::ControlModifier, RowCenter(sc14));
        QCOMPARE(Selected(), sc14);
        CheckPanelFollowsSelection("Ctrl+click");
        QTest::keyClick(Tree(), Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(Selected(), sc14);
        CheckPanelFollowsSelection("Ctrl+Space");
        // Moving with Ctrl held moves the selection along.
        QTest::keyClick(Tree(), Qt::Key_Down, Qt::ControlModifier);
        QVERIFY(Selected() != sc14);
        CheckPanelFollowsSelection("Ctrl+Down");
        // A collapse that hides the selected node selects the collapsed one.
        QTest::keyClick(Tree(), Qt::Key_Home);
        Tree()->setCurrentIndex(sc14);
        Tree()->collapse(sc14.parent());
        QCOMPARE(Selected(), sc14.parent());
        CheckPanelFollowsSelection("collapsing the selected node's group");
        QVERIFY(errors.texts.isEmpty());
    }

    void collapseAllReachesIntoCollapsedNodes() {
        window->LoadDD(Native(kSample));
        const QModelIndex catalogs =
            Find({QStringLiteral("Словарь"), QStringLiteral("Справочники")});
        const QModelIndex sc14 = Find(
            {QStringLiteral("Словарь"), QStringLiteral("Справочники"), QStringLiteral("sc14")});
        window->N1->trigger();
        QCOMPARE(Tree()->VisibleRowCount(), Model()->Tree().NodeCount());
        Tree()->collapse(catalogs);  // by hand: its tables stay expanded beneath it
        QVERIFY(Tree()->isExpanded(sc14));
        window->N2->trigger();
        QCOMPARE(Tree()->VisibleRowCount(), std::size_t{1});
        Tree()->expand(catalogs.parent());
        Tree()->expand(catalogs);
        QVERIFY(!Tree()->isExpanded(sc14));
    }

    void splitterClosesTheTreeAtThirtyPixels_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("left");
        QTest::newRow("1") << 1 << 0;
        QTest::newRow("15") << 15 << 0;
        QTest::newRow("30") << 30 << 0;
        QTest::newRow("31") << 31 << 31;
        QTest::newRow("120") << 120 << 120;
    }
    void splitterClosesTheTreeAtThirtyPixels() {
        QFETCH(int, width);
        QFETCH(int, left);
        QSplitter* splitter = window->Splitter1;
        QSplitterHandle* handle = splitter->handle(1);
        const int from = splitter->sizes().at(0);
        const QPoint grip(handle->width() / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint((width - from) / 2, 0));
        QTest::mouseMove(handle, grip + QPoint(width - from, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(width - from, 0));
        QCOMPARE(splitter->sizes().at(0), left);
    }

    void commandsAreSharedActions() {
        struct Command {
            QToolButton* button;
            QAction* item;
            const char* buttonName;
            const char* itemName;
            QString caption;
            QString hint;
        };
        const Command commands[] = {
            {window->tbOpenDD, window->N9, "tbOpenDD", "N9", QStringLiteral("Открыть"),
             QStringLiteral("Открыть словарь данных")},
            {window->tbPrint, window->DD1, "tbPrint", "DD1", QStringLiteral("Печать"),
             QStringLiteral("Печать")},
            {window->ToolButton2, window->N8, "ToolButton2", "N8", QStringLiteral("tbHelp"),
             QString()},
        };
        for (const Command& c : commands) {
            QCOMPARE(c.button->defaultAction(), c.item);
            QCOMPARE(c.button->objectName(), QLatin1String(c.buttonName));
            QCOMPARE(c.item->objectName(), QLatin1String(c.itemName));
            QCOMPARE(c.button->text(), c.caption);
            QCOMPARE(c.item->statusTip(), c.hint);
            QVERIFY(!c.item->isIconVisibleInMenu());
        }
        QCOMPARE(window->N9->text(), QStringLiteral("&Открыть"));
        QCOMPARE(window->DD1->text(), QStringLiteral("Печать текста &DD"));
        QCOMPARE(window->N8->text(), QStringLiteral("О программе..."));
        // The menu item carries the hint, but a menu item shows none in the status bar.
        window->N4->popup(window->mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(window->N4));
        window->N4->setActiveAction(window->N9);
        QApplication::processEvents();
        QCOMPARE(window->StatusBar1->PanelText(0), QString());
        window->N4->close();
    }

    void noContextMenuOnToolBarOrMenuBar() {
        QCOMPARE(window->createPopupMenu(), nullptr);
        for (QWidget* bar :
             {static_cast<QWidget*>(window->ToolBar1), static_cast<QWidget*>(window->menuBar())}) {
            const QPoint at(bar->width() - 5, bar->height() / 2);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
            QApplication::sendEvent(bar, &event);
            QApplication::processEvents();
            QCOMPARE(QApplication::activePopupWidget(), nullptr);
        }
    }

    void openDialogNamesItsFiltersInRussian() {
        TOpenDialog::Hook = nullptr;  // the real dialog
        QStringList filters;
        QString cancel;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                for (int i = 0; i < combo->count(); ++i) filters << combo->itemText(i);
            if (auto* buttons = dialog->findChild<QDialogButtonBox*>())
                if (QPushButton* b = buttons->button(QDialogButtonBox::Cancel)) cancel = b->text();
            dialog->reject();
        });
        window->tbOpenDD->click();
        QVERIFY(!filters.isEmpty());
        QCOMPARE(filters.first(), QStringLiteral("Словарь данных"));
        for (const QString& name : filters)
            QVERIFY2(!name.contains(QLatin1Char('*')), qPrintable(name));
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                           QStringLiteral("/qtbase_ru.qm")))
            QSKIP("Qt's Russian translations are not installed");
        QCOMPARE(cancel.remove(QLatin1Char('&')), QStringLiteral("Отмена"));
        QCOMPARE(QCoreApplication::translate("QPrintDialog", "Print"), QStringLiteral("Печать"));
        QVERIFY(errors.texts.isEmpty());
    }

    // The dialog itself: under "Параметры >>" no "Страницы с … по …", no "Страницы"; and the
    // range a printer came with is gone once it is accepted, for Qt and for CUPS.
    void printDialogOffersNoPageRange() {
#ifdef _WIN32
        QSKIP("Windows' own dialog, which takes no page range with the option off");
#else
        TPrintDialog::Hook = nullptr;  // the real dialog
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrintRange(QPrinter::PageRange);
        QPageRanges pages;
        pages.addRange(1, 2);
        printer.setPageRanges(pages);
        const auto tr = [](const char* text) {
            return QCoreApplication::translate("QPrintSettingsOutput", text);
        };
        const QStringList range = {tr("Pages from"), tr("Pages"), tr("Page Set:")};
        QStringList shown;
        bool dialogShown = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            dialogShown = true;
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text().contains(QStringLiteral(">>"))) button->click();
            for (QWidget* widget : dialog->findChildren<QWidget*>()) {
                if (!widget->isVisibleTo(dialog)) continue;
                QString text;
                if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
                if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
                if (!text.isEmpty()) shown << text.remove(QLatin1Char('&'));
            }
            // Whatever else it asks afterwards is answered no, so that the test never waits.
            QTimer::singleShot(2000, [] {
                if (QWidget* box = QApplication::activeModalWidget();
                    box != nullptr && qobject_cast<QPrintDialog*>(box) == nullptr)
                    box->close();
            });
            if (auto* buttons = dialog->findChild<QDialogButtonBox*>())
                buttons->button(QDialogButtonBox::Ok)->click();
        });
        QVERIFY(window->pdPrint.Execute(window.get(), printer));
        QVERIFY(dialogShown);
        // The options were open: the number of copies is offered there.
        QVERIFY2(shown.contains(tr("Copies:").remove(QLatin1Char('&'))),
                 qPrintable(shown.join(QStringLiteral(" | "))));
        for (const QString& text : range) QVERIFY2(!shown.contains(text), qPrintable(text));
        QCOMPARE(printer.printRange(), QPrinter::AllPages);
        QVERIFY(printer.pageRanges().isEmpty());
        // A range for CUPS, as the dialog hands it over with "Страницы", is taken away too.
        QPrintEngine* engine = printer.printEngine();
        constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
        if (printer.outputFormat() != QPrinter::NativeFormat ||
            !engine->property(kCupsOptions).isValid())
            QSKIP("no CUPS printer here");
        engine->setProperty(kCupsOptions,
                            QStringList{QStringLiteral("page-ranges"), QStringLiteral("1-2"),
                                        QStringLiteral("job-priority"), QStringLiteral("50")});
        TPrintDialog::Hook = [](QPrinter&) { return true; };
        QVERIFY(window->pdPrint.Execute(window.get(), printer));
        QCOMPARE(engine->property(kCupsOptions).toStringList(),
                 (QStringList{QStringLiteral("job-priority"), QStringLiteral("50")}));
#endif
    }

    void printingAnswersAndCanBeCancelled() {
        QTemporaryDir dir;
        std::string text;
        for (int i = 0; i < 3000; ++i) text += "# line " + std::to_string(i) + "\r\n";
        const std::string path = Native(dir.filePath(QStringLiteral("long.dd")));
        QVERIFY(WriteBytes(path, text));
        window->LoadDD(path);
        window->Printer();  // a printer of the program's own, so that no print service is needed
        int jobs = 0;
        QString pdf;
        TPrintDialog::Hook = [&](QPrinter& printer) {
            pdf = dir.filePath(QStringLiteral("job%1.pdf").arg(++jobs));
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        };
        PaintCounter paints;
        Tree()->viewport()->installEventFilter(&paints);
        QString label;
        int paintsWhilePrinting = 0;
        bool printed = false;
        // Run by the events handled between the first pages.
        QTimer::singleShot(0, [&] {
            auto* progress = window->findChild<QProgressDialog*>(QStringLiteral("PrintProgress"));
            if (progress == nullptr) return;
            label = progress->labelText();
            window->DD1->trigger();  // a second print command meanwhile
            Tree()->viewport()->update();
            QTimer::singleShot(0, [&, progress] {
                paintsWhilePrinting = paints.count;
                progress->cancel();
            });
        });
        window->DD1->trigger();
        printed = true;
        QVERIFY(printed);
        QCOMPARE(errors.texts, QStringList{QStringLiteral("Printing in progress.")});
        const QRegularExpression pages(QStringLiteral("^Печать: страница (\\d+) из (\\d+)$"));
        const QRegularExpressionMatch m = pages.match(label);
        QVERIFY2(m.hasMatch(), qPrintable(label));
        QVERIFY(m.captured(1).toInt() < m.captured(2).toInt());
        QVERIFY(paintsWhilePrinting > 0);
        QCOMPARE(jobs, 1);
        // Cancelled, the command is over: the next one prints.
        errors = {};
        window->DD1->trigger();
        QCOMPARE(jobs, 2);
        QVERIFY(errors.texts.isEmpty());
        QVERIFY(QFile(pdf).size() > 0);
    }

    void commandLineIsTheProgramsAlone_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");
        QTest::newRow("-style") << QStringList{QStringLiteral("my"), QStringLiteral("-style"),
                                               QStringLiteral("dict.dd")}
                                << QStringLiteral("my -style dict.dd");
        QTest::newRow("-reverse") << QStringList{QStringLiteral("-reverse"), QStringLiteral("x.dd")}
                                  << QStringLiteral("-reverse x.dd");
        QTest::newRow("-session") << QStringList{QStringLiteral("-session"), QStringLiteral("s.dd")}
                                  << QStringLiteral("-session s.dd");
    }
    void commandLineIsTheProgramsAlone() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        QTemporaryDir dir;
        QVERIFY(WriteBytes(Native(dir.filePath(file)), SampleBytes()));
        QProcess program;
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(ORVALEN_STARTUP_DRIVER), arguments);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()).trimmed(),
                 QStringLiteral("Orvalen: ") + file);
    }

    // Options that Qt would take for its own are no options: Qt gets the program's name alone,
    // so the window keeps its direction, style, platform and caption.
    void qtOptionsAreNotQts_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("-reverse") << QStringList{QStringLiteral("-reverse"),
                                                 QStringLiteral("a.dd")};
        QTest::newRow("-style windows") << QStringList{
            QStringLiteral("-style"), QStringLiteral("windows"), QStringLiteral("b.dd")};
        QTest::newRow("-qwindowtitle") << QStringList{QStringLiteral("-qwindowtitle"),
                                                      QStringLiteral("X"), QStringLiteral("c.dd")};
        QTest::newRow("-platform minimal") << QStringList{
            QStringLiteral("-platform"), QStringLiteral("minimal"), QStringLiteral("d.dd")};
    }
    void qtOptionsAreNotQts() {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        const QString file = arguments.join(QLatin1Char(' '));
        QVERIFY(WriteBytes(Native(dir.filePath(file)), SampleBytes()));
        QProcess program;
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(ORVALEN_STARTUP_DRIVER), arguments);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()).trimmed(),
                 QStringLiteral("Orvalen: ") + file);
        const QRegularExpression report(
            QStringLiteral("qt: direction=(\\S+) style=(\\S+) platform=(\\S+)"));
        const QRegularExpressionMatch qt =
            report.match(QString::fromUtf8(program.readAllStandardError()));
        QVERIFY(qt.hasMatch());
        QCOMPARE(qt.captured(1), QStringLiteral("ltr"));
        QCOMPARE(qt.captured(2), QApplication::style()->name());
        QCOMPARE(qt.captured(3), QApplication::platformName());
    }

    void namesThatAreNotUtf8KeepTheirBytes() {
#ifdef _WIN32
        QSKIP("POSIX only: Windows names are UTF-16, which has no name that is not Unicode");
#else
        QTemporaryDir dir;
        const std::string path = Native(dir.path()) + "/\xff-dict.dd";
        if (!WriteBytes(path, SampleBytes())) QSKIP("the file system takes no such name");
        // Dropped: the URL carries the bytes percent-encoded.
        QVERIFY(Drop(
            QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"))));
        QCOMPARE(errors.texts, QStringList());
        QCOMPARE(Model()->rowCount(), 1);
        // From the open dialog, which gives the name as text, the byte decoded as it decodes
        // names that are not UTF-8.
        window->LoadDD(Native(kSample));
        const QString shown = QFile::decodeName(QByteArray::fromStdString(path));
        QVERIFY(shown.contains(QChar::ReplacementCharacter));
        TOpenDialog::Hook = [&](const QString&) { return std::optional<QString>(shown); };
        window->tbOpenDD->click();
        QCOMPARE(errors.texts, QStringList());
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvalen: ") + shown);
        QVERIFY(window->memDDText->LineCount() > 2);
        ::unlink(path.c_str());  // a name the temporary folder cannot spell
#endif
    }
};

QTEST_MAIN(WindowRulesTest)
#include "test_window_rules.moc"
