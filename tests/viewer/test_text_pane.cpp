// Widget tests of the text pane: positions inside a break, selection and scrolling, keyboard and
// mouse, signals, the clipboard, big texts, painting and printing. The lines and positions
// themselves are tested in the core.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QMap>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTestEventList>
#include <QVBoxLayout>
#include <climits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DDTextPane.h"
#include "TextPrinter.h"
#include "base/cp1251.h"
#include "model/dd_entry.h"

namespace {

std::string Cp(const char* utf8) {
    return orvalen::Utf8ToCp1251(utf8);
}

std::shared_ptr<const orvalen::DictionaryText> MakeText(const std::string& bytes) {
    auto copy = std::make_unique<char[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return std::make_shared<const orvalen::DictionaryText>(std::move(copy), bytes.size());
}

QFont PaneFont(int pointSize = 9) {
    QFont font(QStringLiteral("Liberation Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(pointSize);
    return font;
}

std::unique_ptr<DDTextPane> ShownPane(const std::string& text, QSize size = {420, 300}) {
    auto pane = std::make_unique<DDTextPane>();
    pane->setFont(PaneFont());
    pane->resize(size);
    pane->SetPlainText(text);
    pane->show();
    if (!QTest::qWaitForWindowExposed(pane.get())) qWarning("pane not exposed");
    return pane;
}

// As wide as the font draws a character: a fraction of a pixel counts.
qreal CellWidth(const DDTextPane& pane) {
    return QFontMetricsF(pane.font()).horizontalAdvance(QLatin1Char('W'));
}
// The viewport's x where the cell that many columns right of the first one shown begins.
int CellX(const DDTextPane& pane, int cells) {
    return DDTextPane::kLeftMargin + qRound(cells * CellWidth(pane));
}
int LineSpacing(const DDTextPane& pane) {
    return QFontMetrics(pane.font()).lineSpacing();
}
int FullRows(const DDTextPane& pane) {
    return pane.viewport()->height() / LineSpacing(pane);
}
int FullColumns(const DDTextPane& pane) {
    return static_cast<int>((pane.viewport()->width() - DDTextPane::kLeftMargin) / CellWidth(pane));
}

// The middle of the left half of a cell, so the nearest column boundary is the cell's left edge.
QPoint CellPoint(const DDTextPane& pane, int row, int cell) {
    return {DDTextPane::kLeftMargin + qRound((cell + 0.25) * CellWidth(pane)),
            row * LineSpacing(pane) + LineSpacing(pane) / 2};
}

std::string Lines(const std::vector<std::string>& lines, const char* brk = "\r\n") {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += brk;
        out += lines[i];
    }
    return out;
}

std::string NumberedLines(int count, const char* prefix = "line ") {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i));
    return Lines(lines);
}

int CountColour(const QImage& image, const QRect& area, QColor colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == colour) ++count;
    return count;
}

QString RunTool(const QString& tool, const QStringList& args) {
    QProcess process;
    process.start(tool, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<failed>");
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

class TestTextPane : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();

    void positionInsideBreakActsAsLineEnd();
    void selectedTextJoinsLinesWithNewline();

    void setSelStartAndLength_data();
    void setSelStartAndLength();
    void setSelLengthScrollsCaretIntoView();
    void scrollBarsOnlyWhenNeeded();

    void keyboard_data();
    void keyboard();
    void pageKeysMoveByVisibleLines();
    void mouseClickPlacesCaret_data();
    void mouseClickPlacesCaret();
    void dragSelectsAndAutoScrolls();
    void doubleClickSelectsWord();
    void wheelScrolls();

    void signalsFire();
    void setTextResetsAndSignalsInOrder();
    void copyAndSelectAllWinOverWindowShortcuts();

    void bigTextLoadsAndPaints();
    void controlCharactersTakeOneCell();
    void glyphsOfAnyWidthStayInTheirColumns();
    void farSelectionAndCaretPaint();
    void selectionColoursFollowFocus();
    void selectionShownUnfocusedUnderEveryStyle_data();
    void selectionShownUnfocusedUnderEveryStyle();

    void printsEveryLineAndWraps();
    void printWrapKeepsNinePoints();
    void printPagesFollowUntilLastCharacter();
    void printFailureThrows();

  private:
    struct Printed {
        QString file;
        QString text;
        int pages = 0;
        QRectF area;  // the printer's printable area, in points
    };
    // Each page's word boxes, in points.
    QList<QList<QRectF>> WordBoxes(const QString& file);
    // Prints text from a pane that shows it at pointSize.
    Printed Print(const std::string& text, int pointSize = 9);
    QTemporaryDir dir_;
    QString platformStyle_;     // the application's style at the start
    QPalette platformPalette_;  // and its palette
    QString pdftotext_;
    QString pdfinfo_;
};

void TestTextPane::initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY2(QFontInfo(PaneFont()).fixedPitch(), "the tests need a monospace font");
    pdftotext_ = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    pdfinfo_ = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    platformStyle_ = QApplication::style()->name();
    platformPalette_ = QApplication::palette();
}

// ---- positions ---------------------------------------------------------------------------------

