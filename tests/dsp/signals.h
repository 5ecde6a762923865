// Test signals and measurements for the DSP tests.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace dsptest {

inline constexpr double kPi = std::numbers::pi;

inline double ToDb(double ratio) { return 20.0 * std::log10(ratio); }

// `frames` frames of a sine of `freq` Hz in every channel.
inline std::vector<float> Sine(double freq, int rate, int64_t frames, double amplitude,
                               int channels = 1) {
  std::vector<float> v(static_cast<size_t>(frames * channels));
  for (int64_t i = 0; i < frames; ++i) {
    const float x = static_cast<float>(amplitude * std::sin(2.0 * kPi * freq * i / rate));
    for (int c = 0; c < channels; ++c) v[static_cast<size_t>(i * channels + c)] = x;
  }
  return v;
}

// One channel of an interleaved buffer.
inline std::vector<double> Channel(const std::vector<float>& v, int channels, int c) {
  std::vector<double> out(v.size() / channels);
  for (size_t i = 0; i < out.size(); ++i) out[i] = v[i * channels + c];
  return out;
}

// Least-squares fit of a·sin + b·cos + dc at `freq` over x[from, to): the sine's amplitude and
// the RMS of what the fit leaves over (distortion and noise).
struct ToneFit {
  double amplitude = 0.0;
  double residualRms = 0.0;
};
inline ToneFit FitTone(const std::vector<double>& x, double freq, int rate, size_t from,
                       size_t to) {
  double m[3][3] = {}, r[3] = {};
  auto basis = [&](size_t n, double* b) {
    const double w = 2.0 * kPi * freq * static_cast<double>(n) / rate;
    b[0] = std::sin(w);
    b[1] = std::cos(w);
    b[2] = 1.0;
  };
  for (size_t n = from; n < to; ++n) {
    double b[3];
    basis(n, b);
    for (int i = 0; i < 3; ++i) {
      r[i] += b[i] * x[n];
      for (int j = 0; j < 3; ++j) m[i][j] += b[i] * b[j];
    }
  }
  // Gaussian elimination on the 3×3 normal equations.
  for (int i = 0; i < 3; ++i) {
    for (int k = i + 1; k < 3; ++k) {
      const double f = m[k][i] / m[i][i];
      for (int j = i; j < 3; ++j) m[k][j] -= f * m[i][j];
      r[k] -= f * r[i];
    }
  }
  double c[3];
  for (int i = 2; i >= 0; --i) {
    double s = r[i];
    for (int j = i + 1; j < 3; ++j) s -= m[i][j] * c[j];
    c[i] = s / m[i][i];
  }
  double e2 = 0.0;
  for (size_t n = from; n < to; ++n) {
    double b[3];
    basis(n, b);
    const double e = x[n] - (c[0] * b[0] + c[1] * b[1] + c[2] * b[2]);
    e2 += e * e;
  }
  return {std::hypot(c[0], c[1]), std::sqrt(e2 / static_cast<double>(to - from))};
}

// The frequency response at f/rate of an impulse response.
inline std::complex<double> Response(const std::vector<double>& h, double fOverRate) {
  std::complex<double> s = 0.0;
  const std::complex<double> step = std::polar(1.0, -2.0 * kPi * fOverRate);
  std::complex<double> z = 1.0;
  for (size_t n = 0; n < h.size(); ++n) {
    s += h[n] * z;
    z *= step;
    if (n % 1024 == 1023) z /= std::abs(z);  // keep the rotation on the unit circle
  }
  return s;
}

inline double Rms(const std::vector<double>& x, size_t from, size_t to) {
  double s = 0.0;
  for (size_t n = from; n < to; ++n) s += x[n] * x[n];
  return std::sqrt(s / static_cast<double>(to - from));
}

}  // namespace dsptest
