// The 64-bit scroll bar: its model, its scaled bar, and the steps taken exactly.
#include "view/atscroll.h"

#include <gtest/gtest.h>

#include <QScrollBar>

namespace {

// 10 × 3600 × 192000 = 6,912,000,000, past the int maximum of 2,147,483,647, so this range cannot
// go into the QScrollBar unscaled.
constexpr int64_t kTenHours = int64_t{10} * 3600 * 192000;  // beyond 32 bits

TEST(ATScroll, PositionIsLimitedAndReportsChanges) {
  TATScroll scroll;
  int changes = 0;
  scroll.OnChange = [&](TATScroll&) { ++changes; };
  scroll.SetMin(0);
  scroll.SetMax(kTenHours);
  scroll.SetPageSize(1000000);
  // An out-of-range position is clamped, not refused: kTenHours + 5 lands on the maximum and still
  // counts as one change.
  scroll.SetPosition(kTenHours + 5);
  EXPECT_EQ(scroll.Position(), kTenHours);
  EXPECT_EQ(changes, 1);
  scroll.SetPosition(kTenHours);
  EXPECT_EQ(changes, 1) << "no change, no event";
  scroll.SetPosition(-3);
  EXPECT_EQ(scroll.Position(), 0);
  EXPECT_EQ(changes, 2);
  scroll.SetMax(100);
  EXPECT_EQ(scroll.Max(), 100);
  scroll.SetPosition(50);
  scroll.SetMax(20);
  EXPECT_EQ(scroll.Position(), 20) << "a smaller maximum pulls the position back";
}

TEST(ATScroll, LargeRangesAreScaledIntoTheBar) {
  TATScroll scroll;
  scroll.SetMax(kTenHours);
  scroll.SetPageSize(kTenHours / 10);
  QScrollBar& bar = *scroll.Bar();
  EXPECT_LE(bar.maximum(), 1 << 30);
  EXPECT_GT(bar.maximum(), 1 << 29);
  scroll.SetPosition(kTenHours / 2);
  // With a page of one tenth, positions run only to 0.9 of the range, so the middle of the
  // document sits at 0.5 / 0.9 ≈ 0.556 of the bar's maximum.
  EXPECT_NEAR(static_cast<double>(bar.value()) / bar.maximum(), 0.5 / 0.9, 1e-6);
  EXPECT_NEAR(static_cast<double>(bar.pageStep()) / bar.maximum(), 0.1 / 0.9, 1e-6);
  // The person drags the thumb to the end: the last page, exactly.
  int64_t reported = -1;
  scroll.OnChange = [&](TATScroll& s) { reported = s.Position(); };
  bar.setValue(bar.maximum());
  // The bar's top maps back to max minus page, 6,220,800,000, exactly and not through the scale's
  // rounding.
  EXPECT_EQ(reported, kTenHours - kTenHours / 10);
  bar.setValue(bar.maximum() / 4);
  // The tolerance kTenHours / 1e8 is about 69 units, since drags away from the ends go through the
  // scale and may round.
  EXPECT_NEAR(static_cast<double>(reported), (kTenHours - kTenHours / 10) / 4.0, kTenHours / 1e8);
}

TEST(ATScroll, StepsAreExactWhateverTheScale) {
  TATScroll scroll;
  scroll.SetMax(kTenHours);
  scroll.SetPageSize(1000);
  scroll.SetSmallChange(6);  // far below one scaled bar step
  scroll.SetLargeChange(384);
  scroll.SetPosition(1000000);
  int changes = 0;
  scroll.OnChange = [&](TATScroll&) { ++changes; };
  QScrollBar& bar = *scroll.Bar();
  // Bar actions move the 64-bit position in its own units, so a step of 6 gives exactly 1000006
  // even though one bar unit spans more.
  bar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(scroll.Position(), 1000006);
  bar.triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(scroll.Position(), 1000006 - 384);
  bar.triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(scroll.Position(), 1000000 - 384);
  EXPECT_EQ(changes, 3);
  scroll.SetPosition(3);
  bar.triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(scroll.Position(), 0) << "not below the minimum";
}

}  // namespace
