// The level meter's bars, peaks and rows.
#include "view/vumeter.h"

#include <gtest/gtest.h>

#include <QTest>
#include <cmath>

namespace {

constexpr TColor kBack = 0x000000, kFore = 0x63C554;

class VUMeterTest : public testing::Test {
 protected:
  void SetUp() override {
    meter_.resize(357, 25);
    meter_.setBackcolor(kBack);
    meter_.setForecolor(kFore);
    meter_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter_));
  }
  bool Lit(int x, int y) const {
    return (meter_.BackBuffer().pixel(x, y) & 0xFFFFFF) == (ColorToQColor(kFore).rgb() & 0xFFFFFF);
  }
  void Feed(int16_t left, int16_t right, int channels = 2) {
    const int16_t values[2] = {left, right};
    meter_.SetLevels(values, channels);
  }
  TVUMeter meter_;
};

TEST_F(VUMeterTest, FullScaleFillsTheWidthAndSilenceDrawsNothing) {
  Feed(128, 0);
  EXPECT_EQ(meter_.Bar(0), 357);
  EXPECT_TRUE(Lit(356, 5));
  EXPECT_TRUE(Lit(1, 5));
  EXPECT_FALSE(Lit(0, 5)) << "bars start at x = 1";
  EXPECT_EQ(meter_.Bar(1), 0);
  for (int x = 0; x < 357; ++x) EXPECT_FALSE(Lit(x, 18)) << x;
  Feed(200, 0);  // above full scale: cut at the edge
  EXPECT_TRUE(Lit(356, 5));
}

TEST_F(VUMeterTest, RowsSplitTheHeight) {
  // 25 pixels high: one channel uses rows 1..23, two channels 1..11 and 13..23.
  Feed(64, 64, 1);
  EXPECT_FALSE(Lit(10, 0));
  EXPECT_TRUE(Lit(10, 1));
  EXPECT_TRUE(Lit(10, 23));
  EXPECT_FALSE(Lit(10, 24));
  meter_.Reset();
  Feed(64, 64, 2);
  EXPECT_TRUE(Lit(10, 11));
  EXPECT_FALSE(Lit(10, 12)) << "the gap between the rows";
  EXPECT_TRUE(Lit(10, 13));
  EXPECT_TRUE(Lit(10, 23));
}

TEST_F(VUMeterTest, BarFallsAndPeakHolds) {
  Feed(128, 128);
  const int top = meter_.Bar(0);
  for (int update = 1; update <= 14; ++update) {
    Feed(0, 0);
    EXPECT_EQ(meter_.Bar(0), std::max(top - 3 * update, 0)) << update;
    // The marker stays for 11 updates in all, then falls one pixel per update.
    EXPECT_EQ(meter_.Peak(0), update <= 10 ? top : top - (update - 10)) << update;
  }
  EXPECT_TRUE(Lit(meter_.Peak(0) - 1, 5)) << "the 2-pixel marker";
  EXPECT_TRUE(Lit(meter_.Peak(0) - 2, 5));
  EXPECT_FALSE(Lit(meter_.Peak(0), 5));
}

TEST_F(VUMeterTest, ResetBlanks) {
  Feed(100, 100);
  meter_.Reset();
  for (int x = 0; x < 357; x += 7) EXPECT_FALSE(Lit(x, 5));
  EXPECT_EQ(meter_.Bar(0), 0);
  EXPECT_EQ(meter_.Peak(1), 0);
  Feed(0, 0);
  EXPECT_EQ(meter_.Peak(0), 0);
}

TEST_F(VUMeterTest, TheScaleRunsUnderTheBarsWithItsTicksWhereTheBarsEnd) {
  meter_.setShowlabels(true);
  const int scale = meter_.ScaleHeight();
  ASSERT_GT(scale, 8);
  meter_.resize(357, 25 + scale);
  const int top = 25;  // the scale's first row
  const auto ink = [this](int x, int y) {
    return (meter_.BackBuffer().pixel(x, y) & 0xFFFFFF) != 0;  // anything but the black back
  };
  // Two channels share the 25 rows above it as they would the whole meter without it.
  Feed(128, 128);
  EXPECT_TRUE(Lit(10, 1));
  EXPECT_TRUE(Lit(10, 11));
  EXPECT_FALSE(Lit(10, 12));
  EXPECT_TRUE(Lit(10, 23));
  EXPECT_FALSE(Lit(10, 24));
  for (int y = top; y < top + scale; ++y) EXPECT_FALSE(Lit(200, y)) << "no bar in the scale";
  // A tick where a bar of that level ends, for each 10 dB; nothing between ticks on the tick row.
  for (int db = -90; db <= 0; db += 10) {
    const int x = std::clamp(static_cast<int>(TVUMeter::DbToX(db, 357)) - 1, 0, 356);
    EXPECT_TRUE(ink(x, top)) << db;
    const int16_t level[1] = {static_cast<int16_t>(std::trunc(db * 127.0 / 90.0 + 128))};  // as played
    meter_.Reset();
    meter_.SetLevels(level, 1);
    // (within one step of the levels, 357 / 128 pixels)
    if (db > -90) EXPECT_NEAR(meter_.Bar(0), x + 1, 3) << db;
  }
  EXPECT_FALSE(ink(static_cast<int>(TVUMeter::DbToX(-45, 357)), top));
  // Numbers under the ticks, "0 dB" at the right end.
  int numbers = 0;
  for (int x = 0; x < 357; ++x)
    for (int y = top + 4; y < top + scale; ++y) numbers += ink(x, y);
  EXPECT_GT(numbers, 100);
  bool rightEnd = false;
  for (int y = top + 4; y < top + scale; ++y) rightEnd = rightEnd || ink(354, y) || ink(355, y);
  EXPECT_TRUE(rightEnd);
  // Reset keeps the scale and blanks the bars.
  meter_.Reset();
  EXPECT_FALSE(Lit(10, 5));
  EXPECT_TRUE(ink(356, top));
}

}  // namespace
