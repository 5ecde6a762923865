// Biquad design (bilinear transform with the cut-off pre-warped) and the per-channel filter.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/audiodsp.h"
#include "dsp/biquadsection.h"

namespace audiodsp {

namespace {

// Scaling all five by n, the reciprocal of a0, makes a0 equal 1.
BiquadCoefficients Normalised(double n, double b0, double b1, double b2, double a1, double a2) {
  return {b0 * n, b1 * n, b2 * n, a1 * n, a2 * n};
}

}  // namespace

BiquadCoefficients BiquadDesign(int type, double fcOverRate, double q, double gainDb) {
  // A bad type or a non-finite argument gives the identity filter.
  if (type < kLowPass || type > kHighShelf || !std::isfinite(fcOverRate) || !std::isfinite(q) ||
      !std::isfinite(gainDb)) {
    return {};
  }
  // Clamping keeps tan(π·f) finite; at f = 0.5 it would be infinite.
  const double f = std::clamp(fcOverRate, 1e-6, 0.5 - 1e-6);
  // Flooring Q keeps k / q finite.
  q = std::max(q, 1e-3);
  const double k = std::tan(std::numbers::pi * f);
  const double k2 = k * k;
  // v is the linear gain magnitude; for example, 6 dB gives about 1.995.
  const double v = std::pow(10.0, std::abs(gainDb) / 20.0);
  const double sq2 = std::numbers::sqrt2;
  const double sq2v = std::sqrt(2.0 * v);
  // Cuts use the boost formulas with numerator and denominator swapped, so a cut mirrors the boost
  // of equal size.
  const bool boost = gainDb >= 0.0;
  const double nq = 1.0 / (1.0 + k / q + k2);
  const double a1q = 2.0 * (k2 - 1.0);
  const double a2q = 1.0 - k / q + k2;
  switch (type) {
    case kLowPass:
      return Normalised(nq, k2, 2.0 * k2, k2, a1q, a2q);
    case kHighPass:
      return Normalised(nq, 1.0, -2.0, 1.0, a1q, a2q);
    case kBandPass:
      return Normalised(nq, k / q, 0.0, -k / q, a1q, a2q);
    case kBandStop:
      return Normalised(nq, 1.0 + k2, a1q, 1.0 + k2, a1q, a2q);
    case kPeak:
      // In a boost only the numerator's k / q term is scaled by v; the cut moves v to the
      // denominator.
      if (boost) return Normalised(nq, 1.0 + v * k / q + k2, a1q, 1.0 - v * k / q + k2, a1q, a2q);
      return Normalised(1.0 / (1.0 + v * k / q + k2), 1.0 + k / q + k2, a1q, 1.0 - k / q + k2, a1q,
                        1.0 - v * k / q + k2);
    case kLowShelf:
      if (boost) {
        // The shelves use √2 in place of 1/Q, that is Q = 1/√2, and ignore q.
        return Normalised(1.0 / (1.0 + sq2 * k + k2), 1.0 + sq2v * k + v * k2, 2.0 * (v * k2 - 1.0),
                          1.0 - sq2v * k + v * k2, a1q, 1.0 - sq2 * k + k2);
      }
      return Normalised(1.0 / (1.0 + sq2v * k + v * k2), 1.0 + sq2 * k + k2, a1q,
                        1.0 - sq2 * k + k2, 2.0 * (v * k2 - 1.0), 1.0 - sq2v * k + v * k2);
    case kHighShelf:
      if (boost) {
        return Normalised(1.0 / (1.0 + sq2 * k + k2), v + sq2v * k + k2, 2.0 * (k2 - v),
                          v - sq2v * k + k2, a1q, 1.0 - sq2 * k + k2);
      }
      return Normalised(1.0 / (v + sq2v * k + k2), 1.0 + sq2 * k + k2, a1q, 1.0 - sq2 * k + k2,
                        2.0 * (k2 - v), v - sq2v * k + k2);
    default:
      return {};
  }
}

double BiquadMagnitudeDb(const BiquadCoefficients& c, double fOverRate) {
  // |H|² written in φ = sin²(ω/2), which stays accurate near DC where cos ω ≈ 1.
  const double s = std::sin(std::numbers::pi * std::clamp(fOverRate, 0.0, 0.5));
  const double phi = s * s;
  const double n = (c.b0 + c.b1 + c.b2) * (c.b0 + c.b1 + c.b2) -
                   4.0 * (c.b0 * c.b1 + 4.0 * c.b0 * c.b2 + c.b1 * c.b2) * phi +
                   16.0 * c.b0 * c.b2 * phi * phi;
  const double d = (1.0 + c.a1 + c.a2) * (1.0 + c.a1 + c.a2) -
                   4.0 * (c.a1 + 4.0 * c.a2 + c.a1 * c.a2) * phi + 16.0 * c.a2 * phi * phi;
  // A zero, negative or NaN numerator or denominator reports -200 dB.
  if (!(n > 0.0) || !(d > 0.0)) return -200.0;
  return std::max(10.0 * std::log10(n / d), -200.0);
}

struct Biquad {
  // All channels share one coefficient set but each has its own filter state.
  explicit Biquad(int ch) : channels(ch), state(static_cast<size_t>(ch)) {}
  int channels;
  BiquadSection section;
  std::vector<BiquadSection::State> state;
};

}  // namespace audiodsp

using audiodsp::Biquad;

Biquad* NewBiquad(int channels) {
  if (channels < 1 || channels > audiodsp::kMaxChannels) return nullptr;
  return std::make_unique<Biquad>(channels).release();
}

int Biquad_set(Biquad* h, int type, double fcOverRate, double q, double gainDb) {
  // Checking the type here means an out-of-range type answers -1 and keeps the current
  // coefficients, instead of becoming the identity.
  if (!h || type < audiodsp::kLowPass || type > audiodsp::kHighShelf) return -1;
  h->section.Set(audiodsp::BiquadDesign(type, fcOverRate, q, gainDb));
  return 0;
}

void Biquad_processinterleaved(Biquad* h, float* buffer, int frames) {
  if (!h || !buffer || frames <= 0) return;
  const int ch = h->channels;
  // Stereo runs both states through RunPair in one call; any other count filters each channel in
  // turn.
  if (ch == 2) {
    h->section.RunPair(h->state[0], h->state[1], buffer, frames);
    return;
  }
  for (int c = 0; c < ch; ++c) {
    // Each channel starts at buffer + c and steps by ch frames through the interleaved data.
    h->section.Run(h->state[static_cast<size_t>(c)], buffer + c, buffer + c, frames, ch);
  }
}

void Biquad_reset(Biquad* h) {
  if (!h) return;
  // Only the signal state is cleared; the coefficients stay.
  std::fill(h->state.begin(), h->state.end(), audiodsp::BiquadSection::State{});
}

// The unique_ptr deletes h as it goes out of scope, and a null h is accepted.
void DeleteBiquad(Biquad* h) { std::unique_ptr<Biquad> owned(h); }
