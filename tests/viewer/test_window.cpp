// The main window along the roads users take: start-up, open, failed loads, selections,
// expand and collapse, the status bar, the About box and printing.

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <functional>
#include <memory>
#include <stdexcept>

#include "ApplicationEvents.h"
#include "DDTextPane.h"
#include "DetailsPanel.h"
#include "DictTreeModel.h"
#include "ErrorBox.h"
#include "FindBar.h"
#include "Orvalen.h"
#include "StatusBar.h"
#include "TreeView.h"
#include "abbox.h"
#include "base/cp1251.h"
#include "tree_path.h"
#include "window_fixture.h"

namespace {

const QString kSample = QStringLiteral(ORVALEN_SAMPLE);
const QString kShared = QStringLiteral(ORVALEN_SHARED);

}  // namespace

class WindowTest : public QObject, private WindowFixture {
    Q_OBJECT

  private:
    std::unique_ptr<TAboutBox> about;
    QTemporaryDir commandLineDir;  // a path with a blank in it, and a folder

    void Select(const QModelIndex& index) {
        QVERIFY(index.isValid());
        window->TreeView1->setCurrentIndex(index);
    }
    QString CaretPanel() const { return window->StatusBar1->PanelText(1); }
    int TopLevelCount() const { return Model()->rowCount(); }

  private slots:
    void init() {
        QVERIFY(OpenWindow());
        about = std::make_unique<TAboutBox>(window.get());
        AboutBox = about.get();
    }
    void cleanup() {
        AboutBox = nullptr;
        about.reset();
        CloseWindow();
    }