void TestTextPane::positionInsideBreakActsAsLineEnd() {
    auto pane = ShownPane("abc\r\ndef");  // position 4 is inside the break
    pane->SetSelStart(4);
    QCOMPARE(pane->Caret(), 4);  // kept as set
    QCOMPARE(pane->Anchor(), 4);
    QTest::keyClick(pane.get(), Qt::Key_Left);
    QCOMPARE(pane->Caret(), 2);  // from the line's end, not from the break
    pane->SetSelStart(4);
    QTest::keyClick(pane.get(), Qt::Key_Right);
    QCOMPARE(pane->Caret(), 5);
    pane->SetSelStart(4);
    QTest::keyClick(pane.get(), Qt::Key_Down);
    QCOMPARE(pane->Caret(), 8);  // column 3 on the next line
    pane->SetSelStart(4);
    QTest::keyClick(pane.get(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(pane->Anchor(), 4);
    QCOMPARE(pane->Caret(), 5);
    QCOMPARE(pane->SelectedText(), QStringLiteral("\n"));
    pane->SetSelection(4, 6, false);
    QCOMPARE(pane->SelectedText(), QStringLiteral("\nd"));
    pane->SetSelection(1, 4, false);
    QCOMPARE(pane->SelectedText(), QStringLiteral("bc"));
    pane->SetSelection(3, 4, false);
    QCOMPARE(pane->SelectedText(), QString());
}

void TestTextPane::selectedTextJoinsLinesWithNewline() {
    DDTextPane pane;
    pane.SetPlainText(Cp("Справочник\r\nТовары\nЦена\rКонец"));
    pane.SelectAll();
    QCOMPARE(pane.SelectedText(), QStringLiteral("Справочник\nТовары\nЦена\nКонец"));
    pane.SetSelection(pane.LineStartPosition(2) + 2, pane.LineStartPosition(1) + 3, false);
    QCOMPARE(pane.SelectedText(), QStringLiteral("ары\nЦе"));
}

// ---- selection and scrolling -------------------------------------------------------------------

void TestTextPane::setSelStartAndLength_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    // "hello\r\nworld": 12 positions.
    QTest::newRow("forward") << 2 << 3 << 2 << 5 << 2 << 3;
    QTest::newRow("backward") << 5 << -3 << 5 << 2 << 2 << 3;
    QTest::newRow("across the break") << 3 << 6 << 3 << 9 << 3 << 6;
    QTest::newRow("past the end") << 3 << 100 << 3 << 12 << 3 << 9;
    QTest::newRow("before the start") << 3 << -100 << 3 << 0 << 0 << 3;
    QTest::newRow("start clamped low") << -5 << 2 << 0 << 2 << 0 << 2;
    QTest::newRow("start clamped high") << 50 << 0 << 12 << 12 << 12 << 0;
}

void TestTextPane::setSelStartAndLength() {
    QFETCH(int, start);
    QFETCH(int, length);
    DDTextPane pane;
    pane.SetPlainText("hello\r\nworld");
    pane.SetSelection(7, 9, false);
    QSignalSpy changed(&pane, &DDTextPane::SelectionChanged);
    pane.SetSelStart(start);
    pane.SetSelLength(length);
    QTEST(pane.Anchor(), "anchor");
    QTEST(pane.Caret(), "caret");
    QTEST(pane.SelStart(), "selStart");
    QTEST(pane.SelLength(), "selLength");
    QVERIFY(changed.count() >= 1);
}

void TestTextPane::setSelLengthScrollsCaretIntoView() {
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i) lines.push_back("row " + std::to_string(i));
    lines[5] = std::string(10000, 'x');
    auto pane = ShownPane(Lines(lines));
    QScrollBar* v = pane->verticalScrollBar();
    QScrollBar* h = pane->horizontalScrollBar();
    const int rows = FullRows(*pane);
    const int columns = FullColumns(*pane);
    QVERIFY(rows > 3 && columns > 10);

    // The end of a very long line: only sideways.
    pane->SetSelStart(pane->LineStartPosition(5));
    pane->SetSelLength(10000);
    QCOMPARE(pane->Caret(), pane->LineStartPosition(5) + 10000);
    QCOMPARE(h->value(), 10000 - columns + 1);
    QCOMPARE(v->value(), 0);
    // Back left within the line: the caret's column becomes the first one shown.
    pane->SetSelection(0, pane->LineStartPosition(5) + 5000, true);
    QCOMPARE(h->value(), 5000);

    // A line far down, near its start: down, and back to the line's start.
    pane->SetSelStart(pane->LineStartPosition(15000));
    pane->SetSelLength(4);
    QCOMPARE(v->value(), 15000 - rows + 1);
    QCOMPARE(h->value(), 0);

    // Backwards to a line above the view: that line becomes the top one.
    const int anchor = pane->LineStartPosition(15000);
    QCOMPARE(pane->Anchor(), anchor);
    pane->SetSelLength(pane->LineStartPosition(100) + 2 - anchor);
    QCOMPARE(pane->Anchor(), anchor);
    QCOMPARE(pane->Caret(), pane->LineStartPosition(100) + 2);
    QCOMPARE(v->value(), 100);

    // A caret already in view scrolls nothing.
    pane->SetSelection(pane->LineStartPosition(102), pane->LineStartPosition(103), true);
    QCOMPARE(v->value(), 100);
    pane->SetSelection(0, 0, true);
    QCOMPARE(v->value(), 0);
    QCOMPARE(h->value(), 0);
}

void TestTextPane::scrollBarsOnlyWhenNeeded() {
    auto pane = ShownPane("Orvalen\r\n(c) 2024");
    QVERIFY(!pane->verticalScrollBar()->isVisible());
    QVERIFY(!pane->horizontalScrollBar()->isVisible());
    pane->SetPlainText(NumberedLines(500));
    QTRY_VERIFY(pane->verticalScrollBar()->isVisible());
    QVERIFY(!pane->horizontalScrollBar()->isVisible());
    pane->SetPlainText(std::string(5000, 'y'));
    QTRY_VERIFY(pane->horizontalScrollBar()->isVisible());
    QVERIFY(!pane->verticalScrollBar()->isVisible());
    QCOMPARE(pane->horizontalScrollBar()->maximum(), 5000 + 1 - FullColumns(*pane));
}

// ---- keyboard and mouse ------------------------------------------------------------------------

namespace {
// Lines: "first line" (10), "second" (6), "a much longer third line" (24), "4" (1), "line 0"...
const std::vector<std::string>& KeyLines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out = {"first line", "second", "a much longer third line", "4"};
        for (int i = 0; i < 100; ++i) out.push_back("line " + std::to_string(i));
        return out;
    }();
    return lines;
}
int At(int line, int column) {
    int pos = 0;
    for (int i = 0; i < line; ++i) pos += static_cast<int>(KeyLines()[i].size()) + 2;
    return pos + column;
}
}  // namespace

