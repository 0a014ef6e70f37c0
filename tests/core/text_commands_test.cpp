// Zoom steps within their bounds and wheel notches; the line a go-to-line answer names; the
// caret's place in the status bar.

#include "view/text_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using orvalen::ZoomSteps;

TEST(ZoomSteps, StaysWithinItsBoundsAndReportsChanges) {
    ZoomSteps zoom;
    EXPECT_TRUE(zoom.In());
    EXPECT_TRUE(zoom.In());
    EXPECT_EQ(zoom.Steps(), 2);
    EXPECT_TRUE(zoom.Out());
    EXPECT_EQ(zoom.Steps(), 1);
    EXPECT_TRUE(zoom.Reset());
    EXPECT_FALSE(zoom.Reset());
    for (int i = 0; i < 10; ++i) zoom.Out();
    EXPECT_EQ(zoom.Steps(), ZoomSteps::kMin);
    EXPECT_FALSE(zoom.Out());
    EXPECT_TRUE(zoom.Set(1000));
    EXPECT_EQ(zoom.Steps(), ZoomSteps::kMax);
    EXPECT_FALSE(zoom.In());
}

TEST(ZoomSteps, WheelTurnsBySummedWholeNotches) {
    ZoomSteps zoom;
    EXPECT_FALSE(zoom.Wheel(60));  // half a notch
    EXPECT_EQ(zoom.Steps(), 0);
    EXPECT_TRUE(zoom.Wheel(60));
    EXPECT_EQ(zoom.Steps(), 1);
    EXPECT_TRUE(zoom.Wheel(-240));
    EXPECT_EQ(zoom.Steps(), -1);
    EXPECT_FALSE(zoom.Wheel(-100));
    EXPECT_TRUE(zoom.Wheel(-20));  // the rest of that notch
    EXPECT_EQ(zoom.Steps(), -2);
}

TEST(GoToLineTarget, CountsFromZeroAndClamps) {
    struct Case {
        const char* answer;
        int lineCount;
        std::optional<int> line;
    };
    const Case cases[] = {
        {"0", 81, 0},
        {"1", 81, 1},
        {"80", 81, 80},
        {"81", 81, 80},
        {" 40 ", 81, 40},
        {"\t7\r\n", 81, 7},
        {"+3", 81, 3},
        {"-5", 81, 0},
        {"99999999999999999999", 81, 80},
        {"12", 1, 0},
        {"12", 0, 0},
        {"abc", 81, std::nullopt},
        {"4x", 81, std::nullopt},
        {"", 81, std::nullopt},
        {"  ", 81, std::nullopt},
        {"-", 81, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orvalen::GoToLineTarget(c.answer, c.lineCount), c.line)
            << '"' << c.answer << "\" of " << c.lineCount;
}

// Lines of ten positions each: line n begins at 10 * n.
TEST(CaretPlaceOf, CountsTheColumnFromTheCaretsLineToTheSelectionsEnd) {
    struct Case {
        int anchor, caret, column, line;
    };
    const Case cases[] = {
        {23, 23, 3, 2},   // a caret alone
        {21, 25, 5, 2},   // selected forwards on one line
        {27, 20, 7, 2},   // an entry's highlight: the caret at the start, the end at the last
        {34, 12, 24, 3},  // backwards across lines: more than the line holds
        {12, 34, 4, 3},   // forwards across lines: from the end's own line
    };
    for (const Case& c : cases) {
        const orvalen::CaretPlace place = orvalen::CaretPlaceOf(
            c.anchor, c.caret, [](int position) { return position / 10; },
            [](int line) { return line * 10; });
        EXPECT_EQ(place.column, c.column) << c.anchor << ' ' << c.caret;
        EXPECT_EQ(place.line, c.line) << c.anchor << ' ' << c.caret;
    }
}

}  // namespace