    void startsEmpty() {
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvalen (no ready)"));
        QCOMPARE(TopLevelCount(), 0);
        QCOMPARE(window->memDDText->LineCount(), 2);
        QCOMPARE(window->memDDText->LineText(0), QStringLiteral("Orvalen"));
        QVERIFY(PanelValues().join(QString()).isEmpty());
        QVERIFY(PanelCaptions().join(QString()).isEmpty());
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("caption");
        const QTemporaryDir* dir = &commandLineDir;
        const QString spaced = dir->path() + QStringLiteral("/My Data");
        QDir().mkpath(spaced);
        QFile::copy(kSample, spaced + QStringLiteral("/dict.dd"));
        const QString first = dir->path() + QStringLiteral("/My");
        QTest::newRow("none") << QStringList{} << false << QStringLiteral("Orvalen (no ready)");
        QTest::newRow("one path") << QStringList{kSample} << true
                                  << QStringLiteral("Orvalen: ") + kSample;
        QTest::newRow("path split at a blank")
            << QStringList{first, QStringLiteral("Data/dict.dd")} << true
            << QStringLiteral("Orvalen: ") + spaced + QStringLiteral("/dict.dd");
        QTest::newRow("blanks around")
            << QStringList{QStringLiteral("  ") + kSample + QStringLiteral("  ")} << true
            << QStringLiteral("Orvalen: ") + kSample;
        QTest::newRow("missing file") << QStringList{QStringLiteral("/no/such/dict.dd")} << false
                                      << QStringLiteral("Orvalen (no ready)");
        QTest::newRow("folder") << QStringList{dir->path()} << false
                                << QStringLiteral("Orvalen (no ready)");
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, loads);
        QFETCH(QString, caption);
        std::vector<std::string> args;
        for (const QString& a : arguments) args.push_back(Native(a));
        window->FormCreate(args);
        QCOMPARE(window->windowTitle(), caption);
        QCOMPARE(TopLevelCount(), loads ? 1 : 0);
        QVERIFY(errors.texts.isEmpty());
        if (loads) QVERIFY(window->TreeView1->isExpanded(Model()->index(0, 0)));
    }

    void commandLineUnreadableFileReportsError() {
#ifdef _WIN32
        QSKIP("POSIX only: a FIFO");
#else
        // A FIFO exists and is no folder, so it is loaded, and refused by the load.
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.path() + QStringLiteral("/pipe.dd"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        RunGuarded(window.get(), [&] { window->FormCreate({fifo.toStdString()}); });
        QCOMPARE(errors.titles, QStringList{QStringLiteral("Orvalen")});
        QCOMPARE(errors.texts, QStringList{QStringLiteral("File access denied.")});
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvalen: ") + QString::fromLocal8Bit(fifo));
        QCOMPARE(TopLevelCount(), 0);
        QCOMPARE(window->memDDText->LineText(0), QStringLiteral("Orvalen"));
#endif
    }

    void openThroughDialogAndCancel() {
        QStringList startNames;
        std::optional<QString> answer = kSample;
        TOpenDialog::Hook = [&](const QString& start) {
            startNames << start;
            return answer;
        };
        window->tbOpenDD->click();
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvalen: ") + kSample);
        QCOMPARE(TopLevelCount(), 1);
        const int lines = window->memDDText->LineCount();

        answer.reset();  // cancel
        window->N9->trigger();
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvalen: ") + kSample);
        QCOMPARE(window->memDDText->LineCount(), lines);
        QCOMPARE(startNames, (QStringList{QString(), kSample}));
        QVERIFY(errors.texts.isEmpty());
    }

    void failedLoadKeepsTreeAndText() {
        window->LoadDD(Native(kSample));
        const int lines = window->memDDText->LineCount();
        const QString firstGroup = Model()->index(0, 0, Model()->index(0, 0)).data().toString();
        TOpenDialog::Hook = [](const QString&) {
            return std::optional<QString>(QStringLiteral("/no/such.dd"));
        };
        window->tbOpenDD->click();
        QCOMPARE(errors.titles, QStringList{QStringLiteral("Orvalen")});
        QCOMPARE(errors.texts, QStringList{QStringLiteral("File not found.")});
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvalen: /no/such.dd"));
        QCOMPARE(window->memDDText->LineCount(), lines);
        QCOMPARE(Model()->index(0, 0, Model()->index(0, 0)).data().toString(), firstGroup);
    }

    void selectingShowsEntryAndHighlightsLine_data() {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("caretPanel");
        const QString root = QStringLiteral("Словарь данных");
        QTest::newRow("table")
            << QStringList{root, QStringLiteral("Справочники"), QStringLiteral("sc14 ")}
            << QStringList{QStringLiteral("Вид объекта:"), QStringLiteral("Имя объекта:"),
                           QStringLiteral("Описание:"),    QStringLiteral("Тип [A/S/U]:"),
                           QStringLiteral("Имя таблицы:"), QStringLiteral("ReUsable:")}
            << QStringList{QStringLiteral("Таблица"),
                           QStringLiteral("sc14    "),
                           QStringLiteral("Справочник Номенклатура       "),
                           QStringLiteral("a          "),
                           QStringLiteral("sc14       "),
                           QStringLiteral("1")}
            << 1451 << 1451 + 76 << QStringLiteral("76:24");
        QTest::newRow("field") << QStringList{root, QStringLiteral("Справочники"),
                                              QStringLiteral("sc14 "), QStringLiteral("sp19")}
                               << QStringList{QStringLiteral("Вид объекта:"),
                                              QStringLiteral("Имя объекта:"),
                                              QStringLiteral("Описание:"),
                                              QStringLiteral("Тип поля:"),
                                              QStringLiteral("Длина:"),
                                              QStringLiteral("Точность:")}
                               << QStringList{QStringLiteral("Поле"),
                                              QStringLiteral("sp19      "),
                                              QStringLiteral("(p)ЦенаРозничная    "),
                                              QStringLiteral("n   "),
                                              QStringLiteral("12    "),
                                              QStringLiteral("2")}
                               << 1778 << 1778 + 55 << QStringLiteral("55:30");
        QTest::newRow("index")
            << QStringList{root, QStringLiteral("Системные"), QStringLiteral("Константы"),
                           QStringLiteral("idd")}
            << QStringList{QStringLiteral("Вид объекта:"), QStringLiteral("Имя объекта:"),
                           QStringLiteral("Описание:"),    QStringLiteral("Уникальность:"),
                           QStringLiteral("Поля:"),        QStringLiteral("Имя БД:")}
            << QStringList{QStringLiteral("Индекс"),
                           QStringLiteral("idd      "),
                           QStringLiteral("              "),
                           QStringLiteral("0     "),
                           QStringLiteral(
                               "id,objid,date                                               "),
                           QStringLiteral("idd")}
            << 673 << 673 + 106 << QStringLiteral("106:12");
        QTest::newRow("header, selected backwards")
            << QStringList{root}
            << QStringList{QStringLiteral("Вид объекта:"),
                           QStringLiteral("Версия:"),
                           QStringLiteral("Описание:"),
                           QString(),
                           QString(),
                           QString()}
            << QStringList{QStringLiteral("Торговый дом \"Северный ветер\" (ddcp=_custom)"),
                           QStringLiteral("ddv7120"),
                           QStringLiteral("Торговый дом \"Северный ветер\" (ddcp=_custom)"),
                           QString(),
                           QString(),
                           QString()}
            << 26 + 55 << 26 << QStringLiteral("55:1");
    }
    void selectingShowsEntryAndHighlightsLine() {
        QFETCH(QStringList, path);
        QFETCH(QStringList, captions);
        QFETCH(QStringList, values);
        QFETCH(int, anchor);
        QFETCH(int, caret);
        QFETCH(QString, caretPanel);
        window->LoadDD(Native(kSample));
        Select(Find(path));
        QCOMPARE(PanelCaptions(), captions);
        QCOMPARE(PanelValues(), values);
        QCOMPARE(window->memDDText->Anchor(), anchor);
        QCOMPARE(window->memDDText->Caret(), caret);
        QCOMPARE(CaretPanel(), caretPanel);
    }

    void groupNodeEmptiesPanelAndKeepsHighlight() {
        window->LoadDD(Native(kSample));
        Select(
            Find({QStringLiteral("Словарь"), QStringLiteral("Документы"), QStringLiteral("dh52")}));
        const int anchor = window->memDDText->Anchor();
        const int caret = window->memDDText->Caret();
        Select(Find({QStringLiteral("Словарь"), QStringLiteral("Регистры")}));
        QVERIFY(PanelValues().join(QString()).isEmpty());
        QVERIFY(PanelCaptions().join(QString()).isEmpty());
        QCOMPARE(window->memDDText->Anchor(), anchor);
        QCOMPARE(window->memDDText->Caret(), caret);
    }

    void rootWithoutHeaderShowsNothing() {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/noheader.dd");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("T=SC1|x|A|SC1|1\r\nF=A|b|C|1|0\r\n");
        f.close();
        window->LoadDD(Native(path));
        window->memDDText->SetSelection(3, 5, false);
        Select(Find({QStringLiteral("Словарь")}));
        QVERIFY(PanelValues().join(QString()).isEmpty());
        QCOMPARE(window->memDDText->Anchor(), 3);
        QCOMPARE(window->memDDText->Caret(), 5);
    }

    void newLoadWhileIndexSelectedEmptiesPanel() {
        window->LoadDD(Native(kSample));
        const QModelIndex sc14 = Find(
            {QStringLiteral("Словарь"), QStringLiteral("Справочники"), QStringLiteral("sc14")});
        Select(Model()->index(Model()->rowCount(sc14) - 1, 0, sc14));  // its last index
        QCOMPARE(PanelValues().first(), QStringLiteral("Индекс"));
        window->LoadDD(Native(kSample));
        QVERIFY(PanelValues().join(QString()).isEmpty());
        QVERIFY(PanelCaptions().join(QString()).isEmpty());
        QVERIFY(!window->TreeView1->currentIndex().isValid());
        QVERIFY(errors.texts.isEmpty());
    }

    void expandAndCollapseAllStartAtTopRow() {
        window->resize(1000, 300);  // short enough for the tree to scroll
        window->LoadDD(Native(kSample));
        TTreeView* tree = window->TreeView1;
        const QModelIndex root = Model()->index(0, 0);
        window->N1->trigger();
        const QModelIndex sc14 = Find(
            {QStringLiteral("Словарь"), QStringLiteral("Справочники"), QStringLiteral("sc14")});
        const QModelIndex dh52 =
            Find({QStringLiteral("Словарь"), QStringLiteral("Документы"), QStringLiteral("dh52")});
        QVERIFY(tree->isExpanded(sc14));
        QVERIFY(tree->isExpanded(dh52));
        window->N2->trigger();
        QVERIFY(!tree->isExpanded(root));
        QVERIFY(!tree->isExpanded(sc14));
        QVERIFY(!tree->isExpanded(dh52));

        // Scrolled so that a table is in the top row, only that table's subtree is touched.
        window->N1->trigger();
        tree->collapse(dh52);
        tree->scrollTo(sc14, QAbstractItemView::PositionAtTop);
        QCOMPARE(tree->indexAt(QPoint(0, 0)), sc14);
        window->N2->trigger();
        QVERIFY(!tree->isExpanded(sc14));
        QVERIFY(tree->isExpanded(root));
        QVERIFY(tree->isExpanded(sc14.parent()));
        tree->scrollTo(sc14, QAbstractItemView::PositionAtTop);
        QCOMPARE(tree->indexAt(QPoint(0, 0)), sc14);
        window->N1->trigger();
        QVERIFY(tree->isExpanded(sc14));
        QVERIFY(!tree->isExpanded(dh52));
    }

    void expandAndCollapseOnEmptyTreeDoNothing() {
        window->N1->trigger();
        window->N2->trigger();
        QCOMPARE(TopLevelCount(), 0);
        QVERIFY(errors.texts.isEmpty());
    }

    // Panel 0 takes what the others leave, below zero on a bar narrower than they are; the
    // others then begin where its negative width ends, and the last reaches the bar's end.
    void statusPanelsFollowResize() {
        for (int width : {1000, 640, 200, 130, 100, 20}) {
            TStatusBar* bar = window->StatusBar1;
            bar->resize(width, 19);
            QCOMPARE(bar->PanelWidth(1), 80);
            QCOMPARE(bar->PanelWidth(2), 50);
            QCOMPARE(bar->PanelWidth(0), width - 130);
            QCOMPARE(bar->PanelRect(0).left(), 0);
            QCOMPARE(bar->PanelRect(0).width(), std::max(0, width - 130));
            QCOMPARE(bar->PanelRect(1).left(), width - 130);
            QCOMPARE(bar->PanelRect(1).width(), 80);
            QCOMPARE(bar->PanelRect(2).left(), width - 50);
            QCOMPARE(bar->PanelRect(2).right() + 1, width);
        }
    }

    void hintsReachFirstPanel() {
        QEvent enter(QEvent::Enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(window->tbOpenDD, &enter);
        QCOMPARE(window->StatusBar1->PanelText(0), QStringLiteral("Открыть словарь данных"));
        QApplication::sendEvent(window->tbOpenDD, &leave);
        QCOMPARE(window->StatusBar1->PanelText(0), QString());
        QApplication::sendEvent(window->tbPrint, &enter);
        QCOMPARE(window->StatusBar1->PanelText(0), QStringLiteral("Печать"));
        QApplication::sendEvent(window->tbPrint, &leave);
        QApplication::sendEvent(window->TreeView1, &enter);
        QCOMPARE(window->StatusBar1->PanelText(0), QString());
        // No pop-up tool tips anywhere.
        QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), window->tbOpenDD->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(window->tbOpenDD, &tip);
        QVERIFY(!QToolTip::isVisible());
        QVERIFY(QToolTip::text().isEmpty());
    }

    // 24 pixels high, the buttons at x 0, 31 and 75 (separators of 8 between them), 22 high.
    void toolBarAsLaidOut() {
        QCOMPARE(window->ToolBar1->height(), 24);
        const QList<std::pair<QToolButton*, QRect>> buttons = {
            {window->tbOpenDD, QRect(0, 0, 23, 22)},
            {window->tbPrint, QRect(31, 0, 36, 22)},
            {window->ToolButton2, QRect(75, 0, 23, 22)}};
        for (const auto& [button, expected] : buttons) {
            const QRect at = button->geometry();
            QCOMPARE(at.x(), expected.x());
            QCOMPARE(at.size(), expected.size());
            QVERIFY2(at.top() >= 0 && at.bottom() < 24, qPrintable(button->objectName()));
        }
        QCOMPARE(window->ToolBar1->mapTo(window.get(), QPoint(0, 0)).x(), 0);
    }

    void menusAsDesigned() {
        QVERIFY(!window->N5->isEnabled());
        QVERIFY(!window->N11->isEnabled());
        QVERIFY(!window->N3->isEnabled());
        QVERIFY(window->DD1->isEnabled());
        QCOMPARE(window->tbPrint->menu(), window->pmPrint);
        QCOMPARE(window->tbPrint->popupMode(), QToolButton::MenuButtonPopup);
        QVERIFY(window->N7->isSeparator());
        QCOMPARE(window->N6->actions().first(), window->N7);
    }

    // The commands beyond the basic window in one menu of their own, between "Действия" and
    // "?", each with its key; the other menus as they were, with no keys.
    void serviceMenuHoldsTheOtherCommands() {
        QStringList bar;
        for (QAction* action : window->MainMenu1->actions()) bar << action->text();
        QCOMPARE(bar, QStringList({QStringLiteral("&Файл"), QStringLiteral("Действия"),
                                   QStringLiteral("&Сервис"), QStringLiteral("&?")}));
        QCOMPARE(window->MainMenu1->actions().at(2), window->mnService->menuAction());
        const auto items = [](QMenu* menu) {
            QStringList texts;
            for (QAction* action : menu->actions()) {
                texts << (action->isSeparator() ? QStringLiteral("-") : action->text()) +
                             (action->shortcut().isEmpty()
                                  ? QString()
                                  : QLatin1Char('\t') + action->shortcut().toString());
            }
            return texts;
        };
        QCOMPARE(items(window->N4), QStringList({QStringLiteral("&Открыть"), QStringLiteral("-"),
                                                 QStringLiteral("&Печать"), QStringLiteral("-"),
                                                 QStringLiteral("&Выход")}));
        QCOMPARE(items(window->N6),
                 QStringList({QStringLiteral("-"), QStringLiteral("О программе...")}));
        QCOMPARE(items(window->PopupMenu1),
                 QStringList({QStringLiteral("Развернуть все"), QStringLiteral("Свернуть все")}));
        QCOMPARE(items(window->pmPrint), QStringList({QStringLiteral("Печать текста &DD"),
                                                      QStringLiteral("Печать структуры БД")}));
        QCOMPARE(items(window->mnService),
                 QStringList({QStringLiteral("Найти…\tCtrl+F"),
                              QStringLiteral("Найти далее\tF3"),
                              QStringLiteral("Найти ранее\tShift+F3"),
                              QStringLiteral("-"),
                              QStringLiteral("Копировать имя\tCtrl+C"),
                              QStringLiteral("Показать в дереве\tCtrl+T"),
                              QStringLiteral("Перейти к строке…\tCtrl+G"),
                              QStringLiteral("-"),
                              QStringLiteral("Крупнее\tCtrl++"),
                              QStringLiteral("Мельче\tCtrl+-"),
                              QStringLiteral("Обычный размер\tCtrl+0"),
                              QStringLiteral("-"),
                              QStringLiteral("Запрос…\tCtrl+E"),
                              QStringLiteral("Копировать как запрос\tCtrl+Shift+C"),
                              QStringLiteral("-"),
                              QStringLiteral("Сравнить с…\tCtrl+D"),
                              QStringLiteral("Следующее изменение\tF7"),
                              QStringLiteral("Предыдущее изменение\tShift+F7"),
                              QStringLiteral("Только изменения\tCtrl+F7"),
                              QStringLiteral("Закрыть сравнение\tCtrl+Shift+D"),
                              QStringLiteral("-"),
                              QStringLiteral("Открыть конфигурацию…\tCtrl+M"),
                              QStringLiteral("Перейти к ссылке\tF12")}));
        // Every key is an action's: none is a shortcut of its own beside the menus.
        QVERIFY(window->findChildren<QShortcut*>().isEmpty());
        for (QAction* action : window->mnService->actions())
            QVERIFY(action->isSeparator() || window->actions().contains(action));

        // Chosen from the menu, as by its key.
        window->acFind->trigger();
        QVERIFY(window->FindBar->isVisible());
        window->acZoomIn->trigger();
        QCOMPARE(window->Zoom(), 1);
        window->acZoomReset->trigger();
        QCOMPARE(window->Zoom(), 0);
    }

    // A command added to the menu runs guarded: what it throws ends in the error box.
    void addedCommandsRunGuarded() {
        QAction* action = window->AddCommand(QStringLiteral("Проба"), {},
                                             [] { throw std::runtime_error("Broken command"); });
        QCOMPARE(window->mnService->actions().constLast(), action);
        action->trigger();
        QCOMPARE(errors.texts, QStringList({QStringLiteral("Broken command.")}));
        QCOMPARE(errors.titles, QStringList({QStringLiteral("Orvalen")}));
    }

    void caretPanelFollowsKeyboardAndMouse() {
        window->LoadDD(Native(kSample));
        DDTextPane* pane = window->memDDText;
        pane->setFocus();
        QTest::keyClick(pane, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(CaretPanel(), QStringLiteral("0:0"));
        QTest::keyClick(pane, Qt::Key_Down);
        for (int i = 0; i < 3; ++i) QTest::keyClick(pane, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(CaretPanel(), QStringLiteral("3:1"));
        // The same three characters selected from right to left read the same.
        for (int i = 0; i < 3; ++i) QTest::keyClick(pane, Qt::Key_Left);
        pane->SetSelection(26 + 3, 26, false);
        QCOMPARE(CaretPanel(), QStringLiteral("3:1"));

        const int line = 4;
        const QPoint at(DDTextPane::kLeftMargin + qRound(pane->CellWidth() * 4.0) + 1,
                        pane->LineHeight() * line + pane->LineHeight() / 2);
        QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(CaretPanel(), QStringLiteral("4:4"));
    }

    // The end of the line comes into view, its last glyph drawn inside the pane: found as what
    // a different last character changes in the picture.
    void highlightScrollsLongLineIntoView() {
        QTemporaryDir dir;
        DDTextPane* pane = window->memDDText;
        const auto shown = [&](char last) {
            const QString path = dir.path() + QStringLiteral("/long%1.dd").arg(last);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly)) return QImage();
            f.write("#\r\n");
            for (int i = 0; i < 300; ++i) f.write("# filler\r\n");
            f.write(orvalen::Utf8ToCp1251("T=SC1|Справочник|A|SC1|1\r\nF=LONG|").c_str());
            f.write(QByteArray(3000, 'x'));
            f.write("|C|1|");
            f.write(&last, 1);
            f.write("\r\n");
            f.close();
            window->LoadDD(Native(path));
            window->TreeView1->expandAll();
            Select(Find({QStringLiteral("Словарь"), QStringLiteral("Справочники"),
                         QStringLiteral("sc1"), QStringLiteral("long")}));
            return pane->viewport()->grab().toImage();
        };
        const QImage eight = shown('8');
        const QImage nine = shown('9');
        QVERIFY(pane->TopLine() <= 302 && 302 < pane->TopLine() + pane->VisibleLines());
        const int endColumn = pane->LineLength(302);
        QVERIFY(pane->LeftColumn() <= endColumn &&
                endColumn <= pane->LeftColumn() + pane->VisibleColumns());
        QVERIFY(pane->horizontalScrollBar()->value() > 0);
        const int top = (302 - pane->TopLine()) * pane->LineHeight();
        bool lastGlyphShows = false;
        for (int y = top; y < top + pane->LineHeight() && y < eight.height(); ++y)
            for (int x = 0; x < eight.width(); ++x)
                lastGlyphShows = lastGlyphShows || eight.pixel(x, y) != nine.pixel(x, y);
        QVERIFY(lastGlyphShows);
    }

    void aboutBoxIsTheSameBoxEachTime() {
        QVERIFY(AboutBox != nullptr);
        QCOMPARE(AboutBox->windowTitle(), QStringLiteral("About"));
        QCOMPARE(AboutBox->size(), QSize(298, 213));
        QCOMPARE(AboutBox->Version->text(), QStringLiteral("V(2.0)"));
        QCOMPARE(AboutBox->ProductName->text(), QStringLiteral("Orvalen"));
        QCOMPARE(AboutBox->StaticText1->text(),
                 QStringLiteral("Программа просмотра структуры .dd файла."));
        QVERIFY(AboutBox->OKButton->isDefault());

        QPoint firstPlace;
        bool escapeKeptItOpen = false;
        QTimer::singleShot(0, [&] {
            QVERIFY(AboutBox->isVisible());
            QTest::keyClick(AboutBox, Qt::Key_Escape);
            escapeKeptItOpen = AboutBox->isVisible();
            AboutBox->move(AboutBox->pos() + QPoint(40, 30));
            firstPlace = AboutBox->pos();
            AboutBox->OKButton->click();
        });
        window->ToolButton2->click();
        QVERIFY(escapeKeptItOpen);
        QVERIFY(!AboutBox->isVisible());
        QCOMPARE(AboutBox->result(), int(QDialog::Accepted));

        QPoint secondPlace;
        QTimer::singleShot(0, [&] {
            secondPlace = AboutBox->pos();
            AboutBox->close();  // the close box does what OK does for the program
        });
        window->N8->trigger();
        QCOMPARE(secondPlace, firstPlace);
        QVERIFY(errors.texts.isEmpty());
    }

    void modelPassesTheModelTester() {
        const QString medium = kShared + QStringLiteral("/realdd/medium.dd");
        if (!QFile::exists(medium)) QSKIP("the shared real dictionaries are not present");
        QAbstractItemModelTester tester(Model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        window->LoadDD(Native(medium));
        window->N1->trigger();
        window->LoadDD(Native(kSample));
        QCOMPARE(Model()->rowCount(), 1);
    }

    void noDefaultPrinterIsReported() {
        if (!QPrinterInfo::defaultPrinter().isNull()) QSKIP("a default printer exists here");
        int shown = 0;
        TPrintDialog::Hook = [&](QPrinter&) { return ++shown, false; };
        window->tbPrint->click();
        QCOMPARE(shown, 0);
        QCOMPARE(errors.texts,
                 QStringList{QStringLiteral("There is no default printer currently selected.")});
    }

    void printCancelledPrintsNothing() {
        if (qEnvironmentVariableIsEmpty("ORVALEN_PRINT_SERVICE")) QSKIP("no print service");
        int shown = 0;
        TPrintDialog::Hook = [&](QPrinter&) {
            ++shown;
            return false;
        };
        window->tbPrint->click();
        QCOMPARE(shown, 1);
        QVERIFY(errors.texts.isEmpty());
    }

    // The text pdftotext finds in a PDF file.
    static QString PdfText(const QString& pdf) {
        QProcess text;
        text.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        if (!text.waitForFinished(20000)) return {};
        return QString::fromUtf8(text.readAllStandardOutput());
    }
    static QString PdfInfo(const QString& pdf, const QString& key) {
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        if (!info.waitForFinished(20000)) return {};
        for (const QString& line :
             QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n')))
            if (line.startsWith(key + QLatin1Char(':'))) return line.mid(key.size() + 1).trimmed();
        return {};
    }
    static QStringList NewFiles(const QString& dir, const QString& pattern,
                                const QStringList& before) {
        QStringList found;
        for (const QString& name : QDir(dir).entryList({pattern}, QDir::Files, QDir::Time))
            if (!before.contains(name)) found << dir + QLatin1Char('/') + name;
        return found;
    }
    static void CheckPrintedText(const QString& printed) {
        // pdftotext lays columns out with blanks of its own: compare with blanks collapsed.
        const QString flat = printed.simplified();
        for (const char* line :
             {"#AccWare Data Dictionary", "T=SC14 |Справочник Номенклатура |A |SC14 |1",
              "F=SENT |Last sent |D |8 |0"})  // first, middle and last lines
            QVERIFY2(
                flat.contains(QString::fromUtf8(line)),
                qPrintable(QString::fromUtf8(line) + QStringLiteral(" not in: ") + flat.left(200)));
    }

    // A long text of numbered comment lines, loaded into the window.
    QString LoadLongText(const QTemporaryDir& dir, int lines) {
        std::string text;
        for (int i = 0; i < lines; ++i) text += "# line " + std::to_string(i) + "\r\n";
        const QString path = dir.filePath(QStringLiteral("long%1.dd").arg(lines));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) < 0)
            return {};
        file.close();
        window->LoadDD(Native(path));
        return path;
    }
    // Prints to a PDF file through the print command; the file's name.
    QString PrintToPdf(const QTemporaryDir& dir, const QString& name) {
        const QString pdf = dir.filePath(name);
        window->Printer();  // a printer of the program's own, so that no print service is needed
        TPrintDialog::Hook = [pdf](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        };
        window->DD1->trigger();
        return pdf;
    }

    // The job prints the text in the pane's own font whatever the zoom, and keeps printing the
    // text it began with while the window opens another file.
    void printingKeepsItsSizeAndItsText() {
        QTemporaryDir dir;
        QVERIFY(!LoadLongText(dir, 600).isEmpty());
        const QString plain = PrintToPdf(dir, QStringLiteral("plain.pdf"));
        const QString pages = PdfInfo(plain, QStringLiteral("Pages"));
        if (pages.isEmpty()) QSKIP("pdfinfo not installed");
        QVERIFY(pages.toInt() > 1);
        for (int i = 0; i < 6; ++i) window->ZoomIn();
        bool loaded = false;
        // Run by the events handled between the pages.
        QTimer::singleShot(0, [&] {
            window->LoadDD(Native(kSample));
            loaded = window->windowTitle().endsWith(QFileInfo(kSample).fileName());
        });
        const QString zoomed = PrintToPdf(dir, QStringLiteral("zoomed.pdf"));
        QVERIFY(errors.texts.isEmpty());
        QVERIFY(loaded);
        QCOMPARE(PdfInfo(zoomed, QStringLiteral("Pages")), pages);
        const QString printed = PdfText(zoomed);
        QVERIFY(printed.contains(QStringLiteral("# line 599")));
        QVERIFY(!printed.contains(QStringLiteral("AccWare")));
        // The window shows the file it opened meanwhile.
        QCOMPARE(window->memDDText->LineText(1).left(2), QStringLiteral("D="));
    }

    // "Отмена" cancels the job at the spooler: nothing of it reaches the printer, while the
    // next job, not cancelled, does.
    void cancelledJobReachesNoPrinter() {
#ifdef _WIN32
        QSKIP("the spooler is the CUPS PDF printer of Linux, and its PDFs are read with poppler");
#endif
        if (qEnvironmentVariableIsEmpty("ORVALEN_PRINT_SERVICE")) QSKIP("no print service");
        QTemporaryDir dir;
        QVERIFY(!LoadLongText(dir, 20000).isEmpty());
        const QString output = QDir::homePath() + QStringLiteral("/PDF");
        const QStringList before = QDir(output).entryList({QStringLiteral("*.pdf")});
        TPrintDialog::Hook = [](QPrinter&) { return true; };
        int cancelledAt = 0;
        std::function<void()> cancelOnPage3 = [&] {
            auto* progress = window->findChild<QProgressDialog*>(QStringLiteral("PrintProgress"));
            if (progress != nullptr && progress->value() >= 2) {
                cancelledAt = progress->value() + 1;
                progress->cancel();
                return;
            }
            QTimer::singleShot(0, cancelOnPage3);
        };
        QTimer::singleShot(0, cancelOnPage3);
        window->DD1->trigger();
        QVERIFY(errors.texts.isEmpty());
        QCOMPARE(cancelledAt, 3);
        // The spooler takes jobs in order: a cancelled job that reached it would come out first.
        window->LoadDD(Native(kSample));
        window->DD1->trigger();
        QStringList produced;
        for (int i = 0; i < 200 && produced.isEmpty(); ++i) {
            QTest::qWait(100);
            produced = NewFiles(output, QStringLiteral("*.pdf"), before);
        }
        QTest::qWait(2000);  // time for a second file, had there been one
        QTest::qWait(500);   // the PDF writer may still be closing the file
        // Other jobs may reach the shared printer meanwhile; none of them holds the long text.
        produced = NewFiles(output, QStringLiteral("*.pdf"), before);
        QVERIFY(!produced.isEmpty());
        for (const QString& file : produced)
            QVERIFY2(!PdfText(file).contains(QStringLiteral("# line 0")), qPrintable(file));
    }

    void printsWholeTextAsDDFile() {
#ifdef _WIN32
        QSKIP("the printed document is read with poppler's tools, which are Linux programs");
#endif
        window->LoadDD(Native(kSample));
        if (qEnvironmentVariableIsEmpty("ORVALEN_PRINT_SERVICE")) {
            // No print service here: the same command prints to a PDF file.
            if (QPrinterInfo::defaultPrinter().isNull()) QSKIP("no printer and no print service");
            QTemporaryDir dir;
            const QString pdf = dir.path() + QStringLiteral("/out.pdf");
            TPrintDialog::Hook = [&](QPrinter& printer) {
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(pdf);
                return true;
            };
            window->DD1->trigger();
            QVERIFY(errors.texts.isEmpty());
            QCOMPARE(PdfInfo(pdf, QStringLiteral("Title")), QStringLiteral("DD File"));
            CheckPrintedText(PdfText(pdf));
            return;
        }
        // Through CUPS to its PDF printer: the job arrives under its name, and the document that
        // the program handed over (kept in the spool) holds the whole text.
        const QString output = QDir::homePath() + QStringLiteral("/PDF");
        const QString spool = QStringLiteral("/var/spool/cups");
        const QStringList outputBefore = QDir(output).entryList({QStringLiteral("*.pdf")});
        const QStringList spoolBefore = QDir(spool).entryList({QStringLiteral("d*-001")});
        TPrintDialog::Hook = [](QPrinter&) { return true; };
        window->DD1->trigger();
        QVERIFY(errors.texts.isEmpty());
        QStringList produced;
        for (int i = 0; i < 200 && produced.isEmpty(); ++i) {
            QTest::qWait(100);
            produced = NewFiles(output, QStringLiteral("*.pdf"), outputBefore);
        }
        QVERIFY2(produced.size() == 1, "the print service produced no job");
        QVERIFY2(QFileInfo(produced.first()).fileName().startsWith(QStringLiteral("DD_File-job_")),
                 qPrintable(produced.first()));
        QTest::qWait(500);  // the PDF writer may still be closing the file
        QCOMPARE(PdfInfo(produced.first(), QStringLiteral("Title")), QStringLiteral("(DD File)"));
        const QStringList documents = NewFiles(spool, QStringLiteral("d*-001"), spoolBefore);
        if (documents.isEmpty()) QSKIP("the print spool is not readable here");
        CheckPrintedText(PdfText(documents.first()));
    }
};

QTEST_MAIN(WindowTest)
#include "test_window.moc"
