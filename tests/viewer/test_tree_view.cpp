// The dictionary tree as a user of a tree control drives it: the keys of a tree, the expand
// boxes, double and right clicks, the wheel, the highlight only while the tree has the focus,
// no sideways scroll for a node whose start is in view, typing to go to a row, and the tab
// order.

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include "DDTextPane.h"
#include "TreeView.h"
#include "window_fixture.h"

namespace {

const QString kSample = QStringLiteral(ORVALEN_SAMPLE);
const QString kRoot = QStringLiteral("Словарь данных");

QStringList Path(std::initializer_list<const char*> captions) {
    QStringList path{kRoot};
    for (const char* caption : captions) path << QString::fromUtf8(caption);
    return path;
}

}  // namespace

class TreeViewTest : public QObject, private WindowFixture {
    Q_OBJECT

  private:
    TTreeView* Tree() const { return window->TreeView1; }
    QModelIndex Node(const QStringList& path) const {
        const QModelIndex index = Find(path);
        if (!index.isValid()) qWarning() << "no node" << path;
        return index;
    }
    QModelIndex Selected() const {
        const QModelIndexList selected = Tree()->selectionModel()->selectedIndexes();
        return selected.size() == 1 ? selected.first() : QModelIndex();
    }
    QPoint BoxOf(const QModelIndex& index) const {
        const QRect rect = Tree()->visualRect(index);
        return {rect.left() - 19 / 2, rect.center().y()};
    }
    // Counts the tree's selection changes, each of which runs TreeView1Change once.
    int changes = 0;

  private slots:
    void initTestCase() { InitApplication(); }
    void init() {
        QVERIFY(OpenActiveWindow());
        window->LoadDD(Native(kSample));
        changes = 0;
        connect(Tree()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { ++changes; });
    }
    void cleanup() { CloseWindow(); }

