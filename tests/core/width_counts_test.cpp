// The widest of the rows counted, as rows come and go.

#include "view/width_counts.h"

#include <gtest/gtest.h>

namespace {

using orvalen::WidthCounts;

TEST(WidthCounts, TheWidestFollowsAddsAndRemoves) {
    WidthCounts widths;
    EXPECT_EQ(widths.Widest(), 0);
    for (int w : {120, 80, 300, 300, 95}) widths.Add(w);
    EXPECT_EQ(widths.Widest(), 300);
    EXPECT_EQ(widths.Count(), 5u);
    widths.Remove(300);
    EXPECT_EQ(widths.Widest(), 300);  // the other row of 300 is still there
    widths.Remove(300);
    EXPECT_EQ(widths.Widest(), 120);
    widths.Remove(120);
    widths.Remove(95);
    EXPECT_EQ(widths.Widest(), 80);
    widths.Remove(80);
    EXPECT_EQ(widths.Widest(), 0);
    EXPECT_EQ(widths.Count(), 0u);
    widths.Remove(80);  // never added: no count goes below zero
    EXPECT_EQ(widths.Count(), 0u);
}

TEST(WidthCounts, OutOfRangeWidthsAreClampedAndClearForgetsAll) {
    WidthCounts widths;
    widths.Add(-5);
    widths.Add(WidthCounts::kMaxWidth + 1000);
    EXPECT_EQ(widths.Widest(), WidthCounts::kMaxWidth);
    widths.Remove(WidthCounts::kMaxWidth + 1);
    EXPECT_EQ(widths.Widest(), 0);
    EXPECT_EQ(widths.Count(), 1u);
    widths.Clear();
    EXPECT_EQ(widths.Count(), 0u);
    widths.Add(7);
    EXPECT_EQ(widths.Widest(), 7);
}

}  // namespace
