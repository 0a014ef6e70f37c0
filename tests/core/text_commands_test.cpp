// Zoom steps within their bounds and wheel notches; the line a go-to-line answer names.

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

}  // namespace
