#include "analysis/truepeak.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Long interpolator: 2·kHalf taps per phase, kPhases phases per sample gap.
constexpr int kHalf = 96;
constexpr int kPhases = 32;
// Short interpolator for the estimates: 2·kShortHalf taps, at a quarter, a half and three
// quarters of the gap.
constexpr int kShortHalf = 24;
// Gaps whose estimate is this far below the peak so far are not searched. The estimate reads
// low by at most about 1.5 dB up to 0.47 of the rate (0.7 dB from its coarse grid, the rest
// from its short filter).
constexpr double kMarginDb = 3.0;
const double kMargin = std::pow(10.0, -kMarginDb / 20);
// Samples of context kept before the next gap: the long filter's reach and the search's.
constexpr int kContext = kHalf + 4;

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// Taps of a Kaiser-windowed sinc at fractional position t (0..1) for the samples
// gap - half + 1 … gap + half, normalised so a constant passes unchanged.
std::vector<float> Kernel(int half, double beta, double t) {
  std::vector<float> taps(2 * static_cast<size_t>(half));
  double sum = 0;
  std::vector<double> values(taps.size());
  for (int j = -half + 1; j <= half; ++j) {
    const double tau = j - t;
    const double sinc = tau == 0 ? 1.0 : std::sin(std::numbers::pi * tau) / (std::numbers::pi * tau);
    const double r = tau / half;
    const double window = std::fabs(r) >= 1 ? 0 : BesselI0(beta * std::sqrt(1 - r * r)) / BesselI0(beta);
    values[static_cast<size_t>(j + half - 1)] = sinc * window;
    sum += sinc * window;
  }
  for (size_t i = 0; i < taps.size(); ++i) taps[i] = static_cast<float>(values[i] / sum);
  return taps;
}

struct TTables {
  std::vector<std::vector<float>> fine;   // kPhases + 1 phases of the long interpolator
  std::vector<std::vector<float>> coarse;  // the three estimate phases
  TTables() {
    for (int p = 0; p <= kPhases; ++p) fine.push_back(Kernel(kHalf, 8.0, double(p) / kPhases));
    for (int q = 1; q <= 3; ++q) coarse.push_back(Kernel(kShortHalf, 7.0, q / 4.0));
  }
};

const TTables& Tables() {
  static const TTables tables;
  return tables;
}

// n is a multiple of 8; eight running sums let the compiler use vector instructions.
float Dot(const float* x, const float* taps, int n) {
  float sums[8] = {};
  for (int i = 0; i < n; i += 8)
    for (int k = 0; k < 8; ++k) sums[k] += x[i + k] * taps[i + k];
  return ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
}

}  // namespace

TTruePeakMeter::TTruePeakMeter(int channels) : channels_(static_cast<size_t>(channels)) {
  // Silence before the signal, so its first gaps have context.
  for (TChannel& ch : channels_) {
    ch.x.assign(kContext, 0.0f);
    ch.next = kContext;
  }
}

void TTruePeakMeter::Add(const float* frames, int64_t count) {
  const int n = static_cast<int>(channels_.size());
  for (int c = 0; c < n; ++c) {
    TChannel& ch = channels_[static_cast<size_t>(c)];
    const size_t from = ch.x.size();
    ch.x.resize(from + static_cast<size_t>(count));
    for (int64_t f = 0; f < count; ++f) ch.x[from + static_cast<size_t>(f)] = frames[f * n + c];
    Examine(ch, false);
  }
}

void TTruePeakMeter::AddChannel(int channel, const float* samples, int64_t count) {
  TChannel& ch = channels_[static_cast<size_t>(channel)];
  ch.x.insert(ch.x.end(), samples, samples + count);
  Examine(ch, false);
}

void TTruePeakMeter::Finish() {
  for (TChannel& ch : channels_) {
    ch.x.insert(ch.x.end(), kContext + 1, 0.0f);
    Examine(ch, true);
  }
}

double TTruePeakMeter::Interpolate(const float* x, int64_t gap, int phase) const {
  return Dot(x + gap - kHalf + 1, Tables().fine[static_cast<size_t>(phase)].data(), 2 * kHalf);
}

// The largest magnitude around gap (between samples gap and gap + 1) and its neighbours.
double TTruePeakMeter::Refine(const TChannel& ch, int64_t gap) const {
  const float* x = ch.x.data();
  // Eight points per gap over the gap before, this one and the next.
  double best = 0;
  int64_t bestGap = gap;
  int bestPhase = 0;
  for (int64_t g = gap - 1; g <= gap + 1; ++g)
    for (int p = 0; p < kPhases; p += kPhases / 8) {
      const double v = std::fabs(Interpolate(x, g, p));
      if (v > best) best = v, bestGap = g, bestPhase = p;
    }
  // Every phase within an eighth of a gap of the best point.
  int64_t position = bestGap * kPhases + bestPhase;
  const int64_t from = position - kPhases / 8, to = position + kPhases / 8;
  std::vector<double> values;
  for (int64_t q = from; q <= to; ++q) {
    const int64_t g = q >= 0 ? q / kPhases : (q - kPhases + 1) / kPhases;
    values.push_back(std::fabs(Interpolate(x, g, static_cast<int>(q - g * kPhases))));
  }
  const auto top = std::max_element(values.begin(), values.end());
  const size_t i = static_cast<size_t>(top - values.begin());
  double peak = *top;
  // A parabola through the best point and its neighbours puts the top between the phases.
  if (i > 0 && i + 1 < values.size()) {
    const double a = values[i - 1], b = values[i], c = values[i + 1];
    const double d = a - 2 * b + c;
    if (d < 0) peak = std::max(peak, b - (a - c) * (a - c) / (8 * d));
  }
  return std::max(peak, best);
}

void TTruePeakMeter::Examine(TChannel& ch, bool final) {
  const TTables& tables = Tables();
  // A gap can be searched once the context after it is there.
  const int64_t last = static_cast<int64_t>(ch.x.size()) - kContext;
  const float* x = ch.x.data();
  for (int64_t g = ch.next; g <= last; ++g) {
    // The true peak is never below the sample peak.
    ch.peak = std::max(ch.peak, static_cast<double>(std::fabs(x[g])));
    float estimate = std::max(std::fabs(x[g]), std::fabs(x[g + 1]));
    for (int q = 0; q < 3; ++q)
      estimate = std::max(estimate, std::fabs(Dot(x + g - kShortHalf + 1,
                                                   tables.coarse[static_cast<size_t>(q)].data(),
                                                   2 * kShortHalf)));
    // The gap before was a top of the estimates: search around it.
    const bool rising = estimate >= ch.previousEstimate;
    if (ch.previousRising && !rising &&
        ch.previousEstimate >= ch.peak * kMargin)
      ch.peak = std::max(ch.peak, Refine(ch, g - 1));
    ch.previousRising = rising;
    ch.previousEstimate = estimate;
    ch.next = g + 1;
  }
  if (final && ch.previousRising && ch.previousEstimate > 0)
    ch.peak = std::max(ch.peak, Refine(ch, ch.next - 1));
  // Keep the context the next gaps need.
  const int64_t keep = kContext;
  if (ch.next > 4 * keep + 65536) {
    const int64_t drop = ch.next - keep;
    ch.x.erase(ch.x.begin(), ch.x.begin() + drop);
    ch.next -= drop;
  }
}
