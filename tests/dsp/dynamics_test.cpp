#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "dsp/audiodsp.h"
#include "signals.h"

namespace {

using dsptest::ToDb;

double DbToGain(double db) { return std::pow(10.0, db / 20.0); }

// ---- Limiter ---------------------------------------------------------------------------------

struct LimiterCase {
  float releaseMs, ceilingDb, thresholdDb;
};

audiodsp::Handle<audiodsp::Limiter> MakeLimiter(int rate, int channels, const LimiterCase& c) {
  audiodsp::Handle<audiodsp::Limiter> h(NewLimiter(rate, channels));
  EXPECT_EQ(Limiter_setparam(h.get(), 0, c.releaseMs), 0);
  EXPECT_EQ(Limiter_setparam(h.get(), 1, c.ceilingDb), 0);
  EXPECT_EQ(Limiter_setparam(h.get(), 2, c.thresholdDb), 0);
  return h;
}

TEST(Limiter, NeverExceedsTheCeiling) {
  const int rate = 44100, frames = rate * 2;
  // Stereo programme with sudden loud bursts, single-sample spikes and one channel far louder.
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  std::vector<float> in(2 * frames);
  for (int i = 0; i < frames; ++i) {
    const double env = (i / 4410) % 3 == 0 ? 2.5 : 0.4;
    in[2 * i] = static_cast<float>(env * std::sin(2 * dsptest::kPi * 110 * i / rate)) + noise(rng);
    in[2 * i + 1] = 0.2f * noise(rng);
    if (i % 5000 == 17) in[2 * i + 1] = 4.0f;
  }
  for (const LimiterCase& c : {LimiterCase{25, 0, 0}, LimiterCase{1, -3, -12},
                               LimiterCase{100, -30, -30}, LimiterCase{10, -6, 0}}) {
    SCOPED_TRACE(testing::Message() << c.releaseMs << " ms, ceiling " << c.ceilingDb
                                    << ", threshold " << c.thresholdDb);
    auto h = MakeLimiter(rate, 2, c);
    std::vector<float> out(in.size());
    for (int done = 0; done < frames; done += 4096) {
      const int n = std::min(4096, frames - done);
      Limiter_process(h.get(), in.data() + 2 * done, out.data() + 2 * done, n);
    }
    const float ceiling = static_cast<float>(DbToGain(c.ceilingDb));
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::abs(v));
    EXPECT_LE(peak, ceiling);
    EXPECT_GT(peak, 0.9f * ceiling);  // it limits, it does not just turn the level down
  }
}

TEST(Limiter, LoudToneSettlesCleanlyAtTheCeilingAndQuietOneOnlyGetsTheDrive) {
  const int rate = 48000, frames = rate;
  const LimiterCase c{25, -1, -7};  // drive of +6 dB, ceiling at -1 dBFS
  struct Tone {
    double levelDb, expectedDb;
  };
  // Below the threshold the tone is only raised by ceiling - threshold; above it, held at the
  // ceiling without the distortion clipping would add.
  for (const Tone& t : {Tone{-13, -7}, Tone{0, -1}, Tone{-4, -1}}) {
    SCOPED_TRACE(t.levelDb);
    auto h = MakeLimiter(rate, 1, c);
    auto x = dsptest::Sine(1000, rate, frames, DbToGain(t.levelDb));
    Limiter_process(h.get(), x.data(), x.data(), frames);  // in place
    const auto fit = dsptest::FitTone(dsptest::Channel(x, 1, 0), 1000, rate, rate / 10, frames);
    EXPECT_NEAR(ToDb(fit.amplitude), t.expectedDb, 0.2);
    EXPECT_LT(ToDb(fit.residualRms / fit.amplitude), -50.0);
  }
}

TEST(Limiter, GainRecoversAfterALoudPassageAndResetForgetsIt) {
  const int rate = 44100;
  auto h = MakeLimiter(rate, 1, {10, 0, 0});
  auto loud = dsptest::Sine(500, rate, rate / 2, 4.0);
  Limiter_process(h.get(), loud.data(), loud.data(), rate / 2);
  // 10 ms hold plus ten release times later the gain is back at unity.
  const int later = rate / 10 + rate / 10;
  auto quiet = dsptest::Sine(500, rate, later + rate / 10, 0.25);
  std::vector<float> out(quiet.size());
  Limiter_process(h.get(), quiet.data(), out.data(), static_cast<int>(quiet.size()));
  const auto settled = dsptest::FitTone(dsptest::Channel(out, 1, 0), 500, rate, later, out.size());
  EXPECT_NEAR(settled.amplitude, 0.25, 0.0025);
  // Right after the loud part the gain is still down; after a reset it is not.
  const auto early = dsptest::FitTone(dsptest::Channel(out, 1, 0), 500, rate, 0, rate / 100);
  EXPECT_LT(early.amplitude, 0.1);
  Limiter_process(h.get(), loud.data(), loud.data(), rate / 2);
  Limiter_reset(h.get());
  Limiter_process(h.get(), quiet.data(), out.data(), rate / 100);
  EXPECT_NEAR(dsptest::FitTone(dsptest::Channel(out, 1, 0), 500, rate, 0, rate / 100).amplitude,
              0.25, 0.0025);
}

