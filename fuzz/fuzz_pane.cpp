// Fuzzes the text pane: the input's front is the pane's text, its end a list of steps (selections,
// keys, mouse and wheel, scrolling, resizing, font and focus changes, paints). A plain split of
// the text says what the line index must hold; the selection, SelectedText and the caret's
// visibility are checked against it after every step.

#include <fuzzer/FuzzedDataProvider.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DDTextPane.h"
#include "base/cp1251.h"
#include "fuzz_support.h"
#include "model/dd_entry.h"

// The pane's texts in failure messages.
namespace orvalen::fuzz {
inline std::string Show(const QString& s) {
    return s.toStdString();
}
}  // namespace orvalen::fuzz

namespace {

using orvalen::fuzz::Fail;
using orvalen::fuzz::Show;

// The lines as a plain byte-by-byte reading sees them: CR LF, a lone LF and a lone CR each end a
// line, and every break counts two positions.
struct Line {
    std::string_view bytes;
    int start = 0;
};

struct Reference {
    std::vector<Line> lines;
    int length = 0;
    int longest = 0;

    explicit Reference(std::string_view text) {
        std::size_t from = 0;
        int pos = 0;
        const auto end = [&](std::size_t to, std::size_t next) {
            lines.push_back({text.substr(from, to - from), pos});
            pos += static_cast<int>(to - from) + 2;
            from = next;
        };
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                end(i, i + 2), ++i;
            else if (text[i] == '\r' || text[i] == '\n')
                end(i, i + 1);
        }
        lines.push_back({text.substr(from), pos});
        length = pos + static_cast<int>(text.size() - from);
        for (const Line& line : lines)
            longest = std::max(longest, static_cast<int>(line.bytes.size()));
    }

    int Clamp(int pos) const { return std::clamp(pos, 0, length); }
    int LineOf(int pos) const {
        pos = Clamp(pos);
        const auto after = std::upper_bound(lines.begin(), lines.end(), pos,
                                            [](int p, const Line& l) { return p < l.start; });
        return static_cast<int>(after - lines.begin()) - 1;
    }
    int Column(int pos) const {
        const Line& line = lines[static_cast<std::size_t>(LineOf(pos))];
        return std::min(Clamp(pos) - line.start, static_cast<int>(line.bytes.size()));
    }
    int Normalized(int pos) const {
        return lines[static_cast<std::size_t>(LineOf(pos))].start + Column(pos);
    }
    static QString Decode(std::string_view bytes) {
        QString out;
        for (char c : bytes) out += QChar(orvalen::Cp1251ToUnicode(static_cast<unsigned char>(c)));
        return out;
    }
    // The text of [from, to), both outside breaks, with "\n" for each break.
    QString Between(int from, int to) const {
        QString out;
        if (from >= to) return out;
        const int first = LineOf(from);
        const int last = LineOf(to);
        for (int l = first; l <= last; ++l) {
            const Line& line = lines[static_cast<std::size_t>(l)];
            const int begin = l == first ? from - line.start : 0;
            const int end = l == last ? to - line.start : static_cast<int>(line.bytes.size());
            out += Decode(line.bytes.substr(static_cast<std::size_t>(begin),
                                            static_cast<std::size_t>(end - begin)));
            if (l != last) out += QLatin1Char('\n');
        }
        return out;
    }
};

