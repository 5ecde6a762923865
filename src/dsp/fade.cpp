// The sixteen fade shapes. Each maps the fade position t in [0, 1] to a gain rising from 0 to 1;
// "inverted" shapes are their namesakes turned around, so that the slow part comes first where
// the namesake has its fast part.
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
    case 0: return t;                                                   // Linear
    case 1: return std::sin(kPi / 2.0 * t);                             // Quarter of sine wave
    case 2:                                                             // Exponential sine wave
      return std::sin(kPi / 2.0 * (std::exp(3.0 * t) - 1.0) / (std::exp(3.0) - 1.0));
    case 3: return HalfSine(t);                                         // Half of sine wave
    case 4: return std::log1p((kSpan - 1.0) * t) / std::log(kSpan);     // Logarithmic
    case 5: return 1.0 - (1.0 - t) * (1.0 - t);                         // Inverted parabola
    case 6: return t * t;                                               // Quadratic
    case 7: return t * t * t;                                           // Cubic
    case 8: return std::sqrt(t);                                        // Square root
    case 9: return std::cbrt(t);                                        // Cubic root
    case 10:                                                            // Parabola
      return t < 0.5 ? 2.0 * t * t : 1.0 - 2.0 * (1.0 - t) * (1.0 - t);
    case 11: return (std::pow(kSpan, t) - 1.0) / (kSpan - 1.0);         // Exponential
    case 12: return 1.0 - std::cos(kPi / 2.0 * t);                      // Inverted quarter of sine
    case 13: return 0.5 + std::asin(2.0 * t - 1.0) / kPi;               // Inverted half of sine
    case 14:                                                            // Double-exponential seat
      return t <= 0.5 ? std::pow(2.0 * t, kSeat) / 2.0
                      : 1.0 - std::pow(2.0 * (1.0 - t), kSeat) / 2.0;
    case 15:                                                            // Double-exp. sigmoid
      return t <= 0.5 ? std::pow(2.0 * t, 1.0 / kSeat) / 2.0
                      : 1.0 - std::pow(2.0 * (1.0 - t), 1.0 / kSeat) / 2.0;
    default: return t;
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
