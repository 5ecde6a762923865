// 31-band graphic equaliser: one peaking section per band, with the section gains solved from the
// slider values so that neighbouring bands' skirts do not add up (all sliders at +12 dB give
// +12 dB, not the +20 dB of independent sections).
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "dsp/audiodsp.h"
#include "dsp/biquadsection.h"

namespace audiodsp {

namespace {

constexpr int kBands = 31;
// Each section spans half an octave between its half-gain (in dB) points: wide enough for the
// sum of sections to stay within about ±0.6 dB between the centres when all sliders agree,
// narrow enough for the gain solution to stay well conditioned.
constexpr double kBandwidthOctaves = 0.5;
// Bands need room below Nyquist for their upper skirt.
constexpr double kHighestCentre = 0.46;
constexpr double kMaxGainDb = 12.0;

// RBJ peaking section; its bandwidth holds in octaves on the warped digital axis.
BiquadCoefficients PeakSection(double fOverRate, double gainDb) {
  if (gainDb == 0.0) return {};
  const double w0 = 2.0 * std::numbers::pi * fOverRate;
  const double sinw = std::sin(w0), cosw = std::cos(w0);
  const double alpha = sinw * std::sinh(std::numbers::ln2 / 2.0 * kBandwidthOctaves * w0 / sinw);
  const double a = std::pow(10.0, gainDb / 40.0);
  const double a0 = 1.0 + alpha / a;
  return {(1.0 + alpha * a) / a0, -2.0 * cosw / a0, (1.0 - alpha * a) / a0, -2.0 * cosw / a0,
          (1.0 - alpha / a) / a0};
}

using Matrix = std::array<std::array<double, kBands>, kBands>;
using Vector = std::array<double, kBands>;

// Solves m·x = b for the first n unknowns (partial pivoting); b becomes x.
void Solve(Matrix m, Vector& b, int n) {
  for (int i = 0; i < n; ++i) {
    int p = i;
    for (int r = i + 1; r < n; ++r) {
      if (std::abs(m[r][i]) > std::abs(m[p][i])) p = r;
    }
    std::swap(m[i], m[p]);
    std::swap(b[i], b[p]);
    for (int r = i + 1; r < n; ++r) {
      const double f = m[r][i] / m[i][i];
      for (int c = i; c < n; ++c) m[r][c] -= f * m[i][c];
      b[r] -= f * b[i];
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int c = i + 1; c < n; ++c) s -= m[i][c] * b[c];
    b[i] = s / m[i][i];
  }
}

}  // namespace

double EQBandCentre(int band) {
  if (band < 1 || band > kBands) return 0.0;
  return 1000.0 * std::pow(10.0, (band - 18) / 10.0);
}

// Runs section a, then section b, over `frames` interleaved frames of CH channels in place. Each
// step takes a frame through a while b takes the frame before it, so the two recursions (and
// those of the channels) do not wait on each other and overlap in the processor: a cascade run
// one section at a time spends most of its time waiting for each multiply. The result is the
// same, sample for sample, as running a over the block and then b.
template <int CH>
void RunPair(const BiquadSection& a, const BiquadSection& b, BiquadSection::State* stateA,
             BiquadSection::State* stateB, float* x, int frames) {
  BiquadSection::State sa[CH], sb[CH];
  float between[CH];
  for (int c = 0; c < CH; ++c) {
    sa[c] = stateA[c];
    sb[c] = stateB[c];
    between[c] = static_cast<float>(a.Step(sa[c], x[c]));
  }
  for (long i = 1; i < frames; ++i) {
    for (int c = 0; c < CH; ++c) {
      const float next = static_cast<float>(a.Step(sa[c], x[i * CH + c]));
      x[(i - 1) * CH + c] = static_cast<float>(b.Step(sb[c], between[c]));
      between[c] = next;
    }
  }
  for (int c = 0; c < CH; ++c) {
    x[(frames - 1L) * CH + c] = static_cast<float>(b.Step(sb[c], between[c]));
    BiquadSection::FlushDenormals(sa[c]);
    BiquadSection::FlushDenormals(sb[c]);
    stateA[c] = sa[c];
    stateB[c] = sb[c];
  }
}

struct EQ {
  EQ(int r, int ch) : rate(r), channels(ch) {
    while (active < kBands && EQBandCentre(active + 1) < kHighestCentre * rate) ++active;
  }

