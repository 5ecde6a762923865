#include "base/utils.h"

#include <gtest/gtest.h>

TEST(Utils, TimeTextBothWays) {
  struct Case {
    int64_t ms;
    const char* text;
  };
  for (const Case& c : {Case{0, "00:00:00.000"}, Case{3723004, "01:02:03.004"}, Case{59999, "00:00:59.999"},
                        Case{60000, "00:01:00.000"}, Case{100LL * 3600000 + 5, "100:00:00.005"}}) {
    EXPECT_EQ(MsToTimeText(c.ms), c.text);
    EXPECT_EQ(TimeTextToMs(c.text), c.ms);
  }
  EXPECT_EQ(TimeTextToMs(" 1: 2: 3. 4"), 3723004);
  for (const char* bad : {"aa:00:00.000", "00:00:00", "00:00:1x.000", "", "00:00:00."})
    EXPECT_THROW(TimeTextToMs(bad), EConvertError) << bad;
}

TEST(Utils, Decibels) {
  EXPECT_EQ(LinearToDb(0.0f), -90.0);
  EXPECT_EQ(LinearToDb(-1.0f), -90.0);
  EXPECT_NEAR(LinearToDb(1.0f), 0.0, 1e-12);
  EXPECT_NEAR(LinearToDb(0.5f), -6.0206, 1e-4);
  EXPECT_NEAR(DbToPower(10.0), 10.0f, 1e-5);
  EXPECT_NEAR(DbToPower(-3.0), 0.501187f, 1e-5);
}

TEST(Utils, TicksMeasureMilliseconds) {
  const int64_t start = HighResTicks();
  EXPECT_GE(MsSinceTicks(start), 0);
  EXPECT_GE(HighResTicks(), start);
}