void TestTextPane::keyboard_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    const int end = At(103, 7);  // "line 99"
    const auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list) {
        QTestEventList events;
        for (const auto& [key, mods] : list) events.addKeyClick(key, mods);
        return events;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    QTest::newRow("shift+right x3 from line 1")
        << At(1, 0)
        << keys({{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Right, shift}})
        << At(1, 0) << At(1, 3);
    QTest::newRow("right without shift collapses")
        << At(1, 0) << keys({{Qt::Key_Right, shift}, {Qt::Key_Right, none}}) << At(1, 2)
        << At(1, 2);
    QTest::newRow("right at line end: next line")
        << At(0, 10) << keys({{Qt::Key_Right, none}}) << At(1, 0) << At(1, 0);
    QTest::newRow("left at line start: previous end")
        << At(1, 0) << keys({{Qt::Key_Left, none}}) << At(0, 10) << At(0, 10);
    QTest::newRow("end") << At(1, 2) << keys({{Qt::Key_End, none}}) << At(1, 6) << At(1, 6);
    QTest::newRow("shift+end") << At(1, 2) << keys({{Qt::Key_End, shift}}) << At(1, 2) << At(1, 6);
    QTest::newRow("home") << At(2, 9) << keys({{Qt::Key_Home, none}}) << At(2, 0) << At(2, 0);
    QTest::newRow("ctrl+end") << At(1, 2) << keys({{Qt::Key_End, ctrl}}) << end << end;
    QTest::newRow("ctrl+shift+home")
        << At(2, 5) << keys({{Qt::Key_Home, ctrl | shift}}) << At(2, 5) << 0;
    QTest::newRow("up/down keep the column over a short line")
        << At(2, 20) << keys({{Qt::Key_Down, none}, {Qt::Key_Down, none}, {Qt::Key_Up, none}})
        << At(3, 1) << At(3, 1);
    QTest::newRow("down then up returns to the column")
        << At(2, 20) << keys({{Qt::Key_Down, none}, {Qt::Key_Up, none}}) << At(2, 20) << At(2, 20);
    QTest::newRow("shift+down extends")
        << At(0, 3) << keys({{Qt::Key_Down, shift}}) << At(0, 3) << At(1, 3);
    QTest::newRow("up on the first line: its start")
        << At(0, 4) << keys({{Qt::Key_Up, none}}) << 0 << 0;
    QTest::newRow("ctrl+right by words")
        << At(2, 0) << keys({{Qt::Key_Right, ctrl}, {Qt::Key_Right, ctrl}}) << At(2, 7) << At(2, 7);
    QTest::newRow("ctrl+left by words")
        << At(2, 13) << keys({{Qt::Key_Left, ctrl}}) << At(2, 7) << At(2, 7);
    QTest::newRow("ctrl+left at line start: previous end")
        << At(1, 0) << keys({{Qt::Key_Left, ctrl}}) << At(0, 10) << At(0, 10);
    QTest::newRow("ctrl+a") << At(2, 3) << keys({{Qt::Key_A, ctrl}}) << 0 << end;
}

void TestTextPane::keyboard() {
    QFETCH(int, start);
    QFETCH(QTestEventList, keys);
    auto pane = ShownPane(Lines(KeyLines()));
    pane->SetSelStart(start);
    keys.simulate(pane.get());
    QTEST(pane->Anchor(), "anchor");
    QTEST(pane->Caret(), "caret");
}

void TestTextPane::pageKeysMoveByVisibleLines() {
    auto pane = ShownPane(NumberedLines(200));
    const int rows = FullRows(*pane);
    QScrollBar* v = pane->verticalScrollBar();
    pane->SetSelStart(3);
    QTest::keyClick(pane.get(), Qt::Key_PageDown);
    QCOMPARE(pane->LineFromPosition(pane->Caret()), rows);
    QCOMPARE(pane->ColumnFromPosition(pane->Caret()), 3);
    QCOMPARE(v->value(), rows);
    QTest::keyClick(pane.get(), Qt::Key_PageDown, Qt::ShiftModifier);
    QCOMPARE(pane->Anchor(), pane->LineStartPosition(rows) + 3);
    QCOMPARE(pane->LineFromPosition(pane->Caret()), 2 * rows);
    QTest::keyClick(pane.get(), Qt::Key_PageUp);
    QTest::keyClick(pane.get(), Qt::Key_PageUp);
    QCOMPARE(pane->Caret(), 3);
    QCOMPARE(v->value(), 0);
    QTest::keyClick(pane.get(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(v->value(), 200 - rows);
    QCOMPARE(v->value(), v->maximum());
}

void TestTextPane::mouseClickPlacesCaret_data() {
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("expected");
    QTest::newRow("first cell") << 0 << 0 << 0 << 0 << At(0, 0);
    QTest::newRow("inside line 2") << 0 << 0 << 2 << 7 << At(2, 7);
    QTest::newRow("past a line's end") << 0 << 0 << 1 << 30 << At(1, 6);
    QTest::newRow("scrolled down") << 10 << 0 << 3 << 2 << At(13, 2);
    QTest::newRow("scrolled right") << 0 << 5 << 2 << 3 << At(2, 8);
    QTest::newRow("scrolled both") << 2 << 4 << 0 << 1 << At(2, 5);
}

void TestTextPane::mouseClickPlacesCaret() {
    QFETCH(int, top);
    QFETCH(int, left);
    QFETCH(int, row);
    QFETCH(int, cell);
    std::vector<std::string> lines = KeyLines();
    lines.push_back(std::string(300, 'z'));  // room to scroll sideways
    auto pane = ShownPane(Lines(lines));
    pane->verticalScrollBar()->setValue(top);
    pane->horizontalScrollBar()->setValue(left);
    QSignalSpy changed(pane.get(), &DDTextPane::SelectionChanged);
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, CellPoint(*pane, row, cell));
    QTEST(pane->Caret(), "expected");
    QTEST(pane->Anchor(), "expected");
    QCOMPARE(changed.count(), pane->Caret() == 0 ? 0 : 1);
}

void TestTextPane::dragSelectsAndAutoScrolls() {
    auto pane = ShownPane(Lines(KeyLines()));
    QWidget* view = pane->viewport();
    QTest::mousePress(view, Qt::LeftButton, {}, CellPoint(*pane, 0, 1));
    QTest::mouseMove(view, CellPoint(*pane, 1, 3));
    QTest::mouseMove(view, CellPoint(*pane, 2, 4));
    QTest::mouseRelease(view, Qt::LeftButton, {}, CellPoint(*pane, 2, 4));
    QCOMPARE(pane->Anchor(), At(0, 1));
    QCOMPARE(pane->Caret(), At(2, 4));
    QCOMPARE(pane->SelectedText(), QStringLiteral("irst line\nsecond\na mu"));

    // Shift+click moves the caret and keeps the anchor.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, CellPoint(*pane, 3, 0));
    QCOMPARE(pane->Anchor(), At(0, 1));
    QCOMPARE(pane->Caret(), At(3, 0));

    // Dragging past the bottom edge keeps scrolling and selecting.
    QTest::mousePress(view, Qt::LeftButton, {}, CellPoint(*pane, 0, 2));
    QTest::mouseMove(view, QPoint(40, view->height() + 10));
    QTRY_VERIFY(pane->verticalScrollBar()->value() >= 5);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(40, view->height() + 10));
    const int top = pane->verticalScrollBar()->value();
    QTest::qWait(150);
    QCOMPARE(pane->verticalScrollBar()->value(), top);  // stops with the button
    QCOMPARE(pane->Anchor(), At(0, 2));
    const int caretLine = pane->LineFromPosition(pane->Caret());
    QVERIFY(caretLine >= top && caretLine < top + FullRows(*pane));
    QVERIFY(caretLine >= FullRows(*pane));
}

