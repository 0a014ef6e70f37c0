// Comparing the open dictionary with another in the window: the commands in "Сервис", the
// marks on the tree and how they are painted, the entries only the other has, F7 and Shift+F7,
// the tree of the changes alone, the old values in the panel, and what ends a comparison.

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "DetailsPanel.h"
#include "DictTreeModel.h"
#include "Orvalen.h"
#include "TreeItemDelegate.h"
#include "TreeRoles.h"
#include "TreeView.h"
#include "cp1251.h"
#include "dd_compare_marks.h"
#include "window_fixture.h"

namespace {

using M = orvalen::ComparisonMarks;

constexpr const char* kOld =
    "D=DDV7120|Торговля|\r\n"
    "T=1SCONST|Константы|A|1SCONST|1\r\nF=OBJID|ID|C|9|0\r\n"
    "T=SC14|Справочник Номенклатура|A|SC14|1\r\n"
    "F=CODE|Код|C|8|0\r\nF=SP19|Цена|N|12|2\r\nF=SP20|Вес|N|10|3\r\nF=SP21|Артикул|C|20|0\r\n"
    "I=IDD|По коду|1|CODE|IDD\r\n"
    "T=SC30|Справочник Склады|A|SC30|1\r\nF=CODE|Код|C|5|0\r\n";
constexpr const char* kNew =
    "D=DDV7120|Торговля|\r\n"
    "T=1SCONST|Константы|A|1SCONST|1\r\nF=OBJID|ID|C|9|0\r\n"
    "T=SC14|Справочник Номенклатура|A|SC14|1\r\n"
    "F=CODE|Код|C|8|0\r\nF=SP19|Цена|N|14|2\r\nF=SP40|Артикул|C|20|0\r\nF=SP50|Страна|C|30|0\r\n"
    "I=IDD|По коду|1|CODE|IDD\r\n"
    "T=DH5|Документ Приход|A|DH5|1\r\nF=DOCNO|Номер|C|10|0\r\n";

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
        QVERIFY(!window->lbRemoved->isVisible());
    }

    void theTreeIsMarkedAndWhatOnlyTheOtherHasListed() {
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
        QVERIFY(window->lbRemoved->isVisible());
        QStringList removed;
        for (int row = 0; row < window->lbRemoved->count(); ++row)
            removed << window->lbRemoved->item(row)->text();
        QCOMPARE(removed, (QStringList{QStringLiteral("- Поле sc14.sp20 «Вес»"),
                                       QStringLiteral("- Таблица sc30 «Справочник Склады»"),
                                       QStringLiteral("- Поле sc30.code «Код»")}));
        // A removed field's line selects the table it was in.
        window->lbRemoved->setCurrentRow(0);
        emit window->lbRemoved->itemClicked(window->lbRemoved->item(0));
        QVERIFY(Current().startsWith(QStringLiteral("sc14")));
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

    void f7AndShiftF7GoThroughTheChangesInTreeOrder() {
        Compare();
        window->TreeView1->setFocus();
        window->TreeView1->setCurrentIndex(Node({}));
        const QStringList forward = {QStringLiteral("Справочники"), QStringLiteral("sc14"),
                                     QStringLiteral("sp19"),        QStringLiteral("sp40"),
                                     QStringLiteral("sp50"),        QStringLiteral("dh5"),
                                     QStringLiteral("docno"),       QStringLiteral("Справочники")};
        for (const QString& caption : forward) {
            QTest::keyClick(window.get(), Qt::Key_F7);
            QVERIFY2(Current().startsWith(caption),
                     qPrintable(Current() + QStringLiteral(" / ") + caption));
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
        // The root, the two groups, sc14 with its three marked fields, dh5 with its field.
        QCOMPARE(window->TreeView1->VisibleRowCount(), std::size_t{9});
        QVERIFY(!window->TreeView1->visualRect(Field(QStringLiteral("code"))).isValid() ||
                window->TreeView1->indexAt(
                    window->TreeView1->visualRect(Field(QStringLiteral("code"))).center()) !=
                    Field(QStringLiteral("code")));
        // The current node was filtered out: the selection stays on a row shown.
        QVERIFY(window->Marks().Kept(Model()->NodeOf(window->TreeView1->currentIndex())));
        window->acChangesOnly->trigger();
        QVERIFY(!window->acChangesOnly->isChecked());
        QCOMPARE(window->TreeView1->VisibleRowCount(), all);
        // Closing the comparison under the filter shows every row again.
        window->acChangesOnly->trigger();
        window->acCloseComparison->trigger();
        QCOMPARE(window->TreeView1->VisibleRowCount(), all);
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
        // Closed, the selected entry's panel loses the old values.
        window->TreeView1->setCurrentIndex(Field(QStringLiteral("sp19")));
        window->acCloseComparison->trigger();
        QCOMPARE(PanelValues()[4].trimmed(), QStringLiteral("14"));
    }

    void aLoadEndsTheComparison() {
        Compare();
        window->acChangesOnly->trigger();
        window->LoadDD(Native(oldPath_));
        QVERIFY(errors.texts.isEmpty());
        QVERIFY(!window->Marks().Active());
        QVERIFY(!window->lbRemoved->isVisible());
        QCOMPARE(window->lbRemoved->count(), 0);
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
};

QTEST_MAIN(ComparisonTest)
#include "test_comparison.moc"