// ---- Noise gate ------------------------------------------------------------------------------

TEST(NGate, OpensOnTheToneClosesOnTheNoiseAndAppliesMakeup) {
  const int rate = 44100, frames = rate * 2;
  const int onset = rate / 2, offset = rate;
  std::mt19937 rng(3);
  std::normal_distribution<float> hiss(0.0f, 0.0003f);  // about -70 dBFS
  std::vector<float> in(2 * frames);
  for (int i = 0; i < frames; ++i) {
    const bool tone = i >= onset && i < offset;
    const float s =
        tone ? static_cast<float>(0.1 * std::sin(2 * dsptest::kPi * 440 * i / rate)) : 0;
    in[2 * i] = s + hiss(rng);
    in[2 * i + 1] = s + hiss(rng);
  }
  audiodsp::Handle<audiodsp::NGate> h(NewNGate(rate, 2));
  const float attackMs = 5, releaseMs = 50, makeupDb = 6;
  ASSERT_EQ(NGate_setparam(h.get(), 0, attackMs), 0);
  ASSERT_EQ(NGate_setparam(h.get(), 1, releaseMs), 0);
  ASSERT_EQ(NGate_setparam(h.get(), 2, -40.0f), 0);
  ASSERT_EQ(NGate_setparam(h.get(), 3, makeupDb), 0);
  std::vector<float> out(in.size());
  for (int done = 0; done < frames; done += 3000) {
    NGate_process(h.get(), in.data() + 2 * done, out.data() + 2 * done,
                  std::min(3000, frames - done));
  }
  const double makeup = DbToGain(makeupDb);
  auto ms = [&](double t) { return static_cast<int>(t * rate / 1000.0); };
  // Hiss alone: closed once hold (20 ms) and release have passed, before and after the tone.
  for (int i = ms(100); i < onset; ++i) ASSERT_EQ(out[2 * i], 0.0f) << i;
  for (int i = offset + ms(20 + releaseMs) + 1; i < frames; ++i) ASSERT_EQ(out[2 * i], 0.0f) << i;
  // The tone: fully open once the attack has passed, exactly the input times the makeup.
  for (int i = onset + ms(attackMs) + 2; i < offset; ++i) {
    ASSERT_NEAR(out[2 * i], in[2 * i] * makeup, 1e-6) << i;
    ASSERT_NEAR(out[2 * i + 1], in[2 * i + 1] * makeup, 1e-6) << i;
  }
  // It fades in rather than switching: half-way through the attack the gain is partial.
  const int mid = onset + ms(attackMs / 2);
  double inE = 0, outE = 0;
  for (int i = mid - 20; i < mid + 20; ++i)
    inE += in[2 * i] * in[2 * i], outE += out[2 * i] * out[2 * i];
  const double g = std::sqrt(outE / inE) / makeup;
  EXPECT_GT(g, 0.2);
  EXPECT_LT(g, 0.8);
}

TEST(NGate, ResetStartsAgainFromTheSameState) {
  audiodsp::Handle<audiodsp::NGate> h(NewNGate(44100, 1));
  auto x = dsptest::Sine(300, 44100, 20000, 0.001);  // below the default -45 dB: it closes
  std::vector<float> first(x.size()), second(x.size());
  NGate_process(h.get(), x.data(), first.data(), 20000);
  NGate_reset(h.get());
  NGate_process(h.get(), x.data(), second.data(), 20000);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.back(), 0.0f);
  EXPECT_LT(NGate_setparam(h.get(), 4, 1.0f), 0);
}

// ---- Compressor ------------------------------------------------------------------------------

struct CompressorSettings {
  float threshold, knee, attack, release, ratio, makeup, lookAhead;
};

