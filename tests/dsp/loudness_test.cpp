#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "dsp/audiodsp.h"
#include "signals.h"

namespace {

// Power gain of the K-weighting filter at f Hz, from the 48 kHz coefficients of ITU-R BS.1770
// (a high-frequency shelf followed by a high-pass).
double KWeightingPower(double f) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * dsptest::kPi * f / 48000.0);
  auto section = [&](double b0, double b1, double b2, double a1, double a2) {
    return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
  };
  const auto h = section(1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                         0.73248077421585) *
                 section(1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621);
  return std::norm(h);
}

double Measure(const std::vector<float>& x, int channels) {
  audiodsp::Handle<ebur128_state> st(ebur128_init(channels, 48000, 5));
  EXPECT_NE(st, nullptr);
  const size_t frames = x.size() / channels;
  for (size_t done = 0; done < frames; done += 4096) {
    const size_t n = std::min<size_t>(4096, frames - done);
    EXPECT_EQ(ebur128_add_frames_float(st.get(), x.data() + done * channels, n), EBUR128_SUCCESS);
  }
  double lufs = 0.0;
  EXPECT_EQ(ebur128_loudness_global(st.get(), &lufs), EBUR128_SUCCESS);
  return lufs;
}

TEST(Loudness, ToneAtMinus20dBFSMeasuresItsKWeightedPower) {
  // L = -0.691 + 10·log10(Σ channels of the K-weighted mean square); a sine of peak A has a mean
  // square of A²/2. For 1 kHz at A = 0.1 in one channel that is about -23.0 LUFS; the second
  // channel adds 3 dB.
  const double a = 0.1;
  const double mono = -0.691 + 10.0 * std::log10(KWeightingPower(1000.0) * a * a / 2.0);
  EXPECT_NEAR(mono, -23.0, 0.05);
  EXPECT_NEAR(Measure(dsptest::Sine(1000, 48000, 48000 * 10, a), 1), mono, 0.05);
  EXPECT_NEAR(Measure(dsptest::Sine(1000, 48000, 48000 * 10, a, 2), 2), mono + 3.0103, 0.05);
}

TEST(Loudness, SilenceIsGatedOut) {
  // Five seconds of the tone and five of digital silence: the absolute gate drops the silent
  // blocks, so the integrated loudness is the tone's (ungated it would be 3 dB lower), give or
  // take the few 400 ms blocks that straddle the end of the tone.
  auto x = dsptest::Sine(1000, 48000, 48000 * 10, 0.1);
  std::fill(x.begin() + 48000 * 5, x.end(), 0.0f);
  const double tone = Measure(dsptest::Sine(1000, 48000, 48000 * 5, 0.1), 1);
  EXPECT_NEAR(Measure(x, 1), tone, 0.2);
}

}  // namespace
