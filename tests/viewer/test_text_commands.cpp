// The window's commands that start from its text: "Показать в дереве" from the menu, its
// shortcut and a double click; the pane's context menu; go to line; zoom.

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <optional>

#include "DDTextPane.h"
#include "DetailsPanel.h"
#include "DictTreeModel.h"
#include "Fonts.h"
#include "Orvalen.h"
#include "StatusBar.h"
#include "TreeView.h"
#include "base/cp1251.h"
#include "window_fixture.h"

namespace {
// Runs the window's text commands the way a user would, through menu actions, keys, mouse and
// wheel events, and reads the outcome from the pane, the tree, the panel and the status bar.
// Before a test or data row an active window is opened with the sample dictionary and its line
// count is checked, because the tests name the sample's lines by number. Lines count from 0
// throughout. Focus, layout and menus may settle only after events are processed, so checks on
// them wait with QTRY macros.
const QString kSample = QStringLiteral(ORVALEN_SAMPLE);

bool WriteFile(const QString& path, const std::string& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
               static_cast<qint64>(bytes.size());
}

// The first and last x at which two pictures of the same size differ on the rows [top, bottom];
// {-1, -1} when they do not.
std::pair<int, int> DifferingColumns(const QImage& a, const QImage& b, int top, int bottom) {
    std::pair<int, int> span{-1, -1};
    for (int y = std::max(0, top); y <= bottom && y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (span.first < 0 || x < span.first) span.first = x;
                span.second = std::max(span.second, x);
            }
    return span;
}

// The sample's lines: 0 a comment, 1 the header, 5 a table, 8 a field, 12 an index, 13 a
// comment, 79 the last field; line 80 is empty, after the file's last break.
constexpr int kLastEntryLine = 79;
// Must agree with the sample. init compares it with the loaded text, so an edited sample fails
// there before the line numbers in the tests mislead anyone.
constexpr int kLineCount = 81;
}  // namespace

class TextCommandsTest : public QObject, private WindowFixture {
    Q_OBJECT

  private:
    DDTextPane& Pane() const { return *window->memDDText; }
    void CaretTo(int line, int column) {
        const int pos = Pane().LineStartPosition(line) + column;
        Pane().SetSelection(pos, pos, true);
    }
    // The line of the selected node's entry; -1 when no node with an entry is selected.
    int SelectedEntryLine() const {
        const std::optional<orvalen::TDDEntry> entry =
            Model()->EntryOf(window->TreeView1->currentIndex());
        return !entry ? -1 : Pane().LineFromPosition(entry->TextPos);
    }
    QPoint CellCentre(int line, int column) const {
        return {DDTextPane::kLeftMargin + qRound((column + 0.25) * Pane().CellWidth()),
                (line - Pane().TopLine()) * Pane().LineHeight() + Pane().LineHeight() / 2};
    }
    QImage PaneImage() const { return Pane().viewport()->grab().toImage(); }
    void ZoomTo(int steps) {
        window->ZoomReset();
        for (int i = 0; i < steps; ++i) window->ZoomIn();
        for (int i = 0; i > steps; --i) window->ZoomOut();
    }
    void Wheel(QWidget* viewport, int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    }

  private slots:
    void init() {
        QVERIFY(OpenActiveWindow());
        window->LoadDD(Native(kSample));
        QCOMPARE(Pane().LineCount(), kLineCount);
    }
    void cleanup() { CloseWindow(); }

