// The spectrum: window tables against their textbook definitions, a bin-centred sine in every
// window, the normalisation, separate channels, and the analysis as a document operation.
#include <cmath>
#include <numbers>

#include "analysis/freqwindow.h"
#include "engine/document.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Σ (-1)^k a_k cos(2πkn/M): the generalised cosine windows, written out independently.
double CosineSum(std::initializer_list<double> a, double n, double m) {
  double v = 0, sign = 1;
  int k = 0;
  for (double ak : a) {
    // Terms alternate in sign starting with plus, so the coefficients are listed positive; at n =
    // 0 the Hamming pair gives 0.53836 − 0.46164 = 0.07672, the window's end value.
    v += sign * ak * std::cos(2 * kPi * k++ * n / m);
    sign = -sign;
  }
  return v;
}

// One row per window: type is the index given to TSpectrum::Window and Setup, name must equal
// WindowNames() at that index, and w is the reference formula of sample n with m = size − 1.
struct WindowCase {
  int type;
  const char* name;
  double (*w)(double n, double m);
};
// Lets gtest print a case by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const WindowCase& k, std::ostream* os) { *os << k.name; }

// Ordered by type from 0 to 10; type 11 is refused by Setup further down.
const WindowCase kWindows[] = {
    {0, "Rectangular", [](double, double) { return 1.0; }},
    {1, "Hamming", [](double n, double m) { return CosineSum({0.53836, 0.46164}, n, m); }},
    {2, "Hanning", [](double n, double m) { return std::pow(std::sin(kPi * n / m), 2); }},
    {3, "Blackman", [](double n, double m) { return CosineSum({0.36111, 0.48819, 0.14128, 0.01168}, n, m); }},
    {4, "Bartlett", [](double n, double m) { return 1 - std::fabs(2 * n / m - 1); }},
    {5, "BartlettHann",
     [](double n, double m) { return 0.62 - 0.48 * std::fabs(n / m - 0.5) - 0.38 * std::cos(2 * kPi * n / m); }},
    {6, "BlackmanHarris",
     [](double n, double m) { return CosineSum({0.35875, 0.48829, 0.14128, 0.01168}, n, m); }},
    {7, "Cosine", [](double n, double m) { return std::sin(kPi * n / m); }},
    {8, "Flattop", [](double n, double m) { return CosineSum({1, 1.93, 1.29, 0.388, 0.032}, n, m); }},
    {9, "Gaussian",
     [](double n, double m) { return std::exp(-0.5 * std::pow((n - m / 2) / (0.3 * m / 2), 2)); }},
    {10, "Nuttall",
     [](double n, double m) { return CosineSum({0.355768, 0.487396, 0.144232, 0.012604}, n, m); }},
};

class Windows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Windows, MatchTheirDefinition) {
  const WindowCase& k = GetParam();
  EXPECT_EQ(TSpectrum::WindowNames()[k.type], k.name);
  for (int n : {32, 1024}) {
    const auto w = TSpectrum::Window(k.type, n);
    ASSERT_EQ(w.size(), static_cast<size_t>(n));
    // The reference uses m = n − 1, a symmetric window: for Hanning both w[0] and w[n−1] are
    // sin²(0) = sin²(π) = 0.
    for (int i = 0; i < n; ++i) ASSERT_NEAR(w[i], k.w(i, n - 1), 1e-6) << "n=" << n << " i=" << i;
  }
}

// A full-scale sine at exactly the frequency of bin 23 reads 0 dB there in every window: the
// normalisation divides by the window sum.
TEST_P(Windows, ABinCentredSinePeaksInItsBinAtFullScale) {
  TSpectrum spectrum;
  // Size 1024 and one channel; the sine below makes exactly 23 cycles per 1024 samples, so every
  // block holds whole cycles.
  spectrum.Setup(1024, 1, 44100, GetParam().type);
  std::vector<float> x(1024 * 8);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(2 * kPi * 23 * i / 1024.0));
  // 8192 samples arrive as 1000 then 7192, so blocks must be assembled across Feed calls; 8192 /
  // 1024 gives the 8 blocks counted below.
  spectrum.Feed(x.data(), 1000);  // in uneven pieces
  spectrum.Feed(x.data() + 1000, static_cast<int64_t>(x.size()) - 1000);
  spectrum.Finish();
  ASSERT_TRUE(spectrum.Ready());
  EXPECT_EQ(spectrum.Blocks(), 8);
  int loudest = 0;
  // LevelDb grows as the level falls (a half-scale sine reads 6.02 below), so the loudest bin is
  // the one with the smallest value.
  for (int k = 1; k < spectrum.Bins(); ++k)
    if (spectrum.LevelDb(0, k) < spectrum.LevelDb(0, loudest)) loudest = k;
  EXPECT_EQ(loudest, 23);
  EXPECT_NEAR(spectrum.LevelDb(0, 23), 0.0, GetParam().type == 0 ? 1e-4 : 0.05);
}