void TestTextPane::doubleClickSelectsWord() {
    auto pane = ShownPane(Cp("a much longer third line\r\nСправочник.Товары_2 x"));
    QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, CellPoint(*pane, 0, 9));
    QCOMPARE(pane->SelectedText(), QStringLiteral("longer"));
    QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, CellPoint(*pane, 1, 14));
    QCOMPARE(pane->SelectedText(), QStringLiteral("Товары_2"));
}

void TestTextPane::wheelScrolls() {
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) lines.push_back(std::string(400, 'w'));
    auto pane = ShownPane(Lines(lines));
    const int step = QApplication::wheelScrollLines();
    const QPointF at(50, 50);
    const auto wheel = [&](QPoint angle, Qt::KeyboardModifiers mods) {
        QWheelEvent event(at, pane->viewport()->mapToGlobal(at), QPoint(), angle, Qt::NoButton,
                          mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pane->viewport(), &event);
    };
    wheel({0, -120}, Qt::NoModifier);
    QCOMPARE(pane->verticalScrollBar()->value(), step);
    QCOMPARE(pane->horizontalScrollBar()->value(), 0);
    wheel({0, -240}, Qt::ShiftModifier);
    QCOMPARE(pane->horizontalScrollBar()->value(), 2 * step);
    QCOMPARE(pane->verticalScrollBar()->value(), step);
    wheel({120, 0}, Qt::NoModifier);
    QCOMPARE(pane->horizontalScrollBar()->value(), step);
    wheel({0, 60}, Qt::NoModifier);  // half a notch waits for the other half
    QCOMPARE(pane->verticalScrollBar()->value(), step);
    wheel({0, 60}, Qt::NoModifier);
    QCOMPARE(pane->verticalScrollBar()->value(), 0);
}

// ---- signals and the clipboard -----------------------------------------------------------------

void TestTextPane::signalsFire() {
    auto pane = ShownPane("abc\r\ndef");
    QSignalSpy down(pane.get(), &DDTextPane::KeyDown);
    QSignalSpy press(pane.get(), &DDTextPane::KeyPress);
    QSignalSpy up(pane.get(), &DDTextPane::KeyUp);
    QSignalSpy mouseDown(pane.get(), &DDTextPane::MouseDown);
    QSignalSpy mouseUp(pane.get(), &DDTextPane::MouseUp);
    QSignalSpy selection(pane.get(), &DDTextPane::SelectionChanged);
    QSignalSpy text(pane.get(), &DDTextPane::TextChanged);

    QTest::keyClick(pane.get(), 'q');  // a character key
    QCOMPARE(down.count(), 1);
    QCOMPARE(press.count(), 1);
    QCOMPARE(up.count(), 1);
    QCOMPARE(selection.count(), 0);

    QTest::keyClick(pane.get(), Qt::Key_Right);  // no text, moves the caret
    QCOMPARE(down.count(), 2);
    QCOMPARE(press.count(), 1);
    QCOMPARE(up.count(), 2);
    QCOMPARE(selection.count(), 1);

    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(pane.get(), &repeatRelease);
    QCOMPARE(up.count(), 3);

    QTest::mouseClick(pane->viewport(), Qt::RightButton, {}, CellPoint(*pane, 1, 1));
    QCOMPARE(mouseDown.count(), 1);
    QCOMPARE(mouseUp.count(), 1);
    QCOMPARE(selection.count(), 1);  // the right button leaves the caret
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, CellPoint(*pane, 1, 1));
    QCOMPARE(mouseDown.count(), 2);
    QCOMPARE(mouseUp.count(), 2);
    QCOMPARE(selection.count(), 2);
    QCOMPARE(pane->Caret(), 6);

    pane->SetSelStart(1);
    QCOMPARE(selection.count(), 3);
    pane->SetSelLength(2);
    QCOMPARE(selection.count(), 4);
    QCOMPARE(text.count(), 0);
}

