// Gate, limiter, compressor, loudness, declicker and smoothing through the document, judged by
// what a listener or an independent meter would observe.
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>
#include <regex>

#include "effects/effectcommands.h"
#include "fixture.h"

namespace {

constexpr double kPi = std::numbers::pi;

double Db(double x) { return 20 * std::log10(x); }

// Peak and RMS of channel c over frames [from, to).
double PeakOf(const std::vector<float>& x, int channels, int c, int64_t from, int64_t to) {
  double peak = 0;
  for (int64_t f = from; f < to; ++f) peak = std::max<double>(peak, std::fabs(x[f * channels + c]));
  return peak;
}
double RmsOf(const std::vector<float>& x, int channels, int c, int64_t from, int64_t to) {
  double sum = 0;
  for (int64_t f = from; f < to; ++f) sum += double(x[f * channels + c]) * x[f * channels + c];
  return std::sqrt(sum / (to - from));
}

// A 1 kHz sine whose amplitude is `loud` in the middle second of three and `quiet` around it.
SampleFn Sections(float quiet, float loud) {
  return [quiet, loud](int64_t f, int) {
    const float a = f >= 44100 && f < 88200 ? loud : quiet;
    return a * static_cast<float>(std::sin(2 * kPi * 1000 * f / 44100.0));
  };
}

TEST_F(EffectTest, GateClosesBelowItsThresholdAndOpensAbove) {
  TestDocument t;
  Load(t, 1, 132300, Sections(0.01f, 0.5f));  // -40 dB and -6 dB peaks
  const auto before = t.Samples();
  ApplyWith(t, {{"threshold", "-30"}, {"attack", "1"}, {"release", "20"}});
  ASSERT_TRUE(NoiseGateCommand(t.doc, false, 0, 0));
  const auto after = t.Samples();
  // Away from the edges: the quiet parts are gated down, the loud one passes as it was.
  EXPECT_LT(RmsOf(after, 1, 0, 11025, 33075), RmsOf(before, 1, 0, 11025, 33075) / 100);
  EXPECT_LT(RmsOf(after, 1, 0, 99225, 121275), RmsOf(before, 1, 0, 99225, 121275) / 100);
  EXPECT_NEAR(Db(RmsOf(after, 1, 0, 55125, 77175) / RmsOf(before, 1, 0, 55125, 77175)), 0, 0.1);
}

TEST_F(EffectTest, LimiterOutputNeverExceedsItsCeilingOnAHotSignal) {
  TestDocument t;
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0.0f, 0.6f);  // peaks far beyond full scale
  std::vector<float> values(2 * 100000);
  for (float& v : values) v = noise(random);
  Load(t, 2, 100000, [&](int64_t f, int c) { return values[f * 2 + c]; });
  ApplyWith(t, {{"ceiling", "-1"}, {"threshold", "-6"}, {"release", "10"}});
  ASSERT_TRUE(LimiterCommand(t.doc, false, 0, 0));
  const auto after = t.Samples();
  const double ceiling = std::pow(10.0, -1 / 20.0);
  for (size_t i = 0; i < after.size(); ++i) ASSERT_LE(std::fabs(after[i]), ceiling + 1e-6) << i;
  EXPECT_GT(PeakOf(after, 2, 0, 0, 100000), ceiling * 0.99);  // and it does reach it
}

TEST_F(EffectTest, CompressorReducesALoudSectionByTheRatioAboveTheThreshold) {
  for (const char* lookahead : {"0", "1"}) {
    SCOPED_TRACE(std::string("lookahead=") + lookahead);
    TestDocument t;
    Load(t, 1, 132300, Sections(0.02f, 0.5f));  // -34 dB and -6 dB peaks
    const auto before = t.Samples();
    ApplyWith(t, {{"threshold", "-20"}, {"ratio", "4"}, {"attack", "1"}, {"release", "100"},
                  {"lookahead", lookahead}});
    ASSERT_TRUE(CompressorCommand(t.doc, false, 0, 0));
    const auto after = t.Samples();
    ASSERT_EQ(after.size(), before.size());
    // -6 dB is 14 dB above the threshold; a ratio of 4 leaves 3.5 of them: -16.5 dB.
    EXPECT_NEAR(Db(PeakOf(after, 1, 0, 55125, 77175)), -16.5, 1.0);
    // Below the threshold the level stays, once the release has let go.
    EXPECT_NEAR(Db(PeakOf(after, 1, 0, 110250, 132300)), Db(0.02), 0.2);
    // The output lines up with the input (the look-ahead delay is taken back out): the loud
    // section starts at frame 44100 in the output too, not 5 ms later.
    EXPECT_LE(PeakOf(after, 1, 0, 43900, 44100), 0.021);
    EXPECT_GT(PeakOf(after, 1, 0, 44100, 44200), 0.1);
  }
}

// ---- Loudness against ffmpeg's EBU R128 meter

// A music-like stereo signal: chords of a few partials under a beat-shaped envelope, over noise.
SampleFn Music() {
  return [](int64_t f, int c) {
    const double t = f / 44100.0;
    const double beat = 0.55 + 0.45 * std::exp(-6 * std::fmod(t, 0.5));
    double x = 0;
    for (double hz : {110.0, 220.0, 277.2, 329.6, 440.0, 1760.0}) x += std::sin(2 * kPi * hz * t + c);
    const double hiss = std::sin(f * 12.9898 + c * 78.233) * 43758.5453;
    return static_cast<float>(0.05 * beat * x + 0.01 * (hiss - std::floor(hiss) - 0.5));
  };
}