// The generator names each instance by its window, for example
// All/Windows.MatchTheirDefinition/Hanning.
INSTANTIATE_TEST_SUITE_P(All, Windows, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Spectrum, EachChannelHasItsOwnCurve) {
  TSpectrum spectrum;
  spectrum.Setup(256, 2, 48000, 0);
  // Channel 0 the sine, channel 1 the same sine upside down: a sum would read nothing.
  std::vector<float> x(2 * 256 * 4);
  // Interleaved frames: even indices are channel 0, odd indices channel 1, 1024 frames in all.
  for (size_t i = 0; i < x.size() / 2; ++i) {
    x[2 * i] = 0.5f * static_cast<float>(std::sin(2 * kPi * 10 * i / 256.0));
    x[2 * i + 1] = -x[2 * i];
  }
  spectrum.Feed(x.data(), 256 * 4);
  spectrum.Finish();
  // A 0.5 sine is 20·log10(2) ≈ 6.02 dB below full scale, and the inverted copy reads the same.
  for (int c = 0; c < 2; ++c) EXPECT_NEAR(spectrum.LevelDb(c, 10), 6.02, 0.01) << c;
  // Bin frequency is k·rate/size: 10·48000/256 = 1875 Hz.
  EXPECT_DOUBLE_EQ(spectrum.BinFrequency(10), 1875.0);
}

TEST(Spectrum, AShortRangeIsOneZeroPaddedBlockAndSilenceSitsAtTheFloor) {
  TSpectrum spectrum;
  // Even before Setup the spectrum answers with the floor rather than failing.
  EXPECT_EQ(spectrum.LevelDb(0, 0), TSpectrum::kFloorDb);
  // Hanning at size 4096: 100 samples fill less than one block, and Finish still yields one block.
  spectrum.Setup(4096, 1, 44100, 2);
  std::vector<float> silence(100, 0.0f);
  spectrum.Feed(silence.data(), 100);
  spectrum.Finish();
  EXPECT_EQ(spectrum.Blocks(), 1);
  for (int k = 0; k < spectrum.Bins(); ++k) ASSERT_EQ(spectrum.LevelDb(0, k), TSpectrum::kFloorDb);
  // Drawn along the bottom of the plot.
  const auto points = spectrum.PlotPoints(0, 638, 300);
  // One point per bin, 4096 / 2 = 2048; for width 638 and height 300 they run from x 38 to 638
  // along row 299, the last row.
  ASSERT_EQ(points.size(), 2048u);
  EXPECT_EQ(points.front(), std::make_pair(38, 299));
  EXPECT_EQ(points.back(), std::make_pair(638, 299));
  // Size 1000 and window type 11, one past the last of kWindows, are both refused.
  EXPECT_THROW(spectrum.Setup(1000, 1, 44100, 2), std::invalid_argument);
  EXPECT_THROW(spectrum.Setup(1024, 1, 44100, 11), std::invalid_argument);
}

TEST(Spectrum, ReadOutGivesFrequencyAndLevelUnderTheMouse) {
  TSpectrum spectrum;
  spectrum.Setup(1024, 1, 44100, 0);
  std::vector<float> x(1024);
  // A 0.1 sine at 511 cycles per 1024 samples lands in bin 511, the last of 512; 20·log10(0.1) =
  // −20 dB.
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.1f * static_cast<float>(std::sin(2 * kPi * 511 * i / 1024.0));
  spectrum.Feed(x.data(), 1024);
  spectrum.Finish();
  const auto [f, db] = spectrum.ReadOut(0, 549, 549);  // the right edge: the last bin
  // The right edge reads half of 44100.
  EXPECT_EQ(f, 22050);
  EXPECT_NEAR(db, -20.0, 0.01);
  // At x 38, the plot's left edge, the read-out is frequency 0 and level 0.
  EXPECT_EQ(spectrum.ReadOut(0, 38, 549), std::make_pair(0, 0.0));
}

// ---- Through the document

class Analysis : public TempFolderTest {};

TEST_F(Analysis, RunsOverTheSelectionAndLeavesTheDocumentAlone) {
  TestDocument t;
  const std::string path = Path("tone.wav");
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 44100,
                 [](int64_t f, int c) { return c ? 0.0f : static_cast<float>(std::sin(2 * kPi * 23 * f / 1024.0)); });
  t.doc.LoadFile(path);
  ASSERT_TRUE(t.doc.Ready());
  // FrequencySettings() is assigned to, so it returns a lasting object; resetting it first keeps
  // settings from earlier code out of this run.
  FrequencySettings() = TFrequencyRequest{};
  FrequencySettings().ApplyParams({{"size", "1024"}, {"window", "rectangular"}});
  TSpectrum spectrum;
  bool drawn = false;
  // Frames 1024 to 5119 are 4096 frames, exactly four blocks of 1024; the callback must have run
  // by the time the command returns.
  ASSERT_TRUE(FrequencyAnalysisCommand(t.doc, spectrum, true, 1024, 1024 * 5 - 1, [&] { drawn = true; }));
  EXPECT_TRUE(drawn);
  EXPECT_EQ(t.host.LastCaption(), "Performing Frequency Analysis...");
  EXPECT_EQ(spectrum.Blocks(), 4);
  EXPECT_NEAR(spectrum.LevelDb(0, 23), 0.0, 1e-3);
  EXPECT_EQ(spectrum.LevelDb(1, 23), TSpectrum::kFloorDb);
  EXPECT_FALSE(t.doc.CanUndo());
  EXPECT_FALSE(t.doc.Modified());

  // Cancelled: not ready, and still nothing in the history.
  SteppingHost host;
  TScopedHost scope(host);
  // The progress callback asks for cancellation on its first report, so the whole-document run
  // stops early.
  host.onProgress = [&](int) { host.Cancel(); };
  EXPECT_FALSE(FrequencyAnalysisCommand(t.doc, spectrum, false, 0, 0));
  // spectrum held a result from the run above; after the cancel Ready() is false, so a cancelled
  // run leaves no stale curves standing.
  EXPECT_FALSE(spectrum.Ready());
  EXPECT_FALSE(t.doc.CanUndo());
  EXPECT_TRUE(t.doc.Ready());
}

}  // namespace