void TestTextPane::setTextResetsAndSignalsInOrder() {
    // Each text ends in a long line, so selecting to its end scrolls both ways.
    const auto text = [](int lines, const char* prefix) {
        return NumberedLines(lines, prefix) + "\r\n" + std::string(1000, 'x');
    };
    auto pane = ShownPane(text(300, "line "));
    QStringList order;
    connect(pane.get(), &DDTextPane::TextChanged, pane.get(),
            [&] { order << QStringLiteral("text"); });
    connect(pane.get(), &DDTextPane::SelectionChanged, pane.get(),
            [&] { order << QStringLiteral("selection"); });
    const auto check = [&](auto load, int length) {
        pane->SetSelection(10, pane->TextLength(), true);
        QVERIFY(pane->verticalScrollBar()->value() > 0);
        QVERIFY(pane->horizontalScrollBar()->value() > 0);
        order.clear();
        load();
        QCOMPARE(order, QStringList({QStringLiteral("text"), QStringLiteral("selection")}));
        QCOMPARE(pane->Anchor(), 0);
        QCOMPARE(pane->Caret(), 0);
        QCOMPARE(pane->verticalScrollBar()->value(), 0);
        QCOMPARE(pane->horizontalScrollBar()->value(), 0);
        QCOMPARE(pane->TextLength(), length);
    };
    const std::string other = text(400, "other ");
    check([&] { pane->SetText(MakeText(other)); }, static_cast<int>(other.size()));
    const std::string plain = text(350, "plain ");
    check([&] { pane->SetPlainText(plain); }, static_cast<int>(plain.size()));
    check([&] { pane->Clear(); }, 0);
    QCOMPARE(pane->LineCount(), 1);
    QCOMPARE(pane->SelectedText(), QString());
}