// The integrated loudness ffmpeg's ebur128 filter reports for a file.
double FfmpegLufs(const std::string& path) {
  const std::string command =
      "ffmpeg -nostdin -hide_banner -nostats -i '" + path + "' -af ebur128 -f null - 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
  std::smatch m;
  const std::regex summary(R"(Integrated loudness:\s*I:\s*(-?[0-9.]+) LUFS)");
  if (!std::regex_search(output, m, summary)) return NAN;
  return std::stod(m[1]);
}

TEST_F(EffectTest, LoudnessReachesTheTargetOnAnIndependentMeter) {
  for (const char* target : {"-16", "-23"}) {
    SCOPED_TRACE(target);
    TestDocument t;
    Load(t, 2, 44100 * 8, Music());
    ApplyWith(t, {{"target", target}});
    ASSERT_TRUE(LoudnessCommand(t.doc, false, 0, 0));
    const std::string path = Path(std::string("loud") + target + ".wav");
    t.host.onDialog = [](TDialogRequest& request) {
      request.ApplyParams({{"codec", "float"}});
      return true;
    };
    t.doc.SaveAs(path);
    ASSERT_TRUE(t.doc.Saved());
    EXPECT_NEAR(FfmpegLufs(path), std::stod(target), 0.1);
  }
}

TEST_F(EffectTest, LoudnessRefusesARangeBelowTheMeasurementsGate) {
  TestDocument t;
  Load(t, 1, 44100, [](int64_t f, int) { return f % 2 ? 1e-5f : -1e-5f; });  // about -100 LUFS
  const auto before = t.Samples();
  ASSERT_FALSE(LoudnessCommand(t.doc, false, 0, 0));
  ASSERT_EQ(t.exceptions.size(), 1u);
  EXPECT_NE(t.exceptions[0].find("cannot be measured"), std::string::npos);
  EXPECT_EQ(t.doc.UndoCount(), 0);
  EXPECT_EQ(t.Samples(), before);
  EXPECT_TRUE(t.doc.Ready());
}

// ---- Declicker

TEST_F(EffectTest, DeclickerRemovesInsertedClicksAndLeavesTheRestAsItWas) {
  const int64_t n = 44100 * 2;
  auto clean = [](int64_t f, int c) {
    const double t = f / 44100.0;
    return static_cast<float>(0.3 * std::sin(2 * kPi * 220 * t + c) +
                              0.1 * std::sin(2 * kPi * 1375 * t));
  };
  const std::vector<int64_t> clicks = {5000, 17321, 30000, 51234, 70001};
  auto clicked = [&](int64_t f, int c) {
    for (int64_t at : clicks)
      if (f >= at && f < at + 3) return clean(f, c) + (f - at == 1 ? -0.6f : 0.7f);
    return clean(f, c);
  };
  TestDocument t;
  Load(t, 2, n, clicked);
  ASSERT_TRUE(DeclickerCommand(t.doc, false, 0, 0));
  ASSERT_EQ(t.doc.Length(), n);
  const auto after = t.Samples();
  for (int64_t at : clicks)
    for (int64_t f = at - 2; f < at + 5; ++f)
      for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(after[f * 2 + c], clean(f, c), 0.05) << "click at " << at << ", frame " << f;
  int64_t touched = 0;
  for (int64_t f = 0; f < n; ++f) {
    bool near = false;
    for (int64_t at : clicks) near = near || (f > at - 64 && f < at + 64);
    for (int c = 0; c < 2 && !near; ++c) touched += after[f * 2 + c] != clicked(f, c);
  }
  EXPECT_EQ(touched, 0);
}

// ---- Smoothing

TEST_F(EffectTest, SmoothingIsAMovingAverageStartingFromSilenceAtTheRangeStart) {
  TestDocument t;
  Load(t, 2, 12000, Noise());
  const auto before = t.Samples();
  ApplyWith(t, {{"length", "5"}});
  ASSERT_TRUE(SmoothCommand(t.doc, true, 1000, 10999));
  const auto after = t.Samples();
  for (int64_t f = 0; f < 12000; ++f) {
    for (int c = 0; c < 2; ++c) {
      double expected = before[f * 2 + c];
      if (f >= 1000 && f <= 10999) {
        expected = 0;
        for (int64_t k = std::max<int64_t>(f - 4, 1000); k <= f; ++k) expected += before[k * 2 + c];
        expected /= 5;
      }
      ASSERT_NEAR(after[f * 2 + c], expected, 1e-6) << "frame " << f << " channel " << c;
    }
  }
}

TEST_F(EffectTest, SmoothingOfLengthTwoHalvesTheFirstSample) {
  TestDocument t;
  Load(t, 1, 4, [](int64_t f, int) { return f % 2 ? 0.0f : 1.0f; });
  ApplyWith(t, {{"length", "2"}});
  ASSERT_TRUE(SmoothCommand(t.doc, false, 0, 0));
  EXPECT_EQ(t.Samples(), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
}

}  // namespace