void CheckIndex(const DDTextPane& pane, const Reference& ref) {
    CHECK_EQ(pane.TextLength(), ref.length);
    CHECK_EQ(static_cast<std::size_t>(pane.LineCount()), ref.lines.size());
    CHECK_EQ(pane.LongestLineLength(), ref.longest);
    const int count = pane.LineCount();
    for (int l = 0; l < count; ++l) {
        const Line& line = ref.lines[static_cast<std::size_t>(l)];
        CHECK_EQ(pane.LineStartPosition(l), line.start);
        CHECK_EQ(pane.LineLength(l), static_cast<int>(line.bytes.size()));
        CHECK_EQ(pane.LineBytes(l), line.bytes);
        CHECK_EQ(pane.LineText(l), Reference::Decode(line.bytes));
        CHECK_EQ(DDTextPane::DisplayText(line.bytes).size(),
                 static_cast<qsizetype>(line.bytes.size()));
    }
    // Lines out of range are clamped.
    for (int l : {INT_MIN, -1}) CHECK_EQ(pane.LineStartPosition(l), 0);
    for (int l : {count, INT_MAX}) {
        CHECK_EQ(pane.LineStartPosition(l), ref.lines.back().start);
        CHECK_EQ(pane.LineBytes(l), ref.lines.back().bytes);
    }
    // Every position, and a few past both ends: the line found starts at or before it, and the
    // next line after it; so the line never goes down as the position goes up.
    int previous = 0;
    for (int pos = -3; pos <= ref.length + 3; ++pos) {
        const int line = pane.LineFromPosition(pos);
        CHECK_EQ(line, ref.LineOf(pos));
        CHECK(line >= previous);
        previous = line;
        const int clamped = ref.Clamp(pos);
        CHECK(pane.LineStartPosition(line) <= clamped);
        if (line + 1 < count) CHECK(pane.LineStartPosition(line + 1) > clamped);
        CHECK_EQ(pane.ColumnFromPosition(pos), ref.Column(pos));
    }
    for (int pos : {INT_MIN, INT_MAX}) {
        CHECK_EQ(pane.LineFromPosition(pos), ref.LineOf(pos));
        CHECK_EQ(pane.ColumnFromPosition(pos), ref.Column(pos));
    }
}

void CheckSelection(const DDTextPane& pane, const Reference& ref) {
    CHECK(pane.Anchor() >= 0 && pane.Anchor() <= ref.length);
    CHECK(pane.Caret() >= 0 && pane.Caret() <= ref.length);
    CHECK_EQ(pane.SelStart(), std::min(pane.Anchor(), pane.Caret()));
    CHECK_EQ(pane.SelLength(), std::abs(pane.Anchor() - pane.Caret()));
    const int from = ref.Normalized(pane.SelStart());
    const int to = ref.Normalized(pane.SelStart() + pane.SelLength());
    CHECK_EQ(pane.SelectedText(), ref.Between(from, to));
}

// After the pane scrolled to it, the caret's cell is in view.
void CheckCaretShown(const DDTextPane& pane) {
    const int line = pane.LineFromPosition(pane.Caret());
    const int column = pane.ColumnFromPosition(pane.Caret());
    if (line < pane.TopLine() || line >= pane.TopLine() + pane.VisibleLines())
        Fail("caret line not shown", __LINE__,
             Show(line) + " top " + Show(pane.TopLine()) + " lines " + Show(pane.VisibleLines()));
    if (column < pane.LeftColumn() || column >= pane.LeftColumn() + pane.VisibleColumns())
        Fail("caret column not shown", __LINE__,
             Show(column) + " left " + Show(pane.LeftColumn()) + " columns " +
                 Show(pane.VisibleColumns()));
}

bool IsWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

void Paint(DDTextPane& pane) {
    QImage image(pane.size(), QImage::Format_RGB32);
    pane.render(&image);
}

enum Step : std::uint8_t {
    kSetSelection,
    kSetSelStart,
    kSetSelLength,
    kSelectAll,
    kKey,
    kMouse,
    kWheel,
    kScroll,
    kResize,
    kFont,
    kFocus,
    kPaint,
    kPositionAt,
    kLineText,
    kSteps
};

struct Fuzzed {
    Step step;
    int a;
    int b;
    std::uint8_t flags;
};

// Positions mostly near the text; now and then anything an int holds.
int Position(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? in.ConsumeIntegral<int>() : in.ConsumeIntegral<std::int16_t>();
}

const Qt::Key kKeys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up,     Qt::Key_Down,
                         Qt::Key_Home, Qt::Key_End,   Qt::Key_PageUp, Qt::Key_PageDown,
                         Qt::Key_A,    Qt::Key_Space, Qt::Key_Return};

