/*
 * Checks a streaming declicker that holds back kDeclickerLatency frames: each process call returns
 * at most the frames it was given, and a flush returns what it holds. Clicks of 1 to 40 samples
 * must be repaired to below -40 dB. Clean music, abrupt onsets and bursts longer than the burst
 * setting (parameter 2) must pass. A 60-sample crackle is repaired or kept depending on that
 * setting, and a reset drops the held frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "dsp/audiodsp.h"
#include "signals.h"

namespace {

constexpr int kRate = 44100;

// Runs a whole stream through the declicker in blocks of `block` frames, then flushes.
std::vector<float> Declick(audiodsp::Declicker* h, const std::vector<float>& in, int channels,
                           int block = 4096) {
  const int frames = static_cast<int>(in.size()) / channels;
  // Sized for the whole input plus room for the latency, since the flush may write up to
  // kDeclickerLatency frames after those already written.
  std::vector<float> out(in.size() + static_cast<size_t>(audiodsp::kDeclickerLatency) * channels);
  int written = 0;
  // The last block may be short: 3·44100 = 132300 frames in blocks of 4096 ends with 132300 -
  // 32·4096 = 1228 frames.
  for (int done = 0; done < frames; done += block) {
    const int n = std::min(block, frames - done);
    const int got = Declicker_process(h, in.data() + static_cast<size_t>(done) * channels,
                                      out.data() + static_cast<size_t>(written) * channels, n);
    EXPECT_GE(got, 0);
    EXPECT_LE(got, n);
    written += got;
  }
  const int tail = Declicker_flush(h, out.data() + static_cast<size_t>(written) * channels);
  EXPECT_LE(tail, audiodsp::kDeclickerLatency);
  written += tail;
  // Process and flush together must return exactly the input length, so the output lines up sample
  // for sample with the input.
  EXPECT_EQ(written, frames);
  out.resize(static_cast<size_t>(written) * channels);
  return out;
}

// Two tones per channel, the channels differing.
std::vector<float> Music(int frames) {
  std::vector<float> v(2 * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    v[2 * i] = static_cast<float>(0.35 * std::sin(2 * dsptest::kPi * 440 * t) +
                                  0.15 * std::sin(2 * dsptest::kPi * 1234 * t));
    v[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * dsptest::kPi * 330 * t + 1.0) +
                                      0.2 * std::sin(2 * dsptest::kPi * 2500 * t));
  }
  return v;
}

double MaxDiff(const std::vector<float>& a, const std::vector<float>& b) {
  double m = 0.0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(double(a[i]) - b[i]));
  return m;
}

TEST(Declicker, RemovesClicksFromMusicAndLeavesCleanMusicAlone) {
  const int frames = kRate * 3;
  const auto clean = Music(frames);
  auto clicked = clean;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-0.5f, 0.5f);
  std::uniform_int_distribution<int> length(1, 40);
  double clickEnergy = 0.0;
  // Clicks of 1 to 40 samples (spikes and crackle bursts), landing on block edges too.
  for (int k = 0; k < 60; ++k) {
    // Even k puts the click in the left channel, odd k in the right.
    const int c = k % 2;
    // After the first two, the clicks are about 2100 frames apart. The last, k = 59, starts at
    // 1500 + 123900 + 323 = 125723, inside the 132300 frames.
    const int at = k == 0 ? 1020 : k == 1 ? 2040 : 1500 + k * 2100 + (k * 397) % 700;
    // Every fifth click is a single-sample spike of 0.8; the others draw a length of 1 to 40 and
    // values within ±0.5.
    const int n = k % 5 == 0 ? 1 : length(rng);
    for (int i = 0; i < n; ++i) {
      const float d = n == 1 ? 0.8f : value(rng);
      clicked[2 * (at + i) + c] += d;
      clickEnergy += d * d;
    }
  }
  audiodsp::Handle<audiodsp::Declicker> h(NewDeclicker(kRate, 2));
  const auto repaired = Declick(h.get(), clicked, 2);
  double errorEnergy = 0.0;
  for (size_t i = 0; i < clean.size(); ++i) {
    errorEnergy += (repaired[i] - clean[i]) * (repaired[i] - clean[i]);
  }
  // Error energy relative to click energy: -40 dB means the residual RMS is 1% of the clicks'. The
  // peak error is taken relative to 0.5, so it must stay below 0.005.
  EXPECT_LT(dsptest::ToDb(std::sqrt(errorEnergy / clickEnergy)), -40.0);
  EXPECT_LT(dsptest::ToDb(MaxDiff(repaired, clean) / 0.5), -40.0);

  // The same object after the flush: a new stream, clean music passes untouched.
  const auto passed = Declick(h.get(), clean, 2, 1000);
  double diff = 0.0, signal = 0.0;
  for (size_t i = 0; i < clean.size(); ++i) {
    diff += (passed[i] - clean[i]) * (passed[i] - clean[i]);
    signal += clean[i] * clean[i];
  }
  EXPECT_LT(dsptest::ToDb(std::sqrt(diff / signal)), -60.0);
}

TEST(Declicker, LeavesOnsetsAndLongEventsAlone) {
  // A note starting abruptly after digital silence is not a click; neither is a noise burst
  // longer than the burst setting (100 samples by default).
  const int frames = kRate;
  std::vector<float> in(frames, 0.0f);
  const int onset = 10000;
  for (int i = onset; i < frames; ++i) {
    in[i] = static_cast<float>(0.5 * std::cos(2 * dsptest::kPi * 600 * (i - onset) / kRate));
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> noise(-0.4f, 0.4f);
  const int burstAt = 30000, burstLength = 300;
  for (int i = burstAt; i < burstAt + burstLength; ++i) in[i] += noise(rng);
  audiodsp::Handle<audiodsp::Declicker> h(NewDeclicker(kRate, 1));
  const auto out = Declick(h.get(), in, 1, 777);
  // Near the onset the output may differ by up to 1e-4; around the noise burst it must equal the
  // input exactly.
  for (int i = onset - 200; i < onset + 200; ++i) ASSERT_NEAR(out[i], in[i], 1e-4) << i;
  for (int i = burstAt - 50; i < burstAt + burstLength + 50; ++i) ASSERT_EQ(out[i], in[i]) << i;
}

TEST(Declicker, SettingsChangeWhatCountsAsAClick) {
  // A 60-sample crackle is repaired with burst samples at 100 and left with 40.
  const int frames = kRate / 2;
  auto clean = dsptest::Sine(700, kRate, frames, 0.5);
  auto in = clean;
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  for (int i = 12000; i < 12060; ++i) in[i] += noise(rng);
  for (float burst : {100.0f, 40.0f}) {
    audiodsp::Handle<audiodsp::Declicker> h(NewDeclicker(kRate, 1));
    // Parameter 2 is the burst length in samples; with 100 the 60-sample crackle counts as a
    // click, with 40 it does not.
    ASSERT_EQ(Declicker_setparam(h.get(), 2, burst), 0);
    const auto out = Declick(h.get(), in, 1);
    const double residual = MaxDiff(out, clean);
    if (burst == 100.0f) {
      EXPECT_LT(residual, 0.005);
    } else {
      EXPECT_GT(residual, 0.1);
    }
  }
  audiodsp::Handle<audiodsp::Declicker> h(NewDeclicker(kRate, 1));
  // Index 3 is out of range and NaN is refused; both return a negative value.
  EXPECT_LT(Declicker_setparam(h.get(), 3, 1.0f), 0);
  EXPECT_LT(Declicker_setparam(h.get(), 0, std::nanf("")), 0);
}

TEST(Declicker, ResetDropsWhatItHolds) {
  audiodsp::Handle<audiodsp::Declicker> h(NewDeclicker(kRate, 1));
  auto x = dsptest::Sine(500, kRate, 3000, 0.5);
  std::vector<float> out(x.size() + audiodsp::kDeclickerLatency);
  // With 3000 frames in, the first call returns all but the latency, which it holds.
  EXPECT_EQ(Declicker_process(h.get(), x.data(), out.data(), 3000),
            3000 - audiodsp::kDeclickerLatency);
  Declicker_reset(h.get());
  // After the reset nothing is held, so the flush returns 0.
  EXPECT_EQ(Declicker_flush(h.get(), out.data()), 0);
  // 100 frames fit within the latency, so all are held and none are returned until the flush,
  // which must give them back unchanged.
  EXPECT_EQ(Declicker_process(h.get(), x.data(), out.data(), 100), 0);
  EXPECT_EQ(Declicker_flush(h.get(), out.data()), 100);
  for (int i = 0; i < 100; ++i) EXPECT_NEAR(out[i], x[i], 1e-6);
}

}  // namespace
