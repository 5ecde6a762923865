// The sixteen fade shapes. Each maps the fade position t in [0, 1] to a gain rising from 0 to 1.
// The "inverted" shapes turn their namesake over: the inverted quarter sine starts slowly where
// the quarter sine starts fast, the inverted half sine (the half sine's inverse function) is steep
// at the ends and flat in the middle, and the inverted parabola is the arch 1 - (1 - t)², against
// the S of two parabolic halves that "Parabola" names.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/audiodsp.h"

namespace audiodsp {

namespace {

constexpr double kPi = std::numbers::pi;
// The exponential and logarithmic shapes span 40 dB: 100^t.
constexpr double kSpan = 100.0;
// Exponent of the double-exponential seat (and its inverse, the sigmoid).
constexpr double kSeat = 0.25;

double HalfSine(double t) { return 0.5 - 0.5 * std::cos(kPi * t); }

}  // namespace

double FadeGain(int curve, double t) {
  if (!(t > 0.0)) return 0.0;  // also NaN
  if (t >= 1.0) return 1.0;
  switch (curve) {
    case 0:  // Linear
      return t;
    case 1:  // Quarter of sine wave
      return std::sin(kPi / 2.0 * t);
    case 2:  // Exponential sine wave: the quarter sine on an exponentially running clock
      return std::sin(kPi / 2.0 * (std::exp(3.0 * t) - 1.0) / (std::exp(3.0) - 1.0));
    case 3:  // Half of sine wave
      return HalfSine(t);
    case 4:  // Logarithmic: the inverse of the exponential
      return std::log1p((kSpan - 1.0) * t) / std::log(kSpan);
    case 5:  // Inverted parabola
      return 1.0 - (1.0 - t) * (1.0 - t);
    case 6:  // Quadratic
      return t * t;
    case 7:  // Cubic
      return t * t * t;
    case 8:  // Square root
      return std::sqrt(t);
    case 9:  // Cubic root
      return std::cbrt(t);
    case 10:  // Parabola: two parabolic halves meeting in the middle
      return t < 0.5 ? 2.0 * t * t : 1.0 - 2.0 * (1.0 - t) * (1.0 - t);
    case 11:  // Exponential: gain even in dB
      return (std::pow(kSpan, t) - 1.0) / (kSpan - 1.0);
    case 12:  // Inverted quarter of sine wave
      return 1.0 - std::cos(kPi / 2.0 * t);
    case 13:  // Inverted half of sine wave: the inverse function of the half sine
      return 0.5 + std::asin(2.0 * t - 1.0) / kPi;
    case 14:  // Double-exponential seat
      return t <= 0.5 ? std::pow(2.0 * t, kSeat) / 2.0
                      : 1.0 - std::pow(2.0 * (1.0 - t), kSeat) / 2.0;
    case 15:  // Double-exponential sigmoid
      return t <= 0.5 ? std::pow(2.0 * t, 1.0 / kSeat) / 2.0
                      : 1.0 - std::pow(2.0 * (1.0 - t), 1.0 / kSeat) / 2.0;
    default:
      return t;
  }
}

}  // namespace audiodsp

int fade_samples_f32(float* dst, const float* src, int frames, int channels, int direction,
                     int64_t position, int64_t length, int curve) {
  if (!dst || !src || frames < 0 || channels < 1 || curve < 0 ||
      curve >= audiodsp::kFadeCurveCount) {
    return -1;
  }
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels);
  if (length <= 0) {
    if (dst != src) std::copy(src, src + count, dst);
    return 0;
  }
  const int step = direction < 0 ? -1 : 1;
  for (int k = 0; k < frames; ++k) {
    const int64_t p = position + static_cast<int64_t>(k) * step;
    const double t = static_cast<double>(std::clamp<int64_t>(p, 0, length)) / length;
    const double g = audiodsp::FadeGain(curve, t);
    for (int c = 0; c < channels; ++c) {
      const size_t i = static_cast<size_t>(k) * channels + c;
      dst[i] = static_cast<float>(src[i] * g);
    }
  }
  return 0;
}
