// Fades, the biquad filter and the graphic equalizer through the document, against references
// computed here: the curves' textbook shapes, and each filter's response measured from its
// impulse response rather than taken from the filter design.
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

#include "effects/effectcommands.h"
#include "fixture.h"

namespace {

// The π used in every expected curve and in the DFT below.
constexpr double kPi = std::numbers::pi;

// ---- Fades

struct CurveCase {
  // The value written into the "curve" setting. It equals the entry's position in kCurves.
  int curve;
  const char* name;
  // Gain at a position t in [0, 1] of a fade in. A fade out reads it at 1 - t.
  std::function<double(double)> gain;  // the shape its name describes; null: only monotone
};
void PrintTo(const CurveCase& k, std::ostream* os) { *os << k.name; }

const CurveCase kCurves[] = {
    {0, "Linear", [](double t) { return t; }},
    {1, "QuarterSine", [](double t) { return std::sin(kPi / 2 * t); }},
    {2, "ExponentialSine", nullptr},
    {3, "HalfSine", [](double t) { return (1 - std::cos(kPi * t)) / 2; }},
    {4, "Logarithmic", nullptr},
    {5, "InvertedParabola", [](double t) { return 1 - (1 - t) * (1 - t); }},
    {6, "Quadratic", [](double t) { return t * t; }},
    {7, "Cubic", [](double t) { return t * t * t; }},
    {8, "SquareRoot", [](double t) { return std::sqrt(t); }},
    {9, "CubicRoot", [](double t) { return std::cbrt(t); }},
    {10, "Parabola", [](double t) { return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t); }},
    {11, "Exponential", nullptr},
    {12, "InvertedQuarterSine", [](double t) { return 1 - std::cos(kPi / 2 * t); }},
    {13, "InvertedHalfSine", nullptr},
    {14, "DoubleExponentialSeat", nullptr},
    {15, "DoubleExponentialSigmoid", nullptr},
};

class Curves : public EffectTest, public ::testing::WithParamInterface<CurveCase> {};

// A constant 0.5 over 10000 frames (not a whole number of blocks): the output divided by 0.5 is
// the gain at each position, in and out, and across the block boundary.
TEST_P(Curves, FadeInAndOutFollowTheNamedShape) {
  const CurveCase& k = GetParam();
  const int64_t n = 10000;
  for (bool fadeIn : {true, false}) {
    SCOPED_TRACE(fadeIn ? "fade in" : "fade out");
    TestDocument t;
    // A constant 0.5, so the output divided by 0.5 is the gain at each frame.
    Load(t, 2, n, [](int64_t, int) { return 0.5f; });
    ApplyWith(t, {{"curve", std::to_string(k.curve)}});
    // Chooses between the two commands for this pass of the loop and runs it on the whole
    // document.
    ASSERT_TRUE((fadeIn ? FadeInCommand : FadeOutCommand)(t.doc, false, 0, 0));
    const auto out = t.Samples();
    double previous = fadeIn ? -1 : 2;
    for (int64_t f = 0; f < n; ++f) {
      const double g = out[f * 2] / 0.5;
      // Both channels must get the same gain at every frame.
      ASSERT_EQ(out[f * 2], out[f * 2 + 1]);
      // Rising through a fade in, falling through a fade out, never a step back.
      ASSERT_TRUE(fadeIn ? g >= previous - 1e-6 : g <= previous + 1e-6) << f;
      previous = g;
      // For a fade in, frame f sits at f/n. A fade out uses (n - f)/n, so it starts at 1. For
      // example, at f = 2500 a linear fade in gives gain 0.25 (output 0.125), and a linear fade
      // out gives 0.75.
      const double t01 = fadeIn ? double(f) / n : double(n - f) / n;
      if (k.gain) {
        // Only curves with a written formula are compared; the others are checked just for
        // monotony.
        ASSERT_NEAR(g, k.gain(t01), 1e-5) << "frame " << f;
      }
    }
    // Silent where a fade in starts, full level where a fade out starts.
    EXPECT_EQ(out[0], fadeIn ? 0.0f : 0.5f);
  }
}

INSTANTIATE_TEST_SUITE_P(All, Curves, ::testing::ValuesIn(kCurves),
                         [](const auto& info) { return std::string(info.param.name); });

// A fade in and then a fade out over the same selection must multiply their gains. Frames outside
// the selection must keep 0.8 exactly.
TEST_F(EffectTest, FadeInThenOutOfASelectionMultipliesBothAndLeavesTheRestAlone) {
  TestDocument t;
  Load(t, 1, 20000, [](int64_t, int) { return 0.8f; });
  const int64_t first = 3000, last = 12999, n = last - first + 1;  // 10000 frames
  // The curve can also be named rather than numbered.
  ApplyWith(t, {{"curve", "linear"}});
  ASSERT_TRUE(FadeInCommand(t.doc, true, first, last));
  ApplyWith(t, {{"curve", "half-of-sine-wave"}});
  ASSERT_TRUE(FadeOutCommand(t.doc, true, first, last));
  EXPECT_EQ(t.doc.UndoCount(), 2);
  const auto out = t.Samples();
  for (int64_t f = 0; f < 20000; ++f) {
    if (f < first || f > last) {
      ASSERT_EQ(out[f], 0.8f) << f;
      continue;
    }
    const double k = f - first;
    // Linear fade in times half-sine fade out. At k = 5000 this gives 0.8 × 0.5 × (1 - cos(π/2))/2
    // = 0.2.
    const double expected = 0.8 * (k / n) * (1 - std::cos(kPi * (n - k) / n)) / 2;
    ASSERT_NEAR(out[f], expected, 1e-5) << f;
  }
}