void TestTextPane::copyAndSelectAllWinOverWindowShortcuts() {
    // A window whose own Copy action would otherwise take Ctrl+C.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* pane = new DDTextPane;
    pane->setFont(PaneFont());
    layout->addWidget(pane);
    int windowCopies = 0;
    auto* copyAction = new QAction(&window);
    copyAction->setShortcut(QKeySequence::Copy);
    connect(copyAction, &QAction::triggered, &window, [&] { ++windowCopies; });
    window.addAction(copyAction);
    int windowFinds = 0;  // proves the window's shortcuts are live
    auto* findAction = new QAction(&window);
    findAction->setShortcut(QKeySequence::Find);
    connect(findAction, &QAction::triggered, &window, [&] { ++windowFinds; });
    window.addAction(findAction);
    window.resize(400, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    pane->setFocus();
    QTRY_VERIFY(pane->hasFocus());

    pane->SetPlainText(Cp("Справочник\r\nТовары\nЦена"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    pane->SetSelection(3, pane->LineStartPosition(1) + 2, false);
    QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("авочник\nТо"));
    QTest::keyClick(pane, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(pane->SelLength(), pane->TextLength());
    QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Справочник\nТовары\nЦена"));
    QCOMPARE(windowCopies, 0);
    QTest::keyClick(pane, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(windowFinds, 1);
}

// ---- size and painting -------------------------------------------------------------------------

void TestTextPane::bigTextLoadsAndPaints() {
    // About 20 MB of short lines, every hundredth ended by a lone LF.
    std::string big;
    big.reserve(21 << 20);
    int lines = 0;
    while (big.size() < (20u << 20)) {
        big += "T=SC" + std::to_string(lines) + "  |" + Cp("Справочник") + " |A |SC1 |1";
        big += lines % 100 == 99 ? "\n" : "\r\n";
        ++lines;
    }
    big += "END";
    const int lastStart = static_cast<int>(big.size()) - 3 + lines / 100;  // a lone LF is 2
    auto text = MakeText(big);
    auto pane = ShownPane("");
    pane->SetText(text);
    QCOMPARE(pane->LineCount(), lines + 1);
    QCOMPARE(pane->LineStartPosition(lines), lastStart);
    QCOMPARE(pane->TextLength(), lastStart + 3);
    QCOMPARE(pane->LineText(lines), QStringLiteral("END"));
    QCOMPARE(pane->LineText(lines / 2).left(4), QStringLiteral("T=SC"));

    QTest::keyClick(pane.get(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(pane->verticalScrollBar()->value(), pane->verticalScrollBar()->maximum());
    const QImage image = pane->grab().toImage();
    QVERIFY(!image.isNull());
    const QPalette::ColorGroup group = pane->hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor ink = pane->palette().color(group, QPalette::ButtonText);
    QVERIFY(CountColour(image, pane->viewport()->geometry(), ink) > 100);

    // One line of 30 MB: columns, not pixels, scroll sideways.
    std::string wide(30u << 20, 'w');
    wide += "EOL";
    pane->SetPlainText(wide);
    pane->SetSelection(0, pane->TextLength(), true);
    QCOMPARE(pane->horizontalScrollBar()->value(),
             static_cast<int>(wide.size()) + 1 - FullColumns(*pane));
    QVERIFY(CountColour(pane->grab().toImage(), pane->viewport()->geometry(),
                        pane->palette().color(group, QPalette::HighlightedText)) > 10);
}

void TestTextPane::controlCharactersTakeOneCell() {
    const auto render = [](const std::string& text) {
        auto pane = ShownPane(text, {300, 80});
        pane->clearFocus();  // no caret
        return pane->viewport()->grab().toImage();
    };
    // A TAB is a blank cell.
    QCOMPARE(render("\tAB"), render(" AB"));
    // NUL, another control character and DEL: one cell each, and the text after them in place.
    const QImage controls = render(std::string("\0\x01\x7F", 3) + "AB");
    const QImage blanks = render("   AB");
    auto probe = ShownPane("", {300, 80});
    const QRect rest(CellX(*probe, 3), 0, CellX(*probe, 9) - CellX(*probe, 3), LineSpacing(*probe));
    QCOMPARE(controls.copy(rest), blanks.copy(rest));
    QVERIFY(controls.copy(rest) != render("    AB").copy(rest));  // the probe sees a shift
    // Each control character paints something in its cell.
    for (int cell = 0; cell < 3; ++cell) {
        const QRect box(CellX(*probe, cell), 0, CellX(*probe, cell + 1) - CellX(*probe, cell),
                        LineSpacing(*probe));
        QVERIFY2(controls.copy(box) != blanks.copy(box), qPrintable(QString::number(cell)));
    }
}

// A font that is not monospaced throughout (as when the system's substitute lacks glyphs and
// takes them from another font): each character still stands in its column, where a click
// finds it. Here a proportional font, narrow and wide letters before the glyph found.
void TestTextPane::glyphsOfAnyWidthStayInTheirColumns() {
    QFont proportional(QStringLiteral("Liberation Sans"));
    proportional.setPointSize(9);
    constexpr int kColumn = 40;
    std::string before;
    while (before.size() < kColumn) before += "iiWWl.m" + orvalen::Utf8ToCp1251("Ыж\xC2\xAD");
    before.resize(kColumn);
    const auto render = [&](const std::string& glyph) {
        auto pane = ShownPane(before + glyph + "iiWW", {900, 80});
        pane->setFont(proportional);
        pane->clearFocus();  // no caret
        return std::pair(pane->viewport()->grab().toImage(), std::move(pane));
    };
    const auto [marked, pane] = render(orvalen::Utf8ToCp1251("Ж"));
    const QImage blank = render(" ").first;
    int left = -1;
    int right = -1;
    for (int y = 0; y < LineSpacing(*pane); ++y)
        for (int x = 0; x < marked.width(); ++x)
            if (marked.pixel(x, y) != blank.pixel(x, y)) {
                left = left < 0 ? x : std::min(left, x);
                right = std::max(right, x);
            }
    QVERIFY(left > 0 && right > left);
    const int middle = LineSpacing(*pane) / 2;
    QCOMPARE(pane->PositionAt(QPoint(left, middle)), kColumn);
    QCOMPARE(pane->PositionAt(QPoint(right, middle)), kColumn + 1);
}

// A selection or a caret millions of columns or lines away from the view: the pixel sums stay
// in range (the sanitizers' run checks them), the highlight in view is painted and the caret out
// of view is not. A large font needs fewer characters to reach that far.
void TestTextPane::farSelectionAndCaretPaint() {
    const int flashTime = QApplication::cursorFlashTime();
    const auto restore = qScopeGuard([&] { QApplication::setCursorFlashTime(flashTime); });
    QApplication::setCursorFlashTime(0);  // the caret shown steadily, never blinked off
    auto pane = ShownPane("", {400, 300});
    QFont big = PaneFont();
    big.setPixelSize(200);
    pane->setFont(big);
    QPalette palette = pane->palette();
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Highlight, Qt::blue);
    pane->setPalette(palette);
    pane->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(pane.get()));
    pane->setFocus();
    QTRY_VERIFY(pane->hasFocus());
    const QRect view = pane->viewport()->rect();
    const auto beyondIntMax = [](int pixels) {
        return static_cast<std::size_t>(INT_MAX / pixels + 1000);
    };

    // One line wider than INT_MAX pixels, all of it selected.
    pane->SetPlainText(std::string(beyondIntMax(static_cast<int>(CellWidth(*pane))), 'w'));
    QTest::keyClick(pane.get(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(pane->SelLength(), pane->TextLength());
    const QRect firstRow(DDTextPane::kLeftMargin, 0, view.width() - DDTextPane::kLeftMargin,
                         LineSpacing(*pane));
    QVERIFY(CountColour(pane->viewport()->grab().toImage(), firstRow, Qt::blue) >
            firstRow.width() * firstRow.height() / 2);

    // The caret on the last of more lines than INT_MAX pixels hold, the view at the top.
    pane->SetPlainText(std::string(beyondIntMax(LineSpacing(*pane)), '\n'));
    pane->SetSelStart(pane->TextLength());
    QCOMPARE(pane->TopLine(), 0);
    QCOMPARE(CountColour(pane->viewport()->grab().toImage(), view, Qt::black), 0);
    pane->EnsureCaretVisible();  // now it is in view, on the bottom row
    QCOMPARE(pane->TopLine(), pane->LineCount() - pane->VisibleLines());
    const QRect bottomRow(0, (pane->VisibleLines() - 1) * LineSpacing(*pane), view.width(),
                          LineSpacing(*pane));
    QVERIFY(CountColour(pane->viewport()->grab().toImage(), bottomRow, Qt::black) > 0);
}

void TestTextPane::selectionColoursFollowFocus() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QWidget;
    other->setFocusPolicy(Qt::StrongFocus);
    auto* pane = new DDTextPane;
    pane->setFont(PaneFont());
    QPalette palette = pane->palette();
    const QColor face(240, 230, 200);
    palette.setColor(QPalette::Button, face);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Active, QPalette::Highlight, Qt::blue);
    palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::red);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    pane->setPalette(palette);
    layout->addWidget(pane);
    layout->addWidget(other);
    window.resize(400, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    pane->SetPlainText("selected text\r\nnext");
    pane->SetSelection(0, 8, false);
    const QRect selected(CellX(*pane, 0), 0, CellX(*pane, 8) - CellX(*pane, 0), LineSpacing(*pane));
    const QRect empty(CellX(*pane, 20), 0, CellX(*pane, 24) - CellX(*pane, 20),
                      2 * LineSpacing(*pane));
    const int area = selected.width() * selected.height();

    other->setFocus();
    QTRY_VERIFY(!pane->hasFocus());
    QImage image = pane->viewport()->grab().toImage();
    QVERIFY(CountColour(image, selected, Qt::red) > area / 2);  // still shown without the focus
    QCOMPARE(CountColour(image, selected, Qt::blue), 0);
    QCOMPARE(CountColour(image, empty, face), empty.width() * empty.height());

    pane->setFocus();
    QTRY_VERIFY(pane->hasFocus());
    image = pane->viewport()->grab().toImage();
    QVERIFY(CountColour(image, selected, Qt::blue) > area / 2);
    QCOMPARE(CountColour(image, selected, Qt::red), 0);
}

// Every style the program may run with (the Windows style and Fusion are built into Qt on every
// system, the platform's default and whatever plugins there are besides), each with its own
// palette, with the platform's, and with the colours Qt's Windows theme gives, whose inactive
// highlight is the window's colour: the pane unfocused still shows its selection, in a colour
// of the palette's highlights that stands apart from the pane's face.
void TestTextPane::selectionShownUnfocusedUnderEveryStyle_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("colours");
    QStringList styles = QStyleFactory::keys();
    for (const char* builtIn : {"Windows", "Fusion"})
        QVERIFY2(styles.contains(QLatin1String(builtIn), Qt::CaseInsensitive), builtIn);
    if (!styles.contains(platformStyle_, Qt::CaseInsensitive)) styles.append(platformStyle_);
    for (const QString& style : styles)
        for (const auto& [colours, name] :
             {std::pair{0, "its own"}, {1, "the platform's"}, {2, "Windows theme's"}})
            QTest::addRow("%s, %s", qPrintable(style), name) << style << colours;
}

void TestTextPane::selectionShownUnfocusedUnderEveryStyle() {
    QFETCH(QString, style);
    QFETCH(int, colours);
    const QString before = QApplication::style()->name();
    const auto restore = qScopeGuard([&] { QApplication::setStyle(before); });
    QVERIFY(QApplication::setStyle(style) != nullptr);
    QPalette palette = colours == 1 ? platformPalette_ : QApplication::style()->standardPalette();
    if (colours == 2) {
        palette.setColor(QPalette::Inactive, QPalette::Highlight,
                         palette.color(QPalette::Inactive, QPalette::Window));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         palette.color(QPalette::Inactive, QPalette::Text));
    }

    // Every colour set, so that none is taken from the application's palette instead.
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            palette.setColor(static_cast<QPalette::ColorGroup>(group),
                             static_cast<QPalette::ColorRole>(role),
                             palette.color(static_cast<QPalette::ColorGroup>(group),
                                           static_cast<QPalette::ColorRole>(role)));

    QWidget window;
    window.setPalette(palette);
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QWidget;
    other->setFocusPolicy(Qt::StrongFocus);
    auto* pane = new DDTextPane;
    pane->setFont(PaneFont());
    layout->addWidget(pane);
    layout->addWidget(other);
    window.resize(400, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    pane->SetPlainText("-.-.-.-. text\r\nnext");  // thin marks: the highlight shows between
    pane->SetSelection(0, 8, false);
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    QVERIFY(!pane->hasFocus());

    const QImage image = pane->viewport()->grab().toImage();
    const QRect selected(CellX(*pane, 0), 0, CellX(*pane, 8) - CellX(*pane, 0), LineSpacing(*pane));
    const QColor face = image.pixelColor(CellX(*pane, 30), LineSpacing(*pane) / 2);
    // The colour most of the selected cells are painted in.
    QMap<QRgb, int> counts;
    for (int y = selected.top(); y <= selected.bottom(); ++y)
        for (int x = selected.left(); x <= selected.right(); ++x) ++counts[image.pixel(x, y)];
    const QRgb most =
        std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](auto a, auto b) {
            return a.second < b.second;
        })->first;
    const QColor shown = QColor::fromRgb(most);
    const auto apart = [](const QColor& a, const QColor& b) {
        return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                         std::abs(a.blue() - b.blue())});
    };
    const QString seen =
        QStringLiteral("highlight %1 on the face %2").arg(shown.name(), face.name());
    QVERIFY2(counts[most] > selected.width() * selected.height() / 2, qPrintable(seen));
    QVERIFY2(shown == palette.color(QPalette::Active, QPalette::Highlight) ||
                 shown == palette.color(QPalette::Inactive, QPalette::Highlight),
             qPrintable(seen));
    QVERIFY2(apart(shown, face) >= 32, qPrintable(seen));
    // The selected text is drawn on it.
    QVERIFY2(counts.size() > 1, qPrintable(seen));
}