audiodsp::Handle<audiodsp::LACompressor> MakeCompressor(int rate, int channels,
                                                        const CompressorSettings& s,
                                                        int maxDelay = 4096) {
  audiodsp::Handle<audiodsp::LACompressor> h(NewLACompressor(rate, channels, maxDelay));
  const float values[] = {s.threshold, s.knee, s.attack, s.release, s.ratio, s.makeup, s.lookAhead};
  for (int i = 0; i < audiodsp::kLACompressorParams; ++i) {
    EXPECT_EQ(LACompressor_setparam(h.get(), i, values[i]), 0);
  }
  return h;
}

TEST(LACompressor, SteadyTonesFollowTheStaticCurve) {
  struct Case {
    double levelDb, threshold, knee, ratio, makeup, expectedDb;
  };
  const Case cases[] = {
      {-30, -20, 0, 4, 0, -30},          // below the threshold
      {-10, -20, 0, 4, 0, -17.5},        // 10 dB over at 4:1
      {-4, -20, 0, 16, 3, -20 + 1 + 3},  // 16 dB over at 16:1, plus makeup
      {-20, -20, 12, 4, 0, -21.125},     // at the threshold, in the middle of a 12 dB knee
      {-27, -20, 12, 4, 0, -27},         // below the knee
      {-12, -20, 12, 4, 0, -18},         // above the knee
  };
  const int rate = 44100, frames = rate;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.levelDb << " dB into " << c.threshold << "/" << c.knee
                                    << "/" << c.ratio << "+" << c.makeup);
    auto h = MakeCompressor(
        rate, 2, {float(c.threshold), float(c.knee), 1, 500, float(c.ratio), float(c.makeup), 0});
    auto in = dsptest::Sine(1000, rate, frames, DbToGain(c.levelDb), 2);
    std::vector<float> out(in.size());
    LACompressor_process(h.get(), in.data(), out.data(), frames);
    const auto fit = dsptest::FitTone(dsptest::Channel(out, 2, 1), 1000, rate, rate / 2, frames);
    EXPECT_NEAR(ToDb(fit.amplitude), c.expectedDb, 0.25);
    EXPECT_LT(ToDb(fit.residualRms / fit.amplitude), -40.0);
  }
}

TEST(LACompressor, LookAheadDelaysTheAudioAndCatchesTheOnset) {
  const int rate = 48000, delay = rate / 200;  // 5 ms
  const CompressorSettings settings{-30, 0, 3, 200, 10, 0, 1};
  auto with = MakeCompressor(rate, 1, settings);
  auto without = MakeCompressor(rate, 1, {-30, 0, 3, 200, 10, 0, 0});
  EXPECT_EQ(LACompressor_getdelay(with.get()), delay);
  EXPECT_EQ(LACompressor_getdelay(without.get()), 0);
  auto limited = MakeCompressor(rate, 1, settings, 100);
  EXPECT_EQ(LACompressor_getdelay(limited.get()), 100);

  // Silence, then a loud tone starting at frame 1000.
  const int frames = 4000, onset = 1000;
  std::vector<float> in(frames, 0.0f);
  for (int i = onset; i < frames; ++i)
    in[i] = static_cast<float>(0.5 * std::sin(0.05 * (i - onset) + 0.3));
  std::vector<float> a(in), b(frames);
  LACompressor_process(with.get(), a.data(), a.data(), frames);  // in place
  LACompressor_process(without.get(), in.data(), b.data(), frames);
  for (int i = 0; i < onset + delay; ++i) ASSERT_EQ(a[i], 0.0f) << i;
  EXPECT_NE(a[onset + delay], 0.0f);
  // The first cycle of the onset: the 3 ms attack has barely started without look-ahead; with
  // it, the gain has had 5 ms to come down before the tone arrives.
  double peakWith = 0, peakWithout = 0;
  for (int i = 0; i < 126; ++i) {
    peakWith = std::max(peakWith, std::abs(double(a[onset + delay + i])));
    peakWithout = std::max(peakWithout, std::abs(double(b[onset + i])));
  }
  EXPECT_GT(ToDb(peakWithout), ToDb(0.5) - 6.0);
  EXPECT_LT(ToDb(peakWith), ToDb(peakWithout) - 10.0);
}

TEST(LACompressor, RefusesBadArguments) {
  EXPECT_EQ(NewLACompressor(0, 1, 4096), nullptr);
  EXPECT_EQ(NewLACompressor(44100, 0, 4096), nullptr);
  auto h = MakeCompressor(44100, 1, {0, 0, 30, 150, 3, 0, 0});
  EXPECT_LT(LACompressor_setparam(h.get(), 7, 1.0f), 0);
  EXPECT_LT(LACompressor_setparam(h.get(), 0, std::nanf("")), 0);
}

}  // namespace