    void showInTree_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("entryLine");  // -1: no node
        QTest::addColumn<QString>("kind");   // the panel's first value
        QTest::newRow("first line, a comment above every entry") << 0 << -1 << QString();
        QTest::newRow("header") << 1 << 1 << QStringLiteral("Торговый дом");
        QTest::newRow("comment under the header") << 2 << 1 << QStringLiteral("Торговый дом");
        QTest::newRow("table") << 5 << 5 << QStringLiteral("Таблица");
        QTest::newRow("field") << 8 << 8 << QStringLiteral("Поле");
        QTest::newRow("index") << 12 << 12 << QStringLiteral("Индекс");
        QTest::newRow("comment under an index") << 13 << 12 << QStringLiteral("Индекс");
        QTest::newRow("last entry line")
            << kLastEntryLine << kLastEntryLine << QStringLiteral("Поле");
        QTest::newRow("last line, empty")
            << kLineCount - 1 << kLastEntryLine << QStringLiteral("Поле");
    }
    // From the pane's menu and from its key; a double click is the pane's own and only selects
    // the word under the mouse, on an entry's line too.
    void showInTree() {
        QFETCH(int, line);
        QFETCH(int, entryLine);
        QFETCH(QString, kind);
        enum class How { kMenu, kShortcut, kDoubleClick };
        for (How how : {How::kMenu, How::kShortcut, How::kDoubleClick}) {
            // Loading again drops the node chosen by the previous way. The check that follows
            // proves it, so that a later -1 means the double click selected nothing.
            window->LoadDD(Native(kSample));
            QCOMPARE(SelectedEntryLine(), -1);
            Pane().setFocus();
            // Focus may arrive a few events later, and the shortcut is meant to be pressed with
            // the pane focused.
            QTRY_VERIFY(Pane().hasFocus());
            CaretTo(line, 1);
            if (how == How::kMenu)
                Pane().ShowInTreeAction()->trigger();
            else if (how == How::kShortcut)
                QTest::keyClick(&Pane(), Qt::Key_T, Qt::ControlModifier);
            else
                QTest::mouseDClick(Pane().viewport(), Qt::LeftButton, {}, CellCentre(line, 1));
            // Both the menu and the key must select the node; the double click must leave the tree
            // alone.
            const bool acts = how != How::kDoubleClick;
            QCOMPARE(SelectedEntryLine(), acts ? entryLine : -1);
            if (!acts) {
                // The pane's word selection, on the clicked line.
                const int start = Pane().LineStartPosition(line);
                // The word may be empty, as on the last line, but it must not reach past the
                // clicked line.
                QVERIFY(Pane().SelStart() >= start);
                QVERIFY(Pane().SelStart() + Pane().SelLength() <= start + Pane().LineLength(line));
                QVERIFY(Pane().hasFocus());
            }
            // With no node selected the panel has nothing to show, and the checks on the entry
            // below would have no entry to read.
            if (!acts || entryLine < 0) {
                QVERIFY(window->Panel1->StaticText1->text().isEmpty());
                continue;
            }
            // As any selection: the panel, the highlight and the caret panel follow.
            QVERIFY(window->Panel1->StaticText1->text().startsWith(kind));
            // Holds a value here: the entry's line was compared above and is not -1.
            const std::optional<orvalen::TDDEntry> entry =
                Model()->EntryOf(window->TreeView1->currentIndex());
            QCOMPARE(Pane().SelStart(), entry->TextPos);
            QCOMPARE(Pane().SelLength(), entry->TextLen);
            // The caret stands at the end of the highlight. An entry here starts at the beginning
            // of its line and stays on it, so its length is also the caret's column.
            QCOMPARE(window->StatusBar1->PanelText(1),
                     QStringLiteral("%1:%2").arg(entry->TextLen).arg(entryLine));
            QVERIFY(window->TreeView1->hasFocus());
        }
    }

    // The node's line then shows near the top of the pane, from its start.
    void showInTreePutsTheLineNearTheTop() {
        // Fewer than 20 of the 81 lines may fit, so the entry's line can come near the top without
        // the end of the text stopping the scroll.
        window->resize(600, 300);
        QTRY_VERIFY(Pane().VisibleLines() < kLineCount / 4);
        Pane().setFocus();
        CaretTo(50, 30);
        QTest::keyClick(&Pane(), Qt::Key_T, Qt::ControlModifier);
        const int line = SelectedEntryLine();
        // The entry lies at or above the caret's line, yet further down than one screenful from
        // the start, so the pane has to be scrolled to show it.
        QVERIFY(line > Pane().VisibleLines() && line <= 50);
        // One line of context stays above the entry. The left column returns to 0 even though the
        // caret was at column 30.
        QCOMPARE(Pane().TopLine(), line - 1);
        QCOMPARE(Pane().LeftColumn(), 0);
    }

    void contextMenuHoldsTheThreeCommands() {
        Pane().setFocus();
        CaretTo(5, 0);
        // Built once and sent twice, first with nothing selected and later with a selection.
        QContextMenuEvent event(QContextMenuEvent::Mouse, CellCentre(5, 0),
                                Pane().viewport()->mapToGlobal(CellCentre(5, 0)));
        QApplication::sendEvent(Pane().viewport(), &event);
        QMenu* menu = Pane().ContextMenu();
        QTRY_VERIFY(menu->isVisible());
        QStringList texts;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) texts << action->text();
        QCOMPARE(texts, QStringList({QStringLiteral("Копировать"), QStringLiteral("Выделить все"),
                                     QStringLiteral("Показать в дереве")}));
        // Copy and select all are taken by their place at the head of the menu, while the list of
        // texts above leaves separators out.
        QAction* copy = menu->actions().at(0);
        QAction* selectAll = menu->actions().at(1);
        QVERIFY(!copy->isEnabled());                                // nothing selected
        QVERIFY(!Pane().ShowInTreeAction()->shortcut().isEmpty());  // shown beside it
        menu->hide();

        selectAll->trigger();
        QCOMPARE(Pane().SelLength(), Pane().TextLength());
        // Nine characters, exactly "T=1SCONST". The menu is then opened again so that copy is seen
        // with a selection present.
        Pane().SetSelection(Pane().LineStartPosition(5), Pane().LineStartPosition(5) + 9, false);
        QApplication::sendEvent(Pane().viewport(), &event);
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(copy->isEnabled());
        copy->trigger();
        menu->hide();
        // The pane copies the file's own text, capitals included, unlike the lower-case names in
        // the tree.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("T=1SCONST"));
    }

    // Lines counted from 0, as the status bar counts them: "Ctrl+G 40" reaches the line that
    // the status bar calls 40.
    void goToLine_data() {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<int>("line");  // -1: the caret stays
        QTest::newRow("first") << std::optional(QStringLiteral("0")) << 0;
        QTest::newRow("second") << std::optional(QStringLiteral("1")) << 1;
        QTest::newRow("last") << std::optional(QString::number(kLineCount - 1)) << kLineCount - 1;
        QTest::newRow("in between, blanks around") << std::optional(QStringLiteral(" 40 ")) << 40;
        QTest::newRow("past the end")
            << std::optional(QString::number(kLineCount)) << kLineCount - 1;
        QTest::newRow("far past any int")
            << std::optional(QStringLiteral("99999999999999")) << kLineCount - 1;
        QTest::newRow("negative") << std::optional(QStringLiteral("-5")) << 0;
        QTest::newRow("not a number") << std::optional(QStringLiteral("abc")) << -1;
        QTest::newRow("empty") << std::optional(QString()) << -1;
        QTest::newRow("cancelled") << std::optional<QString>() << -1;
    }
    void goToLine() {
        QFETCH(std::optional<QString>, answer);
        QFETCH(int, line);
        window->resize(600, 300);  // fewer lines in view than the text has
        QTRY_VERIFY(Pane().VisibleLines() < kLineCount / 2);
        int asked = 0;
        int offered = -1;
        TLineDialog::Hook = [&](int lineCount, int current) {
            asked = lineCount;
            offered = current;
            return answer;
        };
        CaretTo(20, 3);
        const int before = Pane().Caret();
        window->TreeView1->setFocus();
        QTest::keyClick(window->TreeView1, Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(asked, kLineCount);
        QCOMPARE(offered, 20);  // the caret's line
        const int expected = line < 0 ? before : Pane().LineStartPosition(line);
        QCOMPARE(Pane().Caret(), expected);
        QCOMPARE(Pane().Anchor(), expected);
        if (line < 0) return;
        QVERIFY(Pane().hasFocus());
        // Near the top, one line above it, as find and "Показать в дереве" show a line; the
        // last lines as near as the text's end lets them.
        const int lastTop = Pane().LineCount() - Pane().VisibleLines();
        QCOMPARE(Pane().TopLine(), std::min(std::max(0, line - 1), lastTop));
        QCOMPARE(Pane().LeftColumn(), 0);
        QCOMPARE(window->StatusBar1->PanelText(1), QStringLiteral("0:%1").arg(line));
    }

    // The dialog itself: the caret's line offered, the range from 0, and room for its title.
    void goToLineDialogOffersTheCaretsLine() {
        // The hook is static and may still be set by goToLine; clearing it brings back the real
        // dialog.
        TLineDialog::Hook = nullptr;
        bool shown = false;
        int value = -1, minimum = -1, maximum = -1, width = 0, titleWidth = 0;
        // Execute blocks until the dialog is closed, so this is queued beforehand and runs inside
        // the dialog's loop. Closing the dialog counts as cancelling, hence the empty optional
        // expected from Execute.
        QTimer::singleShot(0, this, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            auto* number = dialog == nullptr ? nullptr : dialog->findChild<QSpinBox*>();
            if (number == nullptr) return;
            shown = true;
            value = number->value();
            minimum = number->minimum();
            maximum = number->maximum();
            width = dialog->width();
            titleWidth = dialog->fontMetrics().horizontalAdvance(dialog->windowTitle());
            dialog->close();
        });
        QCOMPARE(window->dlgGoToLine.Execute(window.get(), kLineCount, 33),
                 std::optional<QString>());
        // Tells a dialog that never appeared from one that offered wrong numbers.
        QVERIFY(shown);
        QCOMPARE(value, 33);
        QCOMPARE(minimum, 0);
        QCOMPARE(maximum, kLineCount - 1);
        QVERIFY(titleWidth > 0);
        // A title 100 pixels wide asks for a dialog wider than 300, which leaves room for the
        // title bar's buttons and a larger title font.
        QVERIFY(width > 2 * titleWidth + 100);
    }

    // The font advances a fraction of a pixel more than a whole one (Liberation Mono at 9
    // points, 7.19 pixels), which adds up along a long line. Where a column's glyph is drawn, a
    // click reads that column and its highlight covers it, at every zoom; found from the pixels
    // alone, as the glyph that one character changes.
    void clicksAndHighlightsMeetTheGlyphsAtEveryZoom() {
        const int flashTime = QApplication::cursorFlashTime();
        const auto restore = qScopeGuard([&] { QApplication::setCursorFlashTime(flashTime); });
        QApplication::setCursorFlashTime(0);  // no caret blinking between two pictures
        window->resize(1600, 400);
        QTemporaryDir dir;
        // Before the glyph: Cyrillic and Latin, a tab, a control character, a soft hyphen.
        constexpr int kColumn = 94;
        std::string before = orvalen::Utf8ToCp1251("#\tТовары|sc14|\x01\xC2\xAD|");
        while (before.size() < kColumn) before += orvalen::Utf8ToCp1251("Наименование|sp19|");
        before.resize(kColumn);
        const auto write = [&](const QString& name, const std::string& glyph) {
            const QString path = dir.filePath(name);
            return WriteFile(path, "#AccWare Data Dictionary\r\n" + before + glyph +
                                       std::string(200, '=') + "\r\n")
                       ? path
                       : QString();
        };
        const QString marked = write(QStringLiteral("marked.dd"), orvalen::Utf8ToCp1251("Ж"));
        const QString blank = write(QStringLiteral("blank.dd"), " ");
        QVERIFY(!marked.isEmpty() && !blank.isEmpty());
        for (int zoom : {-2, 0, 3}) {
            ZoomTo(zoom);
            const QString at = QStringLiteral("zoom %1").arg(zoom);
            window->LoadDD(Native(blank));
            const QImage without = PaneImage();
            window->LoadDD(Native(marked));
            const QImage with = PaneImage();
            const int top = Pane().LineHeight();
            const int bottom = 2 * Pane().LineHeight() - 1;
            const int middle = top + Pane().LineHeight() / 2;
            const auto [left, right] = DifferingColumns(with, without, top, bottom);
            QVERIFY2(left > 0 && right > left, qPrintable(at));
            // Its first pixel is nearest the glyph's left edge, its last the right one.
            Pane().setFocus();
            QTest::mouseClick(Pane().viewport(), Qt::LeftButton, {}, QPoint(left, middle));
            QCOMPARE(window->StatusBar1->PanelText(1), QStringLiteral("%1:1").arg(kColumn));
            QTest::mouseClick(Pane().viewport(), Qt::LeftButton, Qt::ShiftModifier,
                              QPoint(right, middle));
            QCOMPARE(window->StatusBar1->PanelText(1), QStringLiteral("%1:1").arg(kColumn + 1));
            QCOMPARE(Pane().SelLength(), 1);
            // The highlight of that one character covers its glyph, and no more than a cell.
            window->TreeView1->setFocus();  // no caret in either picture
            QTRY_VERIFY(!Pane().hasFocus());
            const QImage selected = PaneImage();
            Pane().SetSelStart(Pane().SelStart());
            const auto [from, to] = DifferingColumns(selected, PaneImage(), top, bottom);
            QVERIFY2(from >= 0 && from <= left && to >= right,
                     qPrintable(QStringLiteral("%1: highlight %2..%3, glyph %4..%5")
                                    .arg(at)
                                    .arg(from)
                                    .arg(to)
                                    .arg(left)
                                    .arg(right)));
            QVERIFY2(to - from < Pane().CellWidth() + 2, qPrintable(at));
        }
    }

    void zoomKeysAndWheelWithinBounds() {
        const int pane = PaneFont().pointSize();
        const int tree = WindowFont().pointSize();
        // Reads both sizes afresh at each call. The zoom adds the same number of points to pane
        // and tree, so the two are compared as a pair, whichever of them received the key.
        const auto sizes = [&] {
            return std::pair(Pane().font().pointSize(), window->TreeView1->font().pointSize());
        };
        const int paneLine = Pane().LineHeight();
        const int treeRow = window->TreeView1->RowHeight();
        window->TreeView1->setFocus();
        QTest::keyClick(window->TreeView1, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(sizes(), std::pair(pane + 1, tree + 1));
        QTest::keyClick(&Pane(), Qt::Key_Equal, Qt::ControlModifier);  // + without Shift
        QCOMPARE(sizes(), std::pair(pane + 2, tree + 2));
        QVERIFY(Pane().LineHeight() > paneLine);
        QTest::keyClick(window->TreeView1, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(sizes(), std::pair(pane + 1, tree + 1));
        QTest::keyClick(window->TreeView1, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(sizes(), std::pair(pane, tree));

        // Bounds: no smaller and no larger than these, however often asked.
        for (int i = 0; i < 10; ++i) window->ZoomOut();
        // kMinZoom and kMaxZoom are offsets in points from the normal sizes, not sizes themselves.
        // The loops ask for more steps than the bounds allow.
        QCOMPARE(sizes(), std::pair(pane + TfrmOrvalen::kMinZoom, tree + TfrmOrvalen::kMinZoom));
        QVERIFY(Pane().font().pointSize() >= 6 && window->TreeView1->font().pointSize() >= 5);
        for (int i = 0; i < 40; ++i) window->ZoomIn();
        QCOMPARE(sizes(), std::pair(pane + TfrmOrvalen::kMaxZoom, tree + TfrmOrvalen::kMaxZoom));
        // The rows grow with the text, once it is taller than the pictures.
        QTRY_VERIFY(window->TreeView1->RowHeight() > 2 * treeRow);
        window->ZoomReset();
        QTRY_COMPARE(window->TreeView1->RowHeight(), treeRow);
        QCOMPARE(Pane().LineHeight(), paneLine);

        // Ctrl+wheel over either pane zooms both, by whole notches; without Ctrl it scrolls.
        Wheel(Pane().viewport(), 120, Qt::ControlModifier);
        QCOMPARE(sizes(), std::pair(pane + 1, tree + 1));
        Wheel(window->TreeView1->viewport(), -120, Qt::ControlModifier);
        QCOMPARE(sizes(), std::pair(pane, tree));
        // Half a notch changes nothing yet but is remembered. The other half, turned over the
        // tree, completes 120 and gives one step, so the remainder is shared by both panes.
        Wheel(Pane().viewport(), 60, Qt::ControlModifier);
        QCOMPARE(sizes(), std::pair(pane, tree));
        Wheel(window->TreeView1->viewport(), 60, Qt::ControlModifier);
        QCOMPARE(sizes(), std::pair(pane + 1, tree + 1));
        window->ZoomReset();
        // A small window leaves lines out of view; otherwise the plain wheel would have nothing to
        // scroll.
        window->resize(600, 300);
        QTRY_VERIFY(Pane().VisibleLines() < kLineCount / 2);
        Wheel(Pane().viewport(), -120, Qt::NoModifier);
        QVERIFY(Pane().TopLine() > 0);
        QCOMPARE(sizes(), std::pair(pane, tree));
    }
};

// Supplies main() with a QApplication; the .moc include below serves the Q_OBJECT class defined in
// this source file.
QTEST_MAIN(TextCommandsTest)
#include "test_text_commands.moc"
