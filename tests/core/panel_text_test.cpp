// A value over several lines as the details panel shows it: on one line, and its first lines.

#include "view/panel_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PanelText, OneLineJoinsTheTrimmedLinesWithoutTheSourceMarks) {
    struct Case {
        const char* value;
        const char* line;
    };
    const Case cases[] = {
        {"SELECT 1", "SELECT 1"},
        {"{\\\r\nDECLARE @Day int\r\n  IF @Day=1 SELECT 2\r\n\\}",
         "DECLARE @Day int IF @Day=1 SELECT 2"},
        {"{\\\nA\n\n\tB \n\\}\n", "A B"},  // empty lines left out, a break after the close
        {"{\\", ""},                       // a file that ends inside the source
        {"A {\\\nB", "A {\\ B"},           // an opening mark only as the whole first line
        {"\\}\nA", "\\} A"},               // a closing mark only as the last line
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(orvalen::OneLine(c.value), c.line) << c.value;
}

TEST(PanelText, OneLineStopsPastItsLimit) {
    std::string value;
    for (int i = 0; i < 10000; ++i) value += "line " + std::to_string(i) + "\n";
    const std::string line = orvalen::OneLine(value, 100);
    EXPECT_GE(line.size(), 100u);
    EXPECT_LT(line.size(), 120u);
    EXPECT_EQ(line.substr(0, 13), "line 0 line 1");
}

TEST(PanelText, FirstLinesCutsAfterTheGivenCount) {
    EXPECT_EQ(orvalen::FirstLines("a\nb\nc", 3), "a\nb\nc");
    EXPECT_EQ(orvalen::FirstLines("a\r\nb\r\nc\r\n", 3), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(orvalen::FirstLines("a\r\nb\r\nc\r\nd", 2), "a\r\nb\r\n...");
    EXPECT_EQ(orvalen::FirstLines("", 2), "");
}

}  // namespace