// ---- printing ----------------------------------------------------------------------------------

TestTextPane::Printed TestTextPane::Print(const std::string& text, int pointSize) {
    static int job = 0;
    const QString file = dir_.filePath(QStringLiteral("print%1.pdf").arg(++job));
    DDTextPane pane;
    pane.setFont(PaneFont(pointSize));
    pane.SetPlainText(text);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(QStringLiteral("DD File"));
    PrintText(pane.Text(), printer);
    Printed out;
    out.file = file;
    out.area = printer.pageLayout().paintRect(QPageLayout::Point);
    out.text = RunTool(pdftotext_, {QStringLiteral("-raw"), file, QStringLiteral("-")});
    const QString info = RunTool(pdfinfo_, {file});
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    out.pages = match.hasMatch() ? match.captured(1).toInt() : -1;
    return out;
}

QList<QList<QRectF>> TestTextPane::WordBoxes(const QString& file) {
    const QString html = RunTool(pdftotext_, {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    QList<QList<QRectF>> pages;
    static const QRegularExpression item(
        QStringLiteral("<page |<word xMin=\"(-?[\\d.]+)\" yMin=\"(-?[\\d.]+)\" "
                       "xMax=\"(-?[\\d.]+)\" yMax=\"(-?[\\d.]+)\""));
    for (auto it = item.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1).isEmpty()) {
            pages.append(QList<QRectF>());
        } else if (!pages.isEmpty()) {
            pages.back().append(
                QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                       QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())));
        }
    }
    return pages;
}

