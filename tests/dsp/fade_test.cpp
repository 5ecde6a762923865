#include <gtest/gtest.h>

#include <vector>

#include "dsp/audiodsp.h"

namespace {

constexpr int kCurves = audiodsp::kFadeCurveCount;

// The curve of fade_samples_f32 over n frames, as the fade plot draws it.
std::vector<float> Plot(int curve, int n, bool fadeIn) {
  std::vector<float> ones(n, 1.0f), out(n);
  EXPECT_EQ(
      fade_samples_f32(out.data(), ones.data(), n, 1, fadeIn ? 1 : -1, fadeIn ? 0 : n, n, curve),
      0);
  return out;
}

TEST(Fade, EveryCurveRisesMonotonicallyFromZeroToOne) {
  const int n = 10000;
  for (int curve = 0; curve < kCurves; ++curve) {
    SCOPED_TRACE(curve);
    EXPECT_EQ(audiodsp::FadeGain(curve, 0.0), 0.0);
    EXPECT_EQ(audiodsp::FadeGain(curve, 1.0), 1.0);
    const auto in = Plot(curve, n + 1, true);
    const auto out = Plot(curve, n + 1, false);
    EXPECT_EQ(in.front(), 0.0f);
    EXPECT_FLOAT_EQ(in.back(), audiodsp::FadeGain(curve, double(n) / (n + 1)));
    for (int k = 1; k <= n; ++k) ASSERT_GE(in[k], in[k - 1]) << k;
    // A fade out is the fade in run backwards: frame k sits at position length - k.
    EXPECT_EQ(out.front(), 1.0f);
    for (int k = 1; k <= n; ++k) ASSERT_EQ(out[k], in[n + 1 - k]) << k;
  }
}

TEST(Fade, CurvesHaveTheShapesTheirNamesPromise) {
  enum Shape { kStraight, kFastStart, kSlowStart, kS, kInvertedS };
  const Shape shapes[kCurves] = {
      kStraight,   // Linear
      kFastStart,  // Quarter of sine wave
      kSlowStart,  // Exponential sine wave
      kS,          // Half of sine wave
      kFastStart,  // Logarithmic
      kFastStart,  // Inverted parabola
      kSlowStart,  // Quadratic
      kSlowStart,  // Cubic
      kFastStart,  // Square root
      kFastStart,  // Cubic root
      kS,          // Parabola
      kSlowStart,  // Exponential
      kSlowStart,  // Inverted quarter of sine wave
      kInvertedS,  // Inverted half of sine wave
      kInvertedS,  // Double-exponential seat
      kS,          // Double-exponential sigmoid
  };
  for (int curve = 0; curve < kCurves; ++curve) {
    SCOPED_TRACE(curve);
    const double q1 = audiodsp::FadeGain(curve, 0.25) - 0.25;
    const double q3 = audiodsp::FadeGain(curve, 0.75) - 0.75;
    switch (shapes[curve]) {
      case kStraight:
        EXPECT_NEAR(q1, 0.0, 1e-12);
        EXPECT_NEAR(q3, 0.0, 1e-12);
        break;
      case kFastStart:
        EXPECT_GT(q1, 0.02);
        EXPECT_GT(q3, 0.02);
        break;
      case kSlowStart:
        EXPECT_LT(q1, -0.02);
        EXPECT_LT(q3, -0.02);
        break;
      case kS:
        EXPECT_LT(q1, -0.02);
        EXPECT_GT(q3, 0.02);
        break;
      case kInvertedS:
        EXPECT_GT(q1, 0.02);
        EXPECT_LT(q3, -0.02);
        break;
    }
    // No two entries of the list draw the same curve.
    for (int other = 0; other < curve; ++other) {
      double diff = 0.0;
      for (int i = 0; i <= 100; ++i) {
        diff = std::max(diff, std::abs(audiodsp::FadeGain(curve, i / 100.0) -
                                       audiodsp::FadeGain(other, i / 100.0)));
      }
      EXPECT_GT(diff, 0.01) << other;
    }
  }
}

TEST(Fade, BlocksJoinWithoutASeam) {
  // A stereo fade out over 10000 frames in blocks of 4096, as the fade effect drives it.
  const int frames = 10000, length = frames;
  std::vector<float> src(2 * frames);
  for (int i = 0; i < 2 * frames; ++i) src[i] = i % 2 ? -0.5f : 0.8f;
  std::vector<float> whole(src.size()), blocks(src.size());
  ASSERT_EQ(fade_samples_f32(whole.data(), src.data(), frames, 2, -1, length, length, 3), 0);
  for (int done = 0; done < frames; done += 4096) {
    const int n = std::min(4096, frames - done);
    ASSERT_EQ(fade_samples_f32(blocks.data() + 2 * done, src.data() + 2 * done, n, 2, -1,
                               length - done, length, 3),
              0);
  }
  EXPECT_EQ(whole, blocks);
  EXPECT_EQ(whole[0], 0.8f);
  EXPECT_EQ(whole[1], -0.5f);
  EXPECT_LT(std::abs(whole[2 * frames - 2]), 1e-6);
}

TEST(Fade, DegenerateArguments) {
  std::vector<float> x = {0.5f, -0.5f, 0.25f}, y(3);
  // No length: unchanged. Positions past either end are clamped to silence or full level.
  ASSERT_EQ(fade_samples_f32(y.data(), x.data(), 3, 1, 1, 0, 0, 0), 0);
  EXPECT_EQ(y, x);
  ASSERT_EQ(fade_samples_f32(y.data(), x.data(), 3, 1, 1, 100, 50, 0), 0);
  EXPECT_EQ(y, x);
  ASSERT_EQ(fade_samples_f32(y.data(), x.data(), 3, 1, -1, -5, 50, 0), 0);
  EXPECT_EQ(y, std::vector<float>(3, 0.0f));
  EXPECT_LT(fade_samples_f32(y.data(), x.data(), 3, 1, 1, 0, 3, kCurves), 0);
  EXPECT_LT(fade_samples_f32(y.data(), x.data(), 3, 0, 1, 0, 3, 0), 0);
}

}  // namespace
