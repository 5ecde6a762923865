/*
 * Checks a biquad filter against its analog prototypes. Each type and setting runs a stereo
 * impulse through the filter in blocks, then the measured magnitude (within 0.1 dB) and the
 * magnitude computed from the design alone (within 0.01 dB) must both match the pre-warped analog
 * transfer function at several multiples of the cut-off. Other tests check that a reset returns
 * the filter to rest without losing its coefficients. They also check that bad channel counts,
 * types and handles are refused, while degenerate settings still give finite output.
 */
#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "dsp/audiodsp.h"
#include "signals.h"

namespace {

using dsptest::ToDb;
using Complex = std::complex<double>;

// type is one of the audiodsp filter constants; fc is in Hz. For peak and shelf types the sign of
// gainDb chooses boost or cut.
struct FilterCase {
  int type;
  double fc, q, gainDb;
};

// The analog prototype of each type; the bilinear transform with the cut-off pre-warped maps
// frequency f to W = tan(πf/rate) / tan(π·fc/rate) on its axis.
Complex Analog(const FilterCase& f, double w) {
  const Complex s(0.0, w);
  // v is the linear size of the gain whatever its sign; +9 dB gives v ≈ 2.82. boostOrCut turns the
  // ratio over for cuts, so a -15 dB peak is the reciprocal of a +15 dB one.
  const double v = std::pow(10.0, std::abs(f.gainDb) / 20.0);
  const double r2 = std::sqrt(2.0), r2v = std::sqrt(2.0 * v);
  const Complex den = s * s + s / f.q + 1.0;
  auto boostOrCut = [&](Complex num, Complex flat) {
    return f.gainDb >= 0 ? num / flat : flat / num;
  };
  switch (f.type) {
    case audiodsp::kLowPass:
      return 1.0 / den;
    case audiodsp::kHighPass:
      return s * s / den;
    case audiodsp::kBandPass:
      return (s / f.q) / den;
    case audiodsp::kBandStop:
      return (s * s + 1.0) / den;
    case audiodsp::kPeak:
      return boostOrCut(s * s + v * s / f.q + 1.0, den);
    case audiodsp::kLowShelf:
      return boostOrCut(s * s + r2v * s + v, s * s + r2 * s + 1.0);
    default:
      // Reached by kHighShelf in the cases above and by any other type value.
      return boostOrCut(v * s * s + r2v * s + 1.0, s * s + r2 * s + 1.0);
  }
}

TEST(Biquad, MagnitudeFollowsTheAnalogPrototype) {
  const int rate = 44100;
  const FilterCase cases[] = {
      {audiodsp::kLowPass, 1000, 0.7071, 0},   {audiodsp::kLowPass, 15000, 5.0, 0},
      {audiodsp::kHighPass, 200, 0.5, 0},      {audiodsp::kHighPass, 3000, 2.0, 0},
      {audiodsp::kBandPass, 2500, 3.0, 0},     {audiodsp::kBandStop, 800, 1.5, 0},
      {audiodsp::kPeak, 1200, 4.0, 9},         {audiodsp::kPeak, 5000, 0.8, -15},
      {audiodsp::kLowShelf, 300, 0.7071, 6},   {audiodsp::kLowShelf, 2000, 0.7071, -12},
      {audiodsp::kHighShelf, 6000, 0.7071, 8}, {audiodsp::kHighShelf, 90, 0.7071, -20},
  };
  // 32768 frames; blocks of 1001 do not divide this, so the last block is 32768 - 32·1001 = 736
  // frames.
  const int frames = 1 << 15;
  for (const auto& f : cases) {
    SCOPED_TRACE(testing::Message()
                 << "type " << f.type << " fc " << f.fc << " Q " << f.q << " gain " << f.gainDb);
    // Stereo impulse responses, fed in odd-sized blocks: the right channel's impulse comes
    // later and inverted, so any sharing of state between channels or blocks would show.
    std::vector<float> buf(static_cast<size_t>(frames) * 2, 0.0f);
    buf[0] = 1.0f;
    // The right channel's impulse sits at frame 100 with -0.5, so if the filter treats channels
    // apart, right[n + 100] must equal -0.5·left[n].
    buf[2 * 100 + 1] = -0.5f;
    audiodsp::Handle<audiodsp::Biquad> h(NewBiquad(2));
    // fc is passed as a fraction of the rate; 1000 Hz at 44100 is about 0.0227.
    ASSERT_EQ(Biquad_set(h.get(), f.type, f.fc / rate, f.q, f.gainDb), 0);
    for (int done = 0; done < frames; done += 1001) {
      Biquad_processinterleaved(h.get(), buf.data() + 2 * done, std::min(1001, frames - done));
    }
    const auto left = dsptest::Channel(buf, 2, 0), right = dsptest::Channel(buf, 2, 1);
    for (int n = 0; n + 100 < frames; n += 37) ASSERT_NEAR(right[n + 100], -0.5 * left[n], 1e-6);

    // The design is computed without running audio, and its magnitude is held to a tolerance ten
    // times tighter than the measured response.
    const auto design = audiodsp::BiquadDesign(f.type, f.fc / rate, f.q, f.gainDb);
    for (double ratio : {0.25, 0.5, 0.9, 1.0, 1.1, 2.0, 4.0}) {
      const double freq = f.fc * ratio;
      // Skips frequencies at or above 0.49·rate. For example, ratios 2 and 4 of the 15000 Hz low
      // pass are skipped, since 30000 exceeds 21609. It also skips the band-stop centre, where the
      // analog magnitude is zero and its dB value is minus infinity.
      if (freq >= 0.49 * rate || (f.type == audiodsp::kBandStop && ratio == 1.0)) continue;
      // At ratio 1 this is exactly 1, the prototype's cut-off.
      const double w = std::tan(dsptest::kPi * freq / rate) / std::tan(dsptest::kPi * f.fc / rate);
      const double expected = ToDb(std::abs(Analog(f, w)));
      EXPECT_NEAR(ToDb(std::abs(dsptest::Response(left, freq / rate))), expected, 0.1) << freq;
      EXPECT_NEAR(audiodsp::BiquadMagnitudeDb(design, freq / rate), expected, 0.01) << freq;
    }
  }
}

TEST(Biquad, ResetClearsStateAndKeepsTheFilter) {
  audiodsp::Handle<audiodsp::Biquad> h(NewBiquad(1));
  ASSERT_EQ(Biquad_set(h.get(), audiodsp::kLowPass, 0.01, 0.7071, 0), 0);
  std::vector<float> first(256, 0.0f), second(256, 0.0f), tail(256, 1.0f);
  first[0] = second[0] = 1.0f;
  Biquad_processinterleaved(h.get(), first.data(), 256);
  // The ones drive the filter to a settled DC output, so the state is not at rest before the
  // reset.
  Biquad_processinterleaved(h.get(), tail.data(), 256);  // leaves the state far from rest
  Biquad_reset(h.get());
  Biquad_processinterleaved(h.get(), second.data(), 256);
  // The comparison is exact, so the reset must clear all running state and leave the coefficients
  // as set.
  EXPECT_EQ(first, second);
}

TEST(Biquad, RefusesWhatItCannotServe) {
  EXPECT_EQ(NewBiquad(0), nullptr);
  EXPECT_EQ(NewBiquad(audiodsp::kMaxChannels + 1), nullptr);
  audiodsp::Handle<audiodsp::Biquad> h(NewBiquad(1));
  // Type 7 is not a known type, and a null handle is refused; both give a negative return.
  EXPECT_LT(Biquad_set(h.get(), 7, 0.1, 1.0, 0.0), 0);
  EXPECT_LT(Biquad_set(nullptr, 0, 0.1, 1.0, 0.0), 0);
  // Degenerate settings still give a stable filter: fc at or past Nyquist, Q of zero.
  ASSERT_EQ(Biquad_set(h.get(), audiodsp::kPeak, 0.7, 0.0, 12.0), 0);
  std::vector<float> x = dsptest::Sine(1000, 44100, 4096, 0.5);
  Biquad_processinterleaved(h.get(), x.data(), 4096);
  for (float v : x) ASSERT_TRUE(std::isfinite(v) && std::abs(v) < 10.0f);
}

}  // namespace
