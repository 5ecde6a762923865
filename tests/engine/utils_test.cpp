/*
 * Tests the conversions in base/utils.h and the edit dialogs' validation: time text to and from
 * milliseconds, the shorter typed time forms and their one error message, decibels, the tick
 * clock, and the messages for negative dialog fields. Each case list goes through the function
 * under test, and every bad input must throw EConvertError.
 */
#include "base/utils.h"

#include <gtest/gtest.h>

TEST(Utils, TimeTextBothWays) {
  struct Case {
    int64_t ms;
    const char* text;
  };
  // Hours are not wrapped at 24 and widen as needed; the last case needs 64-bit milliseconds.
  for (const Case& c : {Case{0, "00:00:00.000"}, Case{3723004, "01:02:03.004"}, Case{59999, "00:00:59.999"},
                        Case{60000, "00:01:00.000"}, Case{100LL * 3600000 + 5, "100:00:00.005"},
                        Case{600LL * 3600000, "600:00:00.000"},
                        Case{9999999999LL * 3600000, "9999999999:00:00.000"}}) {
    EXPECT_EQ(MsToTimeText(c.ms), c.text);
    EXPECT_EQ(TimeTextToMs(c.text), c.ms);
  }
  // Spaces before fields are accepted, and the fraction counts milliseconds as written: 1 h + 2
  // min + 3 s + 4 ms = 3723004.
  EXPECT_EQ(TimeTextToMs(" 1: 2: 3. 4"), 3723004);
  // Signs in any field, missing or non-digit fields and an overlong fraction all throw.
  for (const char* bad : {"aa:00:00.000", "00:00:00", "00:00:1x.000", "", "00:00:00.", "0:00:-1.000",
                          "-1:00:00.000", "0:+1:00.000", "0:00:00.99999999999"})
    EXPECT_THROW(TimeTextToMs(bad), EConvertError) << bad;
}

TEST(Utils, TypedTimesInFullAndShortForms) {
  struct Case {
    const char* typed;
    int64_t ms;
  };
  // One field is seconds, two are minutes:seconds, three are hours:minutes:seconds; "1:30" gives
  // 60000 + 30000 = 90000.
  for (const Case& c : {Case{"12", 12000}, Case{"12.5", 12500}, Case{"0.05", 50},
                        Case{"1:30", 90000}, Case{"1:02:03.5", 3723500},
                        Case{"01:02:03.004", 3723004},  // the full form as the fields show it
                        Case{"00:00:00.000", 0}, Case{"  1:30  ", 90000},
                        Case{"90:00", 5400000},           // minutes and seconds are not limited
                        Case{"0:0:75", 75000}, Case{"2.1239", 2123},  // finer than ms: cut
                        Case{"100:00:00.000", 360000000}}) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(TypedTimeToMs(c.typed), c.ms);
  }
  for (const char* bad : {"", "  ", "abc", "1:2:3:4", "1::3", ":30", "1:", "12.", ".5", "1.5:00",
                          "-3", "+3", "1:-3", "12 s", "1 :30", "1:30.5.2", "12345678901"}) {
    SCOPED_TRACE(bad);
    try {
      TypedTimeToMs(bad);
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
      // The message shows what may be typed.
      EXPECT_EQ(std::string(e.what()),
                "'" + std::string(bad) +
                    "' is not a valid time: type hh:mm:ss.zzz, or shorter, as in 12, 1:30 or "
                    "1:02:03.5");
    }
  }
}

TEST(Utils, Decibels) {
  // Zero and negative amplitudes floor at -90 dB instead of minus infinity.
  EXPECT_EQ(LinearToDb(0.0f), -90.0);
  EXPECT_EQ(LinearToDb(-1.0f), -90.0);
  EXPECT_NEAR(LinearToDb(1.0f), 0.0, 1e-12);
  // 20·log10(0.5) ≈ -6.0206.
  EXPECT_NEAR(LinearToDb(0.5f), -6.0206, 1e-4);
  EXPECT_NEAR(DbToPower(10.0), 10.0f, 1e-5);
  // A power ratio, 10^(dB/10): -3 dB gives about 0.501187, and 10 dB gives 10.
  EXPECT_NEAR(DbToPower(-3.0), 0.501187f, 1e-5);
}

TEST(Utils, TicksMeasureMilliseconds) {
  const int64_t start = HighResTicks();
  // Only a non-negative, non-decreasing clock is checked.
  EXPECT_GE(MsSinceTicks(start), 0);
  EXPECT_GE(HighResTicks(), start);
}

#include "engine/editdialogs.h"

// A minus sign typed into a field gets the dialog's own message about the allowed range.
TEST(EditDialogs, NegativeFieldsGetTheDialogsMessage) {
  TInsertSilenceRequest silence;
  silence.timeText = "000:00:-1.000";
  EXPECT_EQ(silence.Validate(), "The duration of silence must be greater than 0 milliseconds.");
  // Switching to samples mode validates samplesText, and the message's unit changes with it.
  silence.timeMode = false;
  silence.samplesText = "-5";
  EXPECT_EQ(silence.Validate(), "The duration of silence must be greater than 0 samples.");
  TTrimSilenceRequest trim;
  trim.keepText = "000:00:-0.100";
  EXPECT_EQ(trim.Validate(), "The Silence to Keep value must be positive.");
  TSplitRequest split;
  split.timeText = "-00:01:00.000";
  EXPECT_EQ(split.Validate(), "The section length must be greater than 0 milliseconds.");
  // Beyond 32 bits of milliseconds the keep time still converts exactly.
  trim.keepText = "700:00:00.000";
  EXPECT_EQ(trim.Validate(), "");
  // 700 h is 2,520,000,000 ms, past a signed 32-bit int's 2,147,483,647.
  EXPECT_EQ(trim.Keep(1000), 700LL * 3600 * 1000);
}
