#pragma once
// What the window's zoom and go-to-line commands and its caret's place in the status bar
// decide, apart from the widgets they act on.

#include <optional>
#include <string_view>

namespace orvalen {

// Points added to the text's and the tree's own font sizes, for this run, within bounds that
// keep the smallest text readable and the largest one of a sensible size.
class ZoomSteps {
  public:
    static constexpr int kMin = -3;
    static constexpr int kMax = 27;

    int Steps() const { return steps_; }
    // Each true when the steps changed.
    bool Set(int steps);
    bool In() { return Set(steps_ + 1); }
    bool Out() { return Set(steps_ - 1); }
    bool Reset() { return Set(0); }
    // A wheel turn of delta eighths of a degree (120 a notch): a fine-grained wheel sends parts
    // of a notch, which add up to one.
    bool Wheel(int delta);

  private:
    int steps_ = 0;
    int wheel_ = 0;  // turned short of a notch
};

// The line that a go-to-line answer names, counted from 0 as the status bar counts lines and
// clamped to the text's lineCount lines (at least one); nothing when the answer, blanks
// trimmed, is no decimal number.
std::optional<int> GoToLineTarget(std::string_view answer, int lineCount);

// The caret's place as the status bar shows it, "column:line": the line of the selection's end,
// and the column of that end counted from the start of the caret's line, not of the end's.
// After the highlight of an entry's line the caret rests at the line's start and the end at
// its last character, so the panel shows the line's length and number, the way users of the
// window read an entry's length off the status bar. For a selection made backwards across
// lines the figure can exceed the line's length; that is the same rule. lineOf(position) is
// the line of a position, lineStart(line) the position where a line begins.
struct CaretPlace {
    int column;
    int line;
};
template <typename LineOf, typename LineStart>
CaretPlace CaretPlaceOf(int anchor, int caret, LineOf&& lineOf, LineStart&& lineStart) {
    const int end = anchor > caret ? anchor : caret;
    return {end - lineStart(lineOf(caret)), lineOf(end)};
}

}  // namespace orvalen