// dragging: whether a press started a drag that no release or double click has ended yet.
void RunStep(DDTextPane& pane, const Reference& ref, const Fuzzed& s, bool& dragging) {
    const bool flag = s.flags & 1;
    switch (s.step) {
        case kSetSelection:
            pane.SetSelection(s.a, s.b, flag);
            CHECK_EQ(pane.Anchor(), ref.Clamp(s.a));
            CHECK_EQ(pane.Caret(), ref.Clamp(s.b));
            if (flag) CheckCaretShown(pane);
            break;
        case kSetSelStart:
            pane.SetSelStart(s.a);
            CHECK_EQ(pane.Anchor(), ref.Clamp(s.a));
            CHECK_EQ(pane.Caret(), ref.Clamp(s.a));
            break;
        case kSetSelLength: {
            const int anchor = pane.Anchor();
            pane.SetSelLength(s.a);
            CHECK_EQ(pane.Anchor(), anchor);
            CHECK_EQ(std::int64_t{pane.Caret()},
                     std::clamp<std::int64_t>(std::int64_t{anchor} + s.a, 0, ref.length));
            CheckCaretShown(pane);
            break;
        }
        case kSelectAll:
            pane.SelectAll();
            CHECK_EQ(pane.Anchor(), 0);
            CHECK_EQ(pane.Caret(), ref.length);
            break;
        case kKey: {
            const Qt::Key key = kKeys[static_cast<std::size_t>(s.a) % std::size(kKeys)];
            Qt::KeyboardModifiers modifiers;
            if (s.flags & 1) modifiers |= Qt::ShiftModifier;
            if (s.flags & 2) modifiers |= Qt::ControlModifier;
            const bool control = s.flags & 2;
            const int anchor = pane.Anchor();
            const int caret = ref.Normalized(pane.Caret());
            const QString text = key == Qt::Key_A && !control ? QStringLiteral("a") : QString();
            QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
            QApplication::sendEvent(&pane, &press);
            QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
            QApplication::sendEvent(&pane, &release);
            const bool moves = key != Qt::Key_A && key != Qt::Key_Space && key != Qt::Key_Return &&
                               !(control && (key == Qt::Key_Up || key == Qt::Key_Down));
            if (key == Qt::Key_A && control && !(s.flags & 1)) {
                CHECK_EQ(pane.Anchor(), 0);
                CHECK_EQ(pane.Caret(), ref.length);
            }
            if (!moves) break;
            // A caret moved by a key never stands inside a line break, and is in view.
            CHECK_EQ(pane.Caret(), ref.Normalized(pane.Caret()));
            CHECK_EQ(pane.Anchor(), (s.flags & 1) ? anchor : pane.Caret());
            CheckCaretShown(pane);
            const Line& line = ref.lines[static_cast<std::size_t>(ref.LineOf(caret))];
            if (key == Qt::Key_Home) CHECK_EQ(pane.Caret(), control ? 0 : line.start);
            if (key == Qt::Key_End)
                CHECK_EQ(pane.Caret(),
                         control ? ref.length : line.start + static_cast<int>(line.bytes.size()));
            break;
        }
        case kMouse: {
            const QPointF point(s.a % 5000, s.b % 5000);
            const Qt::KeyboardModifiers modifiers =
                (s.flags & 1) ? Qt::ShiftModifier : Qt::NoModifier;
            const auto send = [&](QEvent::Type type, Qt::MouseButton button,
                                  Qt::MouseButtons buttons) {
                QMouseEvent event(type, point, pane.viewport()->mapToGlobal(point), button, buttons,
                                  modifiers);
                QApplication::sendEvent(pane.viewport(), &event);
            };
            const int at = pane.PositionAt(point.toPoint());
            const int anchor = pane.Anchor();
            const int caret = pane.Caret();
            // Only a press, a double click and a move in a drag place the caret, and they place
            // it outside line breaks; a move or a release without a press leaves it where it
            // was, inside a break too when a selection length put it there.
            bool placed = true;
            switch ((s.flags >> 1) % 4) {
                case 0:
                    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
                    CHECK_EQ(pane.Caret(), at);
                    CHECK_EQ(pane.Anchor(), (s.flags & 1) ? anchor : at);
                    dragging = true;
                    break;
                case 1:
                    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
                    placed = dragging;
                    break;
                case 2:
                    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
                    placed = false;
                    dragging = false;
                    break;
                case 3: {
                    dragging = false;
                    send(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
                    // A word on one line, or nothing.
                    const QString word = pane.SelectedText();
                    CHECK(pane.Anchor() <= pane.Caret());
                    CHECK(pane.Anchor() <= at && at <= pane.Caret());
                    for (QChar c : word) CHECK(IsWordChar(c));
                    break;
                }
            }
            if (placed)
                CHECK_EQ(pane.Caret(), ref.Normalized(pane.Caret()));
            else
                CHECK_EQ(pane.Caret(), caret);
            break;
        }
        case kWheel: {
            // A hundred notches either way at most, as a fast flick gives.
            const QPoint angle(s.a % 12000, s.b % 12000);
            const Qt::KeyboardModifiers modifiers =
                (s.flags & 1) ? Qt::ShiftModifier : Qt::NoModifier;
            QWheelEvent event(QPointF(10, 10), pane.viewport()->mapToGlobal(QPointF(10, 10)),
                              QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(pane.viewport(), &event);
            break;
        }
        case kScroll:
            pane.verticalScrollBar()->setValue(s.a);
            pane.horizontalScrollBar()->setValue(s.b);
            CHECK(pane.TopLine() >= 0 && pane.TopLine() < pane.LineCount());
            CHECK(pane.LeftColumn() >= 0 && pane.LeftColumn() <= ref.longest);
            break;
        case kResize:
            pane.resize(1 + std::abs(s.a % 640), 1 + std::abs(s.b % 480));
            break;
        case kFont: {
            QFont font(QStringLiteral("Liberation Mono"));
            font.setStyleHint(QFont::Monospace);
            font.setPointSize(4 + std::abs(s.a % 40));
            pane.setFont(font);
            CHECK(pane.CellWidth() >= 1 && pane.LineHeight() >= 1);
            break;
        }
        case kFocus:
            if (flag) {
                QApplication::setActiveWindow(&pane);
                pane.setFocus();
            } else {
                pane.clearFocus();
            }
            break;
        case kPaint:
            Paint(pane);
            break;
        case kPositionAt: {
            const int pos = pane.PositionAt(QPoint(s.a % 5000, s.b % 5000));
            CHECK(pos >= 0 && pos <= ref.length);
            CHECK_EQ(pos, ref.Normalized(pos));
            break;
        }
        case kLineText: {
            const int line = s.a;
            const Line& want = ref.lines[static_cast<std::size_t>(
                std::clamp(line, 0, static_cast<int>(ref.lines.size()) - 1))];
            const int from = s.b % 300;
            const int count = static_cast<int>(s.flags) - 128;
            const auto begin = static_cast<std::size_t>(std::max(from, 0));
            std::string_view part;
            if (begin < want.bytes.size())
                part = count < 0 ? want.bytes.substr(begin)
                                 : want.bytes.substr(begin, static_cast<std::size_t>(count));
            CHECK_EQ(pane.LineText(line, from, count), Reference::Decode(part));
            break;
        }
        case kSteps:
            break;
    }
    CheckSelection(pane, ref);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "fuzz_pane";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends: destroying it at exit would race libFuzzer's own exit.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // The steps come from the input's end, so that a plain text file keeps most of its bytes.
    const int width = in.ConsumeIntegralInRange(1, 640);
    const int height = in.ConsumeIntegralInRange(1, 480);
    const bool plain = in.ConsumeBool();
    std::vector<Fuzzed> steps(in.ConsumeIntegralInRange<std::size_t>(0, 24));
    for (Fuzzed& s : steps) {
        s.step = static_cast<Step>(in.ConsumeIntegralInRange<int>(0, kSteps - 1));
        s.a = Position(in);
        s.b = Position(in);
        s.flags = in.ConsumeIntegral<std::uint8_t>();
    }
    const std::string text = in.ConsumeRemainingBytesAsString();
    const Reference ref(text);

    DDTextPane pane;
    pane.setAttribute(Qt::WA_DontShowOnScreen);
    QFont font(QStringLiteral("Liberation Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(9);
    pane.setFont(font);
    pane.resize(width, height);
    pane.show();
    if (plain) {
        pane.SetPlainText(text);
    } else {
        // Exactly the text's size, so that a read past its end is caught.
        auto copy = std::make_unique<char[]>(text.size());
        if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
        pane.SetText(std::make_shared<const orvalen::DictionaryText>(std::move(copy), text.size()));
    }
    CHECK_EQ(pane.Anchor(), 0);
    CHECK_EQ(pane.Caret(), 0);
    CHECK_EQ(pane.TopLine(), 0);
    CHECK_EQ(pane.LeftColumn(), 0);
    CheckIndex(pane, ref);
    CheckSelection(pane, ref);
    bool dragging = false;
    for (const Fuzzed& s : steps) RunStep(pane, ref, s, dragging);
    Paint(pane);
    QCoreApplication::processEvents();
    return 0;
}