  // Section gains g with Σ_j response_j(centre_i; g_j) = target_i at every active centre. The
  // response of a section in dB is nearly proportional to its gain, so a linear solve with a
  // prototype gain gets close, and a second solve with each section's own gain as its prototype
  // removes most of the remaining error.
  void Design() {
    Vector gains{};
    const bool flat =
        std::all_of(target.begin(), target.begin() + active, [](double g) { return g == 0.0; });
    if (!flat) {
      Vector prototype;
      prototype.fill(kMaxGainDb);
      for (int pass = 0; pass < 2; ++pass) {
        Matrix m;
        for (int j = 0; j < active; ++j) {
          const BiquadCoefficients c = PeakSection(EQBandCentre(j + 1) / rate, prototype[j]);
          for (int i = 0; i < active; ++i) {
            m[i][j] = BiquadMagnitudeDb(c, EQBandCentre(i + 1) / rate) / prototype[j];
          }
        }
        gains = target;
        Solve(m, gains, active);
        for (int j = 0; j < active; ++j) {
          prototype[j] = std::abs(gains[j]) < 0.1 ? std::copysign(0.1, gains[j]) : gains[j];
        }
      }
    }
    for (int j = 0; j < active; ++j) {
      sections[j].Set(PeakSection(EQBandCentre(j + 1) / rate, gains[j]));
    }
    dirty = false;
  }

  int rate;
  int channels;
  int active = 0;
  bool dirty = false;
  Vector target{};
  std::array<BiquadSection, kBands> sections;
  std::array<std::array<BiquadSection::State, kMaxChannels>, kBands> state{};
};

}  // namespace audiodsp

using audiodsp::EQ;

EQ* NewEQ(int rate, int channels) {
  if (rate <= 0 || channels < 1 || channels > audiodsp::kMaxChannels) return nullptr;
  return std::make_unique<EQ>(rate, channels).release();
}

int EQ_setparam(EQ* h, int band, float gainDb) {
  if (!h || band < 1 || band > audiodsp::kBands || !std::isfinite(gainDb)) return -1;
  const double g =
      std::clamp(static_cast<double>(gainDb), -audiodsp::kMaxGainDb, audiodsp::kMaxGainDb);
  if (h->target[band - 1] != g) {
    h->target[band - 1] = g;
    h->dirty = true;
  }
  return 0;
}

void EQ_process(EQ* h, const float* src, float* dst, int frames) {
  if (!h || !src || !dst || frames <= 0) return;
  if (h->dirty) h->Design();
  const int ch = h->channels;
  if (src != dst) std::copy(src, src + static_cast<long>(frames) * ch, dst);
  int b = 0;
  if (ch <= 2) {
    for (; b + 1 < h->active; b += 2) {
      if (ch == 1)
        audiodsp::RunPair<1>(h->sections[b], h->sections[b + 1], h->state[b].data(),
                             h->state[b + 1].data(), dst, frames);
      else
        audiodsp::RunPair<2>(h->sections[b], h->sections[b + 1], h->state[b].data(),
                             h->state[b + 1].data(), dst, frames);
    }
  }
  for (; b < h->active; ++b) {
    for (int c = 0; c < ch; ++c) h->sections[b].Run(h->state[b][c], dst + c, dst + c, frames, ch);
  }
}

void EQ_reset(EQ* h) {
  if (!h) return;
  for (auto& band : h->state) band.fill({});
}

void DeleteEQ(EQ* h) { std::unique_ptr<EQ> owned(h); }