namespace {
// pdftotext's rows, without the page feeds and the empty tail.
QStringList PrintedRows(const QString& text) {
    QString clean = text;
    clean.remove(QLatin1Char('\f'));
    QStringList rows = clean.split(QLatin1Char('\n'));
    while (!rows.isEmpty() && rows.back().isEmpty()) rows.removeLast();
    return rows;
}
QString Digits(int count) {
    QString out;
    for (int i = 0; i < count; ++i) out += QChar(u'0' + i % 10);
    return out;
}
}  // namespace

void TestTextPane::printsEveryLineAndWraps() {
    if (pdftotext_.isEmpty() || pdfinfo_.isEmpty()) QSKIP("pdftotext/pdfinfo not installed");
    const std::string digits = Digits(300).toStdString();
    const std::string text = Cp("#AccWare Data Dictionary\r\nT=SC84|Справочник Товары|A|SC84|1\n"
                                "F=CODE|Код|C|8|0\rlast before\r\n") +
                             digits + "\r\nafter";
    const Printed printed = Print(text);
    QCOMPARE(printed.pages, 1);
    const QStringList rows = PrintedRows(printed.text);
    QVERIFY2(rows.size() >= 7, qPrintable(printed.text));
    QCOMPARE(rows.mid(0, 4),
             QStringList({QStringLiteral("#AccWare Data Dictionary"),
                          QStringLiteral("T=SC84|Справочник Товары|A|SC84|1"),
                          QStringLiteral("F=CODE|Код|C|8|0"), QStringLiteral("last before")}));
    QCOMPARE(rows.back(), QStringLiteral("after"));
    // The long line goes on over full rows and nothing of it is lost.
    const QStringList pieces = rows.mid(4, rows.size() - 5);
    QVERIFY(pieces.size() >= 2);
    QCOMPARE(pieces.join(QString()), Digits(300));
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) QCOMPARE(pieces[i].size(), pieces[0].size());
    QVERIFY(pieces.back().size() <= pieces[0].size());
}

void TestTextPane::printWrapKeepsNinePoints() {
    // Printed in "Courier New" at 9 points, whatever size the pane shows its text in.
    if (pdftotext_.isEmpty() || pdfinfo_.isEmpty()) QSKIP("pdftotext/pdfinfo not installed");
    const std::string line = Digits(1000).toStdString();
    const auto rowLength = [&](int points) {
        const QStringList rows = PrintedRows(Print(line, points).text);
        return rows.isEmpty() ? 0 : static_cast<int>(rows[0].size());
    };
    const int at9 = rowLength(9);
    const int at18 = rowLength(18);
    // A 9 pt monospace cell is about 5.4 pt wide: an A4 row holds roughly 90 of them.
    QVERIFY2(at9 > 70 && at9 < 120, qPrintable(QString::number(at9)));
    QCOMPARE(at18, at9);
}

void TestTextPane::printPagesFollowUntilLastCharacter() {
    if (pdftotext_.isEmpty() || pdfinfo_.isEmpty()) QSKIP("pdftotext/pdfinfo not installed");
    const int total = 300;
    const Printed many = Print(NumberedLines(total));
    const QStringList pages = many.text.split(QLatin1Char('\f'));
    QVERIFY(many.pages >= 2);
    const int perPage = static_cast<int>(PrintedRows(pages[0]).size());
    QVERIFY(perPage > 20);
    QCOMPARE(many.pages, (total + perPage - 1) / perPage);
    // Every line once, in order, each page full but the last.
    QStringList all;
    for (int page = 0; page < many.pages; ++page) {
        const QStringList rows = PrintedRows(pages[page]);
        if (page + 1 < many.pages) QCOMPARE(static_cast<int>(rows.size()), perPage);
        all += rows;
    }
    QStringList expected;
    for (int i = 0; i < total; ++i) expected << QStringLiteral("line %1").arg(i);
    QCOMPARE(all, expected);

    // The rows start at the printable area's corner, stay inside it and fill it.
    const QList<QList<QRectF>> boxes = WordBoxes(many.file);
    QCOMPARE(boxes.size(), many.pages);
    QVERIFY(boxes[0].size() >= 2 * perPage);  // "line" and the number on each row
    const QRectF area = many.area;
    // A PDF printer can print the whole page: no margins of the program's own.
    QCOMPARE(area, QRectF(QPointF(0, 0), QPageSize(QPageSize::A4).size(QPageSize::Point)));
    QVERIFY2(std::abs(boxes[0][0].left() - area.left()) < 0.5 &&
                 std::abs(boxes[0][0].top() - area.top()) < 1,
             qPrintable(QStringLiteral("first word at %1,%2; area at %3,%4")
                            .arg(boxes[0][0].left())
                            .arg(boxes[0][0].top())
                            .arg(area.left())
                            .arg(area.top())));
    const qreal pitch = boxes[0][2].top() - boxes[0][0].top();
    QVERIFY(pitch > 5 && pitch < 20);
    for (const auto& page : boxes) {
        for (const QRectF& word : page)
            QVERIFY2(area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(word),
                     qPrintable(QStringLiteral("word at y %1 outside %2..%3")
                                    .arg(word.bottom())
                                    .arg(area.top())
                                    .arg(area.bottom())));
    }
    QVERIFY((perPage + 1) * pitch > area.height());

    // A full page and the text's final breaks make no blank page; one line more does.
    QCOMPARE(Print(NumberedLines(perPage) + "\r\n\r\n").pages, 1);
    QCOMPARE(Print(NumberedLines(perPage + 1)).pages, 2);
    QCOMPARE(Print("").pages, 1);
}

void TestTextPane::printFailureThrows() {
    DDTextPane pane;
    pane.SetPlainText("text");
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir_.filePath(QStringLiteral("missing/folder/out.pdf")));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, PrintText(pane.Text(), printer));
}

QTEST_MAIN(TestTextPane)
#include "test_text_pane.moc"
