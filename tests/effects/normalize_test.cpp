// Normalization through the document: the analysis pass, the linked or independent gains, DC
// removal, the channel mask and the selection.
#include <cmath>

#include "effects/effectcommands.h"
#include "fixture.h"

namespace {

// One normalization run, with the expected result per channel given as an offset added first and a
// gain applied after it.
struct NormalizeCase {
  const char* name;
  int64_t frames;
  SampleFn signal;
  TParams params;
  uint16_t mask;
  bool selection;
  int64_t start, end;  // the selection, last frame included
  // For each channel, the expected result is (sample + dc) × gain. A touched channel with dc 0 and
  // gain 1 would be unchanged.
  double dc[2];        // expected offset and gain per channel; gain 1 and dc 0 = untouched
  double gain[2];
};

void PrintTo(const NormalizeCase& k, std::ostream* os) { *os << k.name; }

// The mean and half the span of a channel alternating between two float values.
double Mean(float hi, float lo) { return (static_cast<double>(hi) + lo) / 2; }
double HalfSpan(float hi, float lo) { return (static_cast<double>(hi) - lo) / 2; }

class Normalize : public EffectTest, public ::testing::WithParamInterface<NormalizeCase> {};

// Checks every frame against the expected formula inside the selected range and channels, and
// against the input everywhere else.
TEST_P(Normalize, ScalesByTheMeasuredPeaks) {
  const NormalizeCase& k = GetParam();
  TestDocument t;
  Load(t, 2, k.frames, k.signal);
  const auto before = t.Samples();
  t.doc.SetChannelMask(k.mask);
  ApplyWith(t, k.params);

  ASSERT_TRUE(NormalizeCommand(t.doc, k.selection, k.start, k.end));
  EXPECT_EQ(t.host.LastCaption(), "Normalizing Audio File...");
  EXPECT_EQ(t.doc.UndoCount(), 1);
  ASSERT_EQ(t.doc.Length(), k.frames);
  const auto after = t.Samples();
  const int64_t first = k.selection ? k.start : 0;
  const int64_t last = k.selection ? k.end : k.frames - 1;
  // Stops the scan after five bad samples, so a wrong gain does not flood the log.
  int wrong = 0;
  for (int64_t f = 0; f < k.frames && wrong < 5; ++f) {
    for (int c = 0; c < 2; ++c) {
      const size_t i = static_cast<size_t>(f) * 2 + c;
      const bool touched = f >= first && f <= last && (k.mask >> c & 1);
      // For example, a 0.5 sample under a linked gain of 2.0 must read 1.0.
      const float want =
          touched ? static_cast<float>((before[i] + k.dc[c]) * k.gain[c]) : before[i];
      // 2e-6 allows only the rounding of one float multiply-add near full scale.
      if (std::fabs(after[i] - want) > 2e-6f) {
        ADD_FAILURE() << "frame " << f << " channel " << c << ": " << after[i] << " instead of "
                      << want;
        ++wrong;
      }
    }
  }
}

// The left channel is always positive and the right always negative, so both are off centre. The
// left spans 0.1 and the right spans 0.2.
const float kHiL = 0.15f, kLoL = 0.05f, kHiR = -0.1f, kLoR = -0.3f;

// Linked gain follows the louder channel: peaks 0.5 and 0.25 at 100% give 2 for both, and at 95%
// give 1.9. Independent gains give 2 and 4. DcRemovalLinked centres each channel first; the right
// half-span of 0.1 then sets 0.5 / 0.1 = 5 for both. A 1.8/1.2 square centres on 1.5 with a
// half-span of 0.3, giving about 3.33. Masked channel 0's peak of 0.8 does not hold channel 1's
// gain below 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, Normalize,
    ::testing::Values(
        NormalizeCase{"LinkedGainFollowsTheLoudestChannel",
                      20000,
                      Pair(Saw(0.5f), Saw(0.25f)),
                      {{"percent", "100"}},
                      3,
                      false,
                      0,
                      0,
                      {0, 0},
                      {2.0, 2.0}},
        NormalizeCase{"IndependentGains",
                      20000,
                      Pair(Saw(0.5f), Saw(0.25f)),
                      {{"percent", "100"}, {"independent", "1"}},
                      3,
                      false,
                      0,
                      0,
                      {0, 0},
                      {2.0, 4.0}},
        NormalizeCase{"DefaultTargetIs95Percent",
                      20000,
                      Pair(Saw(0.5f), Saw(0.25f)),
                      {},
                      3,
                      false,
                      0,
                      0,
                      {0, 0},
                      {1.9, 1.9}},
        // A million frames: a single-precision running sum misses the offset by far more than
        // the tolerance here.
        NormalizeCase{"DcRemovalCentresEachChannel",
                      1000000,
                      Pair(Square(kHiL, kLoL), Square(kHiR, kLoR)),
                      {{"percent", "100"}, {"dc", "1"}, {"independent", "1"}},
                      3,
                      false,
                      0,
                      0,
                      {-Mean(kHiL, kLoL), -Mean(kHiR, kLoR)},
                      {1 / HalfSpan(kHiL, kLoL), 1 / HalfSpan(kHiR, kLoR)}},
        NormalizeCase{"DcRemovalLinked",
                      1000,
                      Pair(Square(kHiL, kLoL), Square(kHiR, kLoR)),
                      {{"percent", "50"}, {"dc", "1"}},
                      3,
                      false,
                      0,
                      0,
                      {-Mean(kHiL, kLoL), -Mean(kHiR, kLoR)},
                      {0.5 / HalfSpan(kHiR, kLoR), 0.5 / HalfSpan(kHiR, kLoR)}},
        // Samples beyond full scale on one side only still give the true extremes.
        NormalizeCase{"DcRemovalBeyondFullScale",
                      1000,
                      Pair(Square(1.8f, 1.2f), Saw(0)),
                      {{"percent", "100"}, {"dc", "1"}},
                      3,
                      false,
                      0,
                      0,
                      {-Mean(1.8f, 1.2f), 0},
                      {1 / HalfSpan(1.8f, 1.2f), 1 / HalfSpan(1.8f, 1.2f)}},
        // The unselected channel arrives as silence and does not lower the linked gain.
        NormalizeCase{"OnlyChannel1",
                      20000,
                      Pair(Saw(0.8f), Saw(0.25f)),
                      {{"percent", "100"}},
                      2,
                      false,
                      0,
                      0,
                      {0, 0},
                      {1, 4.0}},
        // The loud audio outside the selection is not measured.
        NormalizeCase{"SelectionOnly",
                      20000,
                      [](int64_t f, int c) {
                        // Inside 5000..14999 the peak is 0.25, outside it 0.9. The expected gain
                        // of 4 shows that only the selection was measured.
                        return (f >= 5000 && f < 15000 ? Saw(0.25f) : Saw(0.9f))(f, c);
                      },
                      {{"percent", "100"}},
                      3,
                      true,
                      5000,
                      14999,
                      {0, 0},
                      {4.0, 4.0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