// A width of 338 yields 300 points and 38 yields none. Direction 1 draws a fade in and -1 its
// mirror. The third argument picks the curve; at 1 the midpoint equals QuarterSine's sin(π/4).
TEST(FadePlot, ShowsTheCurveThatIsAppliedAndMirrorsForAFadeOut) {
  const auto in = FadePlotCurve(338, 1, 1);
  const auto out = FadePlotCurve(338, -1, 1);
  ASSERT_EQ(in.size(), 300u);
  ASSERT_EQ(out.size(), 300u);
  EXPECT_NEAR(in[150], std::sin(kPi / 2 * 0.5), 1e-6);
  // out[i] equals in[300 - i]; the loop starts at 1 so the index stays inside in.
  for (size_t i = 1; i < in.size(); ++i) EXPECT_NEAR(out[i], in[in.size() - i], 1e-6) << i;
  EXPECT_TRUE(FadePlotCurve(38, 1, 0).empty());
}

// ---- Filters: the response measured from the impulse response

// |DFT| of x at `hz`, in dB.
double MeasuredDb(const std::vector<float>& x, int channels, double hz, int rate) {
  // A single DFT bin of channel 0 at any frequency, not just a bin of an FFT grid.
  std::complex<double> sum = 0;
  // The phase step per frame, e^(-2πi·hz/rate). w is multiplied by it once per frame.
  const std::complex<double> step = std::polar(1.0, -2 * kPi * hz / rate);
  std::complex<double> w = 1;
  for (size_t i = 0; i < x.size() / channels; ++i, w *= step) sum += double(x[i * channels]) * w;
  // For an impulse response this is the gain at hz. An untouched unit impulse gives |sum| = 1, or
  // 0 dB.
  return 20 * std::log10(std::abs(sum));
}

struct FilterCase {
  const char* name;
  int type;
  double fc, q, gain;
};
void PrintTo(const FilterCase& k, std::ostream* os) { *os << k.name; }

class Filters : public EffectTest, public ::testing::WithParamInterface<FilterCase> {};

