// Comparing the open dictionary with another in the window: the commands in "Сервис", the
// marks on the tree and how they are painted, the entries only the other has as ghost nodes,
// F7 and Shift+F7, the tree of the changes alone, the old values in the panel, and what ends a
// comparison.

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

#include "DDTextPane.h"
#include "DetailsPanel.h"
#include "DictTreeModel.h"
#include "FindBar.h"
#include "Orvalen.h"
#include "StatusBar.h"
#include "TreeItemDelegate.h"
#include "TreeRoles.h"
#include "TreeView.h"
#include "base/cp1251.h"
#include "compare/dd_compare_marks.h"
#include "comparison_pair.h"
#include "read/dd_reader.h"
#include "window_fixture.h"

namespace {

using M = orvalen::ComparisonMarks;

constexpr const char* kOld = orvalen::test::kComparedOld;
constexpr const char* kNew = orvalen::test::kComparedNew;

}  // namespace

class ComparisonTest : public QObject, private WindowFixture {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    QString oldPath_, newPath_;

    QString Write(const QString& name, const char* utf8) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return {};
        const std::string bytes = orvalen::Utf8ToCp1251(utf8);
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }
    QModelIndex Node(const QStringList& path) const {
        return Find(QStringList{QStringLiteral("Словарь")} + path);
    }
    QModelIndex Field(const QString& name) const {
        return Node({QStringLiteral("Справочники"), QStringLiteral("sc14"), name});
    }
    QVariant MarkOf(const QModelIndex& index) const { return index.data(TreeRoles::ChangeMark); }
    void Compare() {
        TOpenDialog::Hook = [this](const QString&) { return std::optional<QString>(oldPath_); };
        window->acCompare->trigger();
        TOpenDialog::Hook = nullptr;
    }
    QString Current() const { return window->TreeView1->currentIndex().data().toString(); }
    // Whether the row of index, painted, shows the colour somewhere in its first columns.
    bool RowShows(const QModelIndex& index, const QColor& colour) {
        QApplication::processEvents();
        const QImage image = window->TreeView1->viewport()->grab().toImage();
        const QRect row = window->TreeView1->visualRect(index);
        for (int y = std::max(0, row.top()); y <= row.bottom() && y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == colour) return true;
        return false;
    }
    // The longest line of pixels across the item of index (not its annotation), as painted,
    // of about the colour: a
    // line drawn between pixel rows is blended with what is around it.
    int LongestRun(const QModelIndex& index, const QColor& colour) {
        QApplication::processEvents();
        const QImage image = window->TreeView1->viewport()->grab().toImage();
        const QRect row = window->TreeView1->visualRect(index);
        int longest = 0;
        for (int y = std::max(0, row.top()); y <= row.bottom() && y < image.height(); ++y)
            for (int x = std::max(0, row.left()), run = 0; x <= row.right() && x < image.width();
                 ++x) {
                const QColor at = image.pixelColor(x, y);
                const bool near = std::abs(at.red() - colour.red()) < 24 &&
                                  std::abs(at.green() - colour.green()) < 24 &&
                                  std::abs(at.blue() - colour.blue()) < 24;
                run = near ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        return longest;
    }
    QStringList Captions(const QModelIndex& parent) const {
        QStringList captions;
        for (int row = 0; row < Model()->rowCount(parent); ++row)
            captions
                << Model()->index(row, 0, parent).data().toString().section(QLatin1Char(' '), 0, 0);
        return captions;
    }
    bool IsGhost(const QModelIndex& index) const {
        return Model()->IsGhost(Model()->NodeOf(index));
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        oldPath_ = Write(QStringLiteral("old.dd"), kOld);
        newPath_ = Write(QStringLiteral("new.dd"), kNew);
        QVERIFY(!oldPath_.isEmpty() && !newPath_.isEmpty());
    }
    void init() {
        QVERIFY(OpenActiveWindow());
        window->LoadDD(Native(newPath_));
    }
    void cleanup() { CloseWindow(); }

    void commandsAreInTheServiceMenuWithTheirKeys() {
        struct Command {
            QAction* action;
            const char* caption;
            QKeySequence key;
        };
        const Command commands[] = {
            {window->acCompare, "Сравнить с…", QKeySequence(Qt::CTRL | Qt::Key_D)},
            {window->acNextChange, "Следующее изменение", QKeySequence(Qt::Key_F7)},
            {window->acPreviousChange, "Предыдущее изменение",
             QKeySequence(Qt::SHIFT | Qt::Key_F7)},
            {window->acChangesOnly, "Только изменения", QKeySequence(Qt::CTRL | Qt::Key_F7)},
            {window->acCloseComparison, "Закрыть сравнение",
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
        };
        for (const Command& c : commands) {
            QVERIFY(window->mnService->actions().contains(c.action));
            QCOMPARE(c.action->text(), QString::fromUtf8(c.caption));
            QCOMPARE(c.action->shortcut(), c.key);
            // Until a comparison, only "Сравнить с…" does anything.
            QCOMPARE(c.action->isEnabled(), c.action == window->acCompare);
        }
        // Unused, the comparison leaves the rows as they were: no mark and no room for one.
        QVERIFY(!MarkOf(Field(QStringLiteral("sp19"))).isValid());
        QVERIFY(!Field(QStringLiteral("sp20")).isValid());
    }

    // The dialog is the command's: its title, the open file's folder, no name chosen (Enter
    // would compare the open file with itself).
    void theCompareDialogStartsInTheOpenFilesFolderWithNoName() {
        TOpenDialog::Hook = nullptr;  // the real dialog
        QString title, folder, name;
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            shown = true;
            title = dialog->windowTitle();
            folder = dialog->directory().absolutePath();
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name = edit->text();
            dialog->reject();
        });
        window->acCompare->trigger();
        QVERIFY(shown);
        QCOMPARE(title, QStringLiteral("Сравнить с"));
        QCOMPARE(folder, QFileInfo(newPath_).absolutePath());
        QCOMPARE(name, QString());
        QVERIFY(!window->Marks().Active());  // cancelled
        // What the open dialog offers stays its own: the open file.
        QStringList started;
        TOpenDialog::Hook = [&](const QString& start) {
            started << start;
            return std::optional<QString>();
        };
        window->N9->trigger();  // "Открыть"
        window->acCompare->trigger();
        QCOMPARE(started, (QStringList{newPath_, QString()}));
    }

    // Once compared, the status bar's first panel says how much differs, in the line of counts
    // that orvalen-dump --diff OTHER OPEN begins with, or that nothing does.
    void theComparisonSaysWhatDiffers() {
        Compare();
        QCOMPARE(window->StatusBar1->PanelText(0),
                 QStringLiteral("Таблиц: +1 −1 ~1; полей: +1 −1 ~1 >1; индексов: +0 −0 ~0 >0"));
        TOpenDialog::Hook = [this](const QString&) { return std::optional<QString>(newPath_); };
        window->acCompare->trigger();
        QVERIFY(window->Marks().Active());
        QCOMPARE(window->StatusBar1->PanelText(0), QStringLiteral("Различий нет"));
        QVERIFY(errors.texts.isEmpty());
    }

    void theTreeIsMarkedAndWhatOnlyTheOtherHasStandsAsGhosts() {
        const QModelIndex sp19 = Field(QStringLiteral("sp19"));
        QStyleOptionViewItem option;
        option.initFrom(window->TreeView1);
        option.font = window->TreeView1->font();
        auto* delegate = window->TreeView1->itemDelegate();
        const int before = delegate->sizeHint(option, sp19).width();
        Compare();
        QVERIFY(errors.texts.isEmpty());
        QVERIFY(window->Marks().Active());
        struct Case {
            QModelIndex node;
            int mark;
        };
        const Case cases[] = {
            {Node({QStringLiteral("Справочники")}), M::kHoldsChanges | M::kLostEntries},
            {Node({QStringLiteral("Справочники"), QStringLiteral("sc14")}),
             M::kHoldsChanges | M::kLostEntries},
            {Field(QStringLiteral("code")), M::kNone},
            {sp19, M::kChanged},
            {Field(QStringLiteral("sp40")), M::kRenumbered},
            {Field(QStringLiteral("sp50")), M::kAdded},
            {Node({QStringLiteral("Документы"), QStringLiteral("dh5")}),
             M::kAdded | M::kHoldsChanges},
        };
        for (const Case& c : cases) {
            QVERIFY2(c.node.isValid(), qPrintable(QString::number(c.mark)));
            QCOMPARE(MarkOf(c.node), QVariant(c.mark));
        }
        // Every row makes room for its mark, so that the captions stand in line.
        QCOMPARE(delegate->sizeHint(option, sp19).width(),
                 before + TTreeItemDelegate::MarkWidth(option, sp19));
        // The removed field after the one it followed, the removed table after its neighbour,
        // its field under it: each a ghost marked removed.
        const QModelIndex sc14 = Node({QStringLiteral("Справочники"), QStringLiteral("sc14")});
        QCOMPARE(Captions(sc14), (QStringList{QStringLiteral("code"), QStringLiteral("sp19"),
                                              QStringLiteral("sp20"), QStringLiteral("sp40"),
                                              QStringLiteral("sp50"), QStringLiteral("idd")}));
        QCOMPARE(Captions(Node({QStringLiteral("Справочники")})),
                 (QStringList{QStringLiteral("sc14"), QStringLiteral("sc30")}));
        const QModelIndex sp20 = Field(QStringLiteral("sp20"));
        const QModelIndex sc30 = Node({QStringLiteral("Справочники"), QStringLiteral("sc30")});
        QVERIFY(IsGhost(sp20) && IsGhost(sc30) && !IsGhost(Field(QStringLiteral("sp40"))));
        QCOMPARE(MarkOf(sp20), QVariant(int{M::kRemoved}));
        QCOMPARE(MarkOf(sc30), QVariant(M::kRemoved | M::kHoldsChanges));
        QCOMPARE(sp20.parent(), sc14);
        QCOMPARE(Field(QStringLiteral("sp40")).row(), 3);
        // A ghost table opens and shows its ghost member.
        window->TreeView1->expand(Node({}));
        window->TreeView1->expand(Node({QStringLiteral("Справочники")}));
        const std::size_t rows = window->TreeView1->VisibleRowCount();
        window->TreeView1->expand(sc30);
        QCOMPARE(window->TreeView1->VisibleRowCount(), rows + 1);
        QCOMPARE(Captions(sc30), QStringList{QStringLiteral("code")});
        QVERIFY(IsGhost(Model()->index(0, 0, sc30)));
        // A click selects a ghost; the text pane stays where it was, the status bar says why,
        // and the line of the entry selected before is no longer highlighted.
        window->TreeView1->setFocus();
        window->TreeView1->setCurrentIndex(sc14);
        const int selStart = window->memDDText->SelStart();
        QVERIFY(window->memDDText->SelLength() > 0);
        window->TreeView1->expand(sc14);
        window->TreeView1->scrollTo(sp20);
        const int topLine = window->memDDText->TopLine();
        const int leftColumn = window->memDDText->LeftColumn();
        QTest::mouseClick(window->TreeView1->viewport(), Qt::LeftButton, {},
                          window->TreeView1->visualRect(sp20).center());
        QVERIFY2(Current().startsWith(QStringLiteral("sp20")), qPrintable(Current()));
        QCOMPARE(window->memDDText->SelStart(), selStart);
        QCOMPARE(window->memDDText->SelLength(), 0);
        QCOMPARE(window->memDDText->TopLine(), topLine);
        QCOMPARE(window->memDDText->LeftColumn(), leftColumn);
        QVERIFY(window->StatusBar1->PanelText(0).startsWith(QStringLiteral("Удалено")));
        // Another node selected, the status bar no longer speaks of the ghost.
        window->TreeView1->setCurrentIndex(Field(QStringLiteral("sp19")));
        QVERIFY(!window->StatusBar1->PanelText(0).startsWith(QStringLiteral("Удалено")));
        window->TreeView1->setCurrentIndex(sp20);
        // Nothing to copy: the open dictionary has no such name.
        QCOMPARE(window->CopyText(sp20), QString());
        // Find goes through the open dictionary's matches alone, never to a ghost.
        window->ShowFindBar();
        for (const QChar c : QStringLiteral("sp")) window->FindBar->Edit()->insert(QString(c));
        QStringList found;
        for (int step = 0; step < 8; ++step) {
            window->FindNext();
            QVERIFY(!IsGhost(window->TreeView1->currentIndex()));
            found << Current().section(QLatin1Char(' '), 0, 0);
        }
        QVERIFY2(found.contains(QStringLiteral("sp19")), qPrintable(found.join(QLatin1Char(','))));
        QVERIFY(!found.contains(QStringLiteral("sp20")));
    }

    // The rows are measured with the ghosts among them: a ghost wider than every row shown
    // widens the tree's range as soon as the comparison shows.
    void aGhostWiderThanEveryRowWidensTheTree() {
        const char* shown =
            "D=DDV7120|Торговля|\r\nT=SC14|Справочник Склады|A|SC14|1\r\nF=CODE|Код|C|8|0\r\n";
        const std::string removed =
            std::string(shown) +
            "T=SC99|Справочник ОченьДлинноеНазваниеДляПроверкиШириныСтрокиДерева|A|SC99|1\r\n";
        const QString shownPath = Write(QStringLiteral("narrow.dd"), shown);
        const QString otherPath = Write(QStringLiteral("wide.dd"), removed.c_str());
        window->LoadDD(Native(shownPath));
        window->Splitter1->setSizes({150, 850});
        window->TreeView1->expand(Node({QStringLiteral("Справочники")}));
        QApplication::processEvents();
        const int before = window->TreeView1->horizontalScrollBar()->maximum();
        TOpenDialog::Hook = [&](const QString&) { return std::optional<QString>(otherPath); };
        window->acCompare->trigger();
        TOpenDialog::Hook = nullptr;
        QVERIFY(IsGhost(Node({QStringLiteral("Справочники"), QStringLiteral("sc99")})));
        QVERIFY(window->TreeView1->horizontalScrollBar()->maximum() > before);
    }

    void marksReadSelectedAndInANarrowTree() {
        Compare();
        const QModelIndex sp19 = Field(QStringLiteral("sp19"));
        window->TreeView1->scrollTo(sp19);
        const QColor changed = TTreeItemDelegate::LookOf(M::kChanged).fill;
        const QColor added = TTreeItemDelegate::LookOf(M::kAdded).fill;
        QVERIFY(changed != added);
        QVERIFY(RowShows(sp19, changed));
        QVERIFY(!RowShows(sp19, added));
        const QColor highlight = window->TreeView1->palette().color(QPalette::Highlight);
        QVERIFY(!RowShows(sp19, highlight));
        window->TreeView1->setFocus();
        window->TreeView1->setCurrentIndex(sp19);
        // Selected: the row is highlighted, and the mark keeps its own colour on it.
        QVERIFY(RowShows(sp19, highlight));
        QVERIFY(RowShows(sp19, changed));
        // So narrow that the caption is cut: the mark stands before it.
        window->Splitter1->setSizes({95, 905});
        window->TreeView1->scrollTo(sp19);
        QVERIFY(window->TreeView1->viewport()->width() <
                window->TreeView1->visualRect(sp19).right());
        QVERIFY(RowShows(sp19, changed));
    }

    void ghostsAreGreyedStruckThroughAndReadSelectedAndInANarrowTree() {
        Compare();
        const QModelIndex sp19 = Field(QStringLiteral("sp19"));
        const QModelIndex sp20 = Field(QStringLiteral("sp20"));
        window->TreeView1->scrollTo(sp20);
        const QColor removed = TTreeItemDelegate::LookOf(M::kRemoved).fill;
        QVERIFY(RowShows(sp20, removed));
        QVERIFY(!RowShows(sp19, removed));
        // The strike: a line of the grey across the caption, which no other row has.
        const QPalette palette = window->TreeView1->palette();
        const int caption =
            window->TreeView1->fontMetrics().horizontalAdvance(QStringLiteral("sp20"));
        const QColor grey = TTreeItemDelegate::GhostText(palette, QPalette::Active, false);
        QVERIFY(grey != palette.color(QPalette::Text) && grey != palette.color(QPalette::Base));
        QVERIFY2(LongestRun(sp20, grey) >= caption * 4 / 5,
                 qPrintable(QString::number(LongestRun(sp20, grey))));
        QVERIFY(LongestRun(sp19, grey) < caption / 4);  // a pixel of a letter's edge at most
        // Selected, on the highlight.
        window->TreeView1->setFocus();
        window->TreeView1->setCurrentIndex(sp20);
        const QColor light = TTreeItemDelegate::GhostText(palette, QPalette::Active, true);
        QVERIFY(RowShows(sp20, palette.color(QPalette::Highlight)));
        QVERIFY(LongestRun(sp20, light) >= caption * 4 / 5);
        QVERIFY(RowShows(sp20, removed));
        // So narrow that the caption is cut: the mark stands before it.
        window->Splitter1->setSizes({95, 905});
        window->TreeView1->scrollTo(sp20);
        QVERIFY(window->TreeView1->viewport()->width() <
                window->TreeView1->visualRect(sp20).right());
        QVERIFY(RowShows(sp20, removed));
    }

    void f7AndShiftF7GoThroughTheChangesInTreeOrder() {
        Compare();
        window->TreeView1->setFocus();
        window->TreeView1->setCurrentIndex(Node({}));
        // The ghosts are stops: sp20, then the ghost table sc30, opened for its field.
        const QStringList forward = {
            QStringLiteral("sp19"), QStringLiteral("sp20"),  QStringLiteral("sp40"),
            QStringLiteral("sp50"), QStringLiteral("sc30"),  QStringLiteral("code"),
            QStringLiteral("dh5"),  QStringLiteral("docno"), QStringLiteral("sp19")};
        const QStringList ghosts = {QStringLiteral("sp20"), QStringLiteral("sc30"),
                                    QStringLiteral("code")};
        for (const QString& caption : forward) {
            QTest::keyClick(window.get(), Qt::Key_F7);
            QVERIFY2(Current().startsWith(caption),
                     qPrintable(Current() + QStringLiteral(" / ") + caption));
            QCOMPARE(IsGhost(window->TreeView1->currentIndex()), ghosts.contains(caption));
        }
        QTest::keyClick(window.get(), Qt::Key_F7, Qt::ShiftModifier);
        QVERIFY2(Current().startsWith(QStringLiteral("docno")), qPrintable(Current()));
        QTest::keyClick(window.get(), Qt::Key_F7, Qt::ShiftModifier);
        QVERIFY2(Current().startsWith(QStringLiteral("dh5")), qPrintable(Current()));
        // The panel follows.
        QCOMPARE(window->Panel1->StaticText2->text().trimmed(), QStringLiteral("dh5"));
    }

    void theFilterShowsOnlyWhatChanged() {
        Compare();
        window->TreeView1->expandRecursively(Node({}));
        const std::size_t all = window->TreeView1->VisibleRowCount();
        window->TreeView1->setCurrentIndex(Node({QStringLiteral("Системные")}));
        window->acChangesOnly->trigger();
        QVERIFY(window->acChangesOnly->isChecked());
        // The root, the two groups, sc14 with its three marked fields and the ghost sp20, the
        // ghost sc30 with its ghost field, dh5 with its field.
        QCOMPARE(window->TreeView1->VisibleRowCount(), std::size_t{12});
        QVERIFY(window->TreeView1->visualRect(Field(QStringLiteral("sp20"))).isValid());
        QVERIFY(!window->TreeView1->visualRect(Field(QStringLiteral("code"))).isValid() ||
                window->TreeView1->indexAt(
                    window->TreeView1->visualRect(Field(QStringLiteral("code"))).center()) !=
                    Field(QStringLiteral("code")));
        // The current node was filtered out: the selection stays on a row shown.
        QVERIFY(window->Marks().Kept(Model()->NodeOf(window->TreeView1->currentIndex())));
        window->acChangesOnly->trigger();
        QVERIFY(!window->acChangesOnly->isChecked());
        QCOMPARE(window->TreeView1->VisibleRowCount(), all);
        // Closing the comparison under the filter shows every row again, the three ghosts gone.
        window->acChangesOnly->trigger();
        window->acCloseComparison->trigger();
        QCOMPARE(window->TreeView1->VisibleRowCount(), all - 3);
        QVERIFY(!window->acChangesOnly->isChecked());
        QVERIFY(!MarkOf(Field(QStringLiteral("sp19"))).isValid());
    }

    void thePanelShowsTheOldValueBesideTheNew() {
        Compare();
        window->TreeView1->setCurrentIndex(Field(QStringLiteral("sp19")));
        QStringList values = PanelValues();
        QCOMPARE(values[1].trimmed(), QStringLiteral("sp19"));
        QCOMPARE(values[4], QStringLiteral("14  ← 12"));
        QCOMPARE(window->Panel1->StaticText5->toolTip(), QStringLiteral("Было: 12\nСтало: 14"));
        window->TreeView1->setCurrentIndex(Field(QStringLiteral("sp40")));
        values = PanelValues();
        QCOMPARE(values[1], QStringLiteral("sp40  ← sp21"));
        QCOMPARE(values[4].trimmed(), QStringLiteral("20"));
        // An added field has no old value; an unchanged one shows as without a comparison.
        window->TreeView1->setCurrentIndex(Field(QStringLiteral("sp50")));
        QVERIFY(!PanelValues().join(QString()).contains(QStringLiteral("←")));
        window->TreeView1->setCurrentIndex(Field(QStringLiteral("code")));
        QVERIFY(!PanelValues().join(QString()).contains(QStringLiteral("←")));
        // A ghost shows the removed entry's values, marked as removed.
        window->TreeView1->setCurrentIndex(Field(QStringLiteral("sp20")));
        values = PanelValues();
        QCOMPARE(values[0], QStringLiteral("Поле \u2014 Удалено"));
        QCOMPARE(values[1].trimmed(), QStringLiteral("sp20"));
        QCOMPARE(values[2].trimmed(), QStringLiteral("Вес"));
        QCOMPARE(values[4].trimmed(), QStringLiteral("10"));
        QVERIFY(!values.join(QString()).contains(QStringLiteral("←")));
        // Closed while a ghost is selected: the selection goes to its table.
        window->acCloseComparison->trigger();
        QVERIFY2(Current().startsWith(QStringLiteral("sc14")), qPrintable(Current()));
        QCOMPARE(PanelValues()[1].trimmed(), QStringLiteral("sc14"));
        Compare();
        // Closed, the selected entry's panel loses the old values.
        window->TreeView1->setCurrentIndex(Field(QStringLiteral("sp19")));
        window->acCloseComparison->trigger();
        QCOMPARE(PanelValues()[4].trimmed(), QStringLiteral("14"));
    }

    void aLoadEndsTheComparison() {
        Compare();
        window->acChangesOnly->trigger();
        window->TreeView1->setCurrentIndex(Field(QStringLiteral("sp20")));  // a ghost
        window->LoadDD(Native(oldPath_));
        QVERIFY(errors.texts.isEmpty());
        QVERIFY(!window->Marks().Active());
        QVERIFY(Model()->Extra() == nullptr);
        QVERIFY(!IsGhost(Field(QStringLiteral("sp20"))));  // the loaded file's own
        QVERIFY(!window->acChangesOnly->isChecked());
        QVERIFY(!window->acNextChange->isEnabled());
        QVERIFY(!MarkOf(Node({})).isValid());
        // Every top-level row again, and F7 goes nowhere.
        QCOMPARE(window->TreeView1->VisibleRowCount(), std::size_t{1} + 6);
        const QModelIndex current = window->TreeView1->currentIndex();
        QTest::keyClick(window.get(), Qt::Key_F7);
        QCOMPARE(window->TreeView1->currentIndex(), current);
    }

    void aDictionaryThatCannotBeReadIsReportedAndNothingMarked() {
        TOpenDialog::Hook = [](const QString&) {
            return std::optional<QString>(QStringLiteral("/no/such.dd"));
        };
        window->acCompare->trigger();
        QCOMPARE(errors.texts, QStringList{QStringLiteral("File not found.")});
        QVERIFY(!window->Marks().Active());
        QVERIFY(!MarkOf(Field(QStringLiteral("sp19"))).isValid());
    }

    // A file of no dictionary's line (a picture) is refused with the words of orvalen-dump
    // --diff, a comparison open before left as it was.
    void aFileOfNoDictionarysLineIsRefusedAsTheToolRefusesIt() {
        Compare();
        const QModelIndex sp19 = Field(QStringLiteral("sp19"));
        const QVariant mark = MarkOf(sp19);
        const QString picture = dir_.filePath(QStringLiteral("picture.png"));
        QFile file(picture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        file.close();
        TOpenDialog::Hook = [&](const QString&) { return std::optional<QString>(picture); };
        window->acCompare->trigger();
        TOpenDialog::Hook = nullptr;
        QCOMPARE(errors.texts, QStringList{QString::fromLatin1(orvalen::kNotADictionary)});
        QCOMPARE(errors.texts.front(), QStringLiteral("Not a data dictionary: no header, table, "
                                                      "field or index line in the file."));
        QVERIFY(window->Marks().Active());
        QCOMPARE(MarkOf(sp19), mark);
    }
};

QTEST_MAIN(ComparisonTest)
#include "test_comparison.moc"