    void keysMoveAsInATree_data() {
        QTest::addColumn<QStringList>("from");
        QTest::addColumn<QList<QStringList>>("opened");  // expanded beforehand, in order
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<bool>("toExpanded");
        const QStringList system = Path({"Системные"});
        const QStringList catalogs = Path({"Справочники"});
        const QStringList consts = Path({"Системные", "Константы"});
        const QStringList objid = Path({"Системные", "Константы", "objid"});
        const QStringList last = Path({"Обмен"});
        const int none = Qt::NoModifier;
        const int keypad = Qt::KeypadModifier;
        const QList<QStringList> nothing;
        QTest::newRow("Down") << Path({}) << nothing << int(Qt::Key_Down) << none << system
                              << false;
        QTest::newRow("Up") << catalogs << nothing << int(Qt::Key_Up) << none << system << false;
        QTest::newRow("Right expands, staying")
            << system << nothing << int(Qt::Key_Right) << none << system << true;
        QTest::newRow("Right on an expanded node: its first child")
            << system << QList<QStringList>{system} << int(Qt::Key_Right) << none << consts
            << false;
        QTest::newRow("Right on a leaf stays") << objid << QList<QStringList>{system, consts}
                                               << int(Qt::Key_Right) << none << objid << false;
        QTest::newRow("Left collapses, staying")
            << system << QList<QStringList>{system} << int(Qt::Key_Left) << none << system << false;
        QTest::newRow("Left on a leaf: its parent") << objid << QList<QStringList>{system, consts}
                                                    << int(Qt::Key_Left) << none << consts << true;
        QTest::newRow("Backspace: the parent of an expanded node")
            << consts << QList<QStringList>{system, consts} << int(Qt::Key_Backspace) << none
            << system << true;
        QTest::newRow("Home") << catalogs << nothing << int(Qt::Key_Home) << none << Path({})
                              << true;
        QTest::newRow("End") << catalogs << nothing << int(Qt::Key_End) << none << last << false;
        QTest::newRow("PageDown past the last row")
            << system << nothing << int(Qt::Key_PageDown) << none << last << false;
        QTest::newRow("PageUp past the first row")
            << last << nothing << int(Qt::Key_PageUp) << none << Path({}) << true;
        QTest::newRow("keypad +") << system << nothing << int(Qt::Key_Plus) << keypad << system
                                  << true;
        QTest::newRow("keypad -") << system << QList<QStringList>{system} << int(Qt::Key_Minus)
                                  << keypad << system << false;
        QTest::newRow("keypad *") << system << nothing << int(Qt::Key_Asterisk) << keypad << system
                                  << true;
        QTest::newRow("Enter expands")
            << system << nothing << int(Qt::Key_Return) << none << system << true;
        QTest::newRow("Enter collapses") << system << QList<QStringList>{system}
                                         << int(Qt::Key_Enter) << keypad << system << false;
    }
    void keysMoveAsInATree() {
        QFETCH(QStringList, from);
        QFETCH(QList<QStringList>, opened);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QStringList, to);
        QFETCH(bool, toExpanded);
        for (const QStringList& path : opened) Tree()->expand(Node(path));
        Tree()->setFocus();
        Tree()->setCurrentIndex(Node(from));
        QCOMPARE(Selected(), Node(from));
        changes = 0;
        QTest::keyClick(Tree(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        const QModelIndex target = Node(to);
        QCOMPARE(Tree()->currentIndex(), target);
        QCOMPARE(Selected(), target);
        QCOMPARE(changes, from == to ? 0 : 1);
        QCOMPARE(Tree()->isExpanded(target), toExpanded);
        // keypad * opens the whole subtree.
        if (key == Qt::Key_Asterisk) QVERIFY(Tree()->isExpanded(Node(Path({"Системные", "План"}))));
    }

    void mouseOnExpandBoxesAndRows() {
        const QModelIndex root = Node(Path({}));
        const QModelIndex system = Node(Path({"Системные"}));
        const QModelIndex consts = Node(Path({"Системные", "Константы"}));
        // Each level stands 19 pixels right of its parent, the root one step in for its lines.
        Tree()->expand(system);
        QCOMPARE(Tree()->visualRect(root).left(), 19);
        QCOMPARE(Tree()->visualRect(system).left(), 2 * 19);
        QCOMPARE(Tree()->visualRect(consts).left(), 3 * 19);
        Tree()->collapse(system);
        Tree()->setFocus();
        Tree()->setCurrentIndex(root);
        changes = 0;
        // A click on a box opens and closes the node and leaves the selection alone.
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, BoxOf(system));
        QVERIFY(Tree()->isExpanded(system));
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, BoxOf(system));
        QVERIFY(!Tree()->isExpanded(system));
        QCOMPARE(Selected(), root);
        QCOMPARE(changes, 0);
        // Closing the parent of the selected node selects the parent, once.
        Tree()->expand(system);
        Tree()->setCurrentIndex(consts);
        changes = 0;
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, BoxOf(system));
        QCOMPARE(Selected(), system);
        QCOMPARE(changes, 1);
        // A double click on a caption selects the node and opens it; another closes it.
        Tree()->setCurrentIndex(root);
        changes = 0;
        const QPoint caption = Tree()->visualRect(system).center();
        QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, caption);
        QCOMPARE(Selected(), system);
        QVERIFY(Tree()->isExpanded(system));
        QCOMPARE(changes, 1);
        QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, caption);
        QVERIFY(!Tree()->isExpanded(system));
        QCOMPARE(changes, 1);
        // A right click opens the context menu and does not move the selection.
        Tree()->setCurrentIndex(root);
        changes = 0;
        bool menuShown = false;
        QTimer::singleShot(0, this, [&] {
            menuShown = QApplication::activePopupWidget() == window->PopupMenu1;
            window->PopupMenu1->close();
        });
        const QPoint at = Tree()->visualRect(system).center();
        QTest::mouseClick(Tree()->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, Tree()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(Tree()->viewport(), &menu);
        QVERIFY(menuShown);
        QCOMPARE(Selected(), root);
        QCOMPARE(changes, 0);
    }

    void wheelScrollsTheRows() {
        window->N1->trigger();
        QScrollBar* bar = Tree()->verticalScrollBar();
        bar->setValue(0);
        const QPoint at = Tree()->viewport()->rect().center();
        QWheelEvent down(at, Tree()->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton,
                         {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Tree()->viewport(), &down);
        QCOMPARE(bar->value(), QApplication::wheelScrollLines());
        QCOMPARE(Model()->NodeOf(window->TreeView1->indexAt(QPoint(0, 0))),
                 Model()->NodeOf(Node(Path({"Системные", "Константы", "objid"}))));
    }

    void selectionShownOnlyWithTheFocus() {
        const QModelIndex system = Node(Path({"Системные"}));
        Tree()->setFocus();
        Tree()->setCurrentIndex(system);
        const QColor highlight = Tree()->palette().color(QPalette::Active, QPalette::Highlight);
        const auto highlighted = [&] {
            const QImage row = Tree()->viewport()->grab(Tree()->visualRect(system)).toImage();
            int count = 0;
            for (int y = 0; y < row.height(); ++y)
                for (int x = 0; x < row.width(); ++x) count += row.pixelColor(x, y) == highlight;
            return count;
        };
        QVERIFY(highlighted() > 0);
        window->memDDText->setFocus();
        QCOMPARE(highlighted(), 0);
        QCOMPARE(Selected(), system);
        // Nothing of the row, its picture included, tells it from a row not selected.
        const QRect rect = Tree()->visualRect(system);
        const QImage selected = Tree()->viewport()->grab(rect).toImage();
        Tree()->setCurrentIndex(Node(Path({})));
        QCOMPARE(Tree()->viewport()->grab(rect).toImage(), selected);
    }

    // A node's picture is the same selected or not, at any pixel ratio: the style tints a
    // selected row's picture unless the picture says otherwise.
    void picturesDoNotChangeWhenSelected() {
        QCOMPARE(window->ImageList2.size(), std::size_t{12});
        for (const QIcon& picture : window->ImageList2) {
            for (const qreal ratio : {1.0, 2.0}) {
                const QImage normal = picture.pixmap(QSize(16, 16), ratio, QIcon::Normal).toImage();
                QVERIFY(!normal.isNull());
                QCOMPARE(picture.pixmap(QSize(16, 16), ratio, QIcon::Selected).toImage(), normal);
            }
        }
        const auto shown = Node(Path({"Системные"})).data(Qt::DecorationRole).value<QIcon>();
        QCOMPARE(shown.pixmap(16, QIcon::Selected).toImage(), shown.pixmap(16).toImage());
    }

    void selectingANodeInViewDoesNotScrollSideways() {
        // A table whose caption, blanks included, runs past the tree's right edge.
        window->Splitter1->setSizes({150, 600});
        QApplication::processEvents();
        const QModelIndex sc14 = Node(Path({"Справочники", "sc14"}));
        Tree()->expand(sc14.parent());
        QVERIFY(Tree()->visualRect(sc14).right() >= Tree()->viewport()->width());
        QScrollBar* bar = Tree()->horizontalScrollBar();
        QCOMPARE(bar->value(), 0);
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {},
                          Tree()->visualRect(sc14).topLeft() + QPoint(5, 5));
        QCOMPARE(Selected(), sc14);
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(Tree(), Qt::Key_Up);
        QTest::keyClick(Tree(), Qt::Key_Down);
        QCOMPARE(bar->value(), 0);
        // A node that starts right of the view is brought in, its start first.
        window->Splitter1->setSizes({60, 690});
        QApplication::processEvents();
        Tree()->expand(sc14);
        const QModelIndex field = Node(Path({"Справочники", "sc14", "id"}));
        QVERIFY(Tree()->visualRect(field).left() >= Tree()->viewport()->width());
        QTest::keyClick(Tree(), Qt::Key_Down);
        QCOMPARE(Selected(), field);
        const QRect rect = Tree()->visualRect(field);
        QVERIFY(rect.left() >= 0 && rect.left() < Tree()->viewport()->width());
    }

    void typingGoesToTheNextRowShownThatBeginsSo() {
        // As in a tree control, through the rows shown, not only the current node's siblings.
        const auto type = [&](const QString& text) {
            for (const QChar c : text) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(Tree(), &press);
            }
        };
        const auto pause = [] { QTest::qWait(QApplication::keyboardInputInterval() + 100); };
        Tree()->expand(Node(Path({"Справочники"})));
        Tree()->setFocus();
        Tree()->setCurrentIndex(Node(Path({})));
        changes = 0;
        type(QStringLiteral("с"));
        QCOMPARE(Selected(), Node(Path({"Системные"})));
        type(QStringLiteral("с"));  // the same letter again: the next row so begun
        QCOMPARE(Selected(), Node(Path({"Справочники"})));
        QCOMPARE(changes, 2);
        pause();
        type(QStringLiteral("S"));  // either case
        QCOMPARE(Selected(), Node(Path({"Справочники", "sc14"})));
        pause();
        type(QStringLiteral("сп"));  // letters typed together make one text
        QCOMPARE(Selected(), Node(Path({"Справочники"})));
        pause();
        Tree()->setCurrentIndex(Node(Path({"Обмен"})));
        type(QStringLiteral("с"));  // on from the top after the last row
        QCOMPARE(Selected(), Node(Path({})));
        pause();
        changes = 0;
        type(QStringLiteral("ъ"));  // no row begins so: nothing moves
        QCOMPARE(Selected(), Node(Path({})));
        QCOMPARE(changes, 0);
    }

    void tabGoesFromTheTreeToTheText() {
        Tree()->setFocus();
        QTest::keyClick(Tree(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window->memDDText);
        QTest::keyClick(window->memDDText, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Tree());
        QTest::keyClick(Tree(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), window->memDDText);
    }

    // The horizontal scroll bar's range is that of every row shown, so it does not change while
    // scrolling vertically; every row fits in it; and a row brought into view shows whole above
    // the bar.
    void horizontalRangeStaysWhileScrollingVertically() {
        window->resize(600, 320);
        window->Splitter1->setSizes({150, 450});
        Tree()->setFocus();
        window->N1->trigger();  // expand all
        QApplication::processEvents();
        QScrollBar* vertical = Tree()->verticalScrollBar();
        QScrollBar* horizontal = Tree()->horizontalScrollBar();
        QVERIFY(vertical->maximum() > 10);
        const int range = horizontal->maximum();
        QVERIFY(range > 0);
        int widest = 0;
        for (int top = 0; top <= vertical->maximum(); ++top) {
            vertical->setValue(top);
            QCOMPARE(horizontal->maximum(), range);
            for (int y = 0; y < Tree()->viewport()->height(); y += Tree()->RowHeight()) {
                const QModelIndex index = Tree()->indexAt(QPoint(0, y));
                if (!index.isValid()) continue;
                const QRect rect = Tree()->visualRect(index);
                widest = std::max(widest, rect.right() + 1 + horizontal->value());
            }
        }
        // Every row reachable, and the range no wider than the widest row (a pixel or two of
        // kerning either way).
        const int content = range + Tree()->viewport()->width();
        QVERIFY2(std::abs(content - widest) <= 3,
                 qPrintable(QStringLiteral("%1 %2").arg(content).arg(widest)));

        // The last row, reached by the keys, shows whole above the bar.
        vertical->setValue(0);
        QTest::keyClick(Tree(), Qt::Key_End);
        const QRect last = Tree()->visualRect(Tree()->currentIndex());
        QVERIFY(horizontal->isVisible());
        QVERIFY2(last.top() >= 0 && last.bottom() < Tree()->viewport()->height(),
                 qPrintable(
                     QStringLiteral("%1 %2").arg(last.bottom()).arg(Tree()->viewport()->height())));
        // Collapsed again, the narrow rows need no bar.
        window->N2->trigger();
        QApplication::processEvents();
        QVERIFY(horizontal->maximum() < range);
    }
};

QTEST_MAIN(TreeViewTest)
#include "test_tree_view.moc"