// Sends a unit impulse through the filter and compares its measured spectrum with FilterResponseDb
// at a range of frequencies, including the centre frequency itself.
TEST_P(Filters, MeasuredResponseMatchesThePlottedOne) {
  const FilterCase& k = GetParam();
  const int rate = 44100;
  TestDocument t;
  // 32768 frames give the impulse response time to die away before the end. A cut-off tail would
  // skew the DFT.
  Load(t, 1, 32768, [](int64_t f, int) { return f == 0 ? 1.0f : 0.0f; }, rate);
  char q[16];
  // One decimal is enough for every case's q.
  std::snprintf(q, sizeof q, "%.1f", k.q);
  // The type goes in by name, and frequency and gain as whole numbers, which all the cases use.
  ApplyWith(t, {{"type", TFilterRequest::TypeNames()[k.type]},
                {"frequency", std::to_string(static_cast<int>(k.fc))},
                {"q", q},
                {"gain", std::to_string(static_cast<int>(k.gain))}});
  ASSERT_TRUE(FilterCommand(t.doc, false, 0, 0));
  const auto response = t.Samples();
  for (double hz : {50.0, 300.0, 1000.0, k.fc, 2500.0, 5000.0, 12000.0, 20000.0}) {
    const double expected = FilterResponseDb(k.type, rate, k.fc, k.q, k.gain, hz);
    if (expected < -60) continue;  // below what float audio shows reliably
    // Within half a decibel of the designed curve.
    EXPECT_NEAR(MeasuredDb(response, 1, hz, rate), expected, 0.5) << hz << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(All, Filters,
                         ::testing::Values(FilterCase{"LowPass", 0, 2000, 0.7, 0},
                                           FilterCase{"HighPass", 1, 1000, 2.0, 0},
                                           FilterCase{"BandPass", 2, 3000, 1.5, 0},
                                           FilterCase{"BandStop", 3, 1500, 0.7, 0},
                                           FilterCase{"PeakBoost", 4, 1000, 1.0, 9},
                                           FilterCase{"PeakCut", 4, 3000, 3.0, -12},
                                           FilterCase{"LowShelfBoost", 5, 500, 0.7, 6},
                                           FilterCase{"LowShelfCut", 5, 800, 0.7, -10},
                                           FilterCase{"HighShelfBoost", 6, 4000, 0.7, 8},
                                           FilterCase{"HighShelfCut", 6, 2000, 0.7, -15}),
                         [](const auto& info) { return std::string(info.param.name); });

// A peak filter with 0 dB gain plots 512 zero levels on a ±10 dB scale.
TEST(FilterPlot, AFlatPeakIsAZeroLineOnATenDecibelScale) {
  const TBiquadPlot flat = BiquadPlot(4, 44100, 1000, 0.7, 0);
  ASSERT_EQ(flat.levels.size(), 512u);
  for (double level : flat.levels) EXPECT_NEAR(level, 0.0, 1e-9);
  EXPECT_EQ(flat.top, 10);
  EXPECT_EQ(flat.bottom, -10);
  // A low pass's scale reaches -100 dB; its last point is half the rate.
  const TBiquadPlot low = BiquadPlot(0, 48000, 3000, 0.7, 0);
  EXPECT_EQ(low.bottom, -100);
  EXPECT_DOUBLE_EQ(low.Frequency(511, 48000), 24000);
  // Point 64 lies at the frequency the plot reports for it, and matches FilterResponseDb there.
  EXPECT_NEAR(low.levels[64], FilterResponseDb(0, 48000, 3000, 0.7, 0, low.Frequency(64, 48000)),
              1e-9);
}

// The frequency control's top is rate/2 - 1: 11024 at 22050 Hz and 95999 at 192000 Hz.
TEST_F(EffectTest, TheFrequencyReachesHalfTheRateMinusOne) {
  // Below the table's 48000 as well as far above it: the document's rate decides.
  for (const uint32_t rate : {22050u, 192000u}) {
    const int highest = static_cast<int>(rate / 2) - 1;
    TestDocument t;
    Load(t, 1, 4000, Saw(0.5f), rate);
    t.host.onDialog = [highest](TDialogRequest& request) {
      auto& filter = dynamic_cast<TFilterRequest&>(request);
      EXPECT_EQ(filter.Maximum(TFilterRequest::kFrequency), highest);
      // A position beyond the top is clamped to it.
      filter.SetPosition(TFilterRequest::kFrequency, highest + 5000);
      EXPECT_EQ(filter.Position(TFilterRequest::kFrequency), highest);
      // One above the top is refused as a setting, while the top itself is accepted.
      EXPECT_THROW(filter.ApplyParams({{"frequency", std::to_string(highest + 1)}}), EParamError);
      filter.ApplyParams({{"frequency", std::to_string(highest)}});
      // Moves back to 3000 so the run filters at a frequency valid for both rates.
      filter.SetPosition(TFilterRequest::kFrequency, 3000);
      return true;
    };
    EXPECT_TRUE(FilterCommand(t.doc, false, 0, 0)) << rate;
  }
}

// ---- Graphic equalizer

TEST_F(EffectTest, EqualizerRaisesOneBandAndLeavesDistantOnesFlat) {
  const int rate = 44100;
  TestDocument t;
  // 65536 frames of a unit impulse, so the equalizer's response has room to decay.
  Load(t, 2, 65536, [](int64_t f, int) { return f == 0 ? 1.0f : 0.0f; }, rate);
  ApplyWith(t, {{"band18", "6"}});  // "1.0K"
  ASSERT_TRUE(EqualizerCommand(t.doc, false, 0, 0));
  const auto response = t.Samples();
  EXPECT_NEAR(MeasuredDb(response, 2, audiodsp::EQBandCentre(18), rate), 6.0, 0.5);
  for (double hz : {100.0, 10000.0}) EXPECT_NEAR(MeasuredDb(response, 2, hz, rate), 0.0, 0.5) << hz;
}

TEST_F(EffectTest, EqualizerBandsTakeAllThirtyOneValuesOrNone) {
  TEQRequest& eq = EQSettings();
  std::string values;
  // Values k % 13 - 6 range from -6 to 6. For example, band 1 gets -5 and band 13 gets -6.
  for (int k = 1; k <= 31; ++k) values += (k > 1 ? "," : "") + std::to_string(k % 13 - 6);
  eq.ApplyParams({{"bands", values}});
  for (int k = 1; k <= 31; ++k) EXPECT_DOUBLE_EQ(eq.Value(k - 1), k % 13 - 6) << k;
  // A bar position is minus ten times the value. Band 1's -5 dB gives position 50.
  EXPECT_EQ(eq.Position(0), -(1 % 13 - 6) * 10);  // the top of a bar is +12 dB
  EXPECT_THROW(eq.ApplyParams({{"bands", "1,2,3"}}), EParamError);
  EXPECT_THROW(eq.ApplyParams({{"bands", values + ",0"}}), EParamError);
  // A list and a single band together are refused.
  EXPECT_THROW(eq.ApplyParams({{"bands", values}, {"band3", "1"}}), EParamError);
  // After the three refusals the third band still holds -3, so a refused set changes nothing.
  EXPECT_DOUBLE_EQ(eq.Value(2), 3 % 13 - 6);
  eq.Reset();
  // Reset puts every bar back at position 0.
  for (int k = 0; k < 31; ++k) EXPECT_EQ(eq.Position(k), 0);
}

}  // namespace
