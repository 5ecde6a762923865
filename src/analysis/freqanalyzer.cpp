/*
 * Accumulates an averaged, windowed power spectrum of interleaved one- or two-channel audio and
 * reports it as dB levels and integer plot coordinates. Setup comes first: it checks the size,
 * window and channel count and clears all sums. Feed collects samples into blocks of n frames and
 * transforms each full one; Finish transforms the zero-padded remainder, scales the sums and marks
 * the spectrum ready, after which Feed and Finish do nothing until the next Setup.
 */
#include "analysis/freqanalyzer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {
// Like the plot's integer arithmetic: a × b / c rounded to nearest.
int MulDiv(int64_t a, int64_t b, int64_t c) {
  // Rounds halves away from zero: 5 × 1 / 2 gives 3, -5 × 1 / 2 gives -3; a zero divisor gives -1.
  if (c == 0) return -1;
  const int64_t p = a * b;
  const int64_t half = (c > 0 ? c : -c) / 2;
  return static_cast<int>((p >= 0) == (c > 0) ? (p + half) / c : (p - half) / c);
}
}  // namespace

const std::vector<std::string>& TSpectrum::WindowNames() {
  // Each name's position is the window type number that Window and Setup take.
  static const std::vector<std::string> names = {
      "Rectangular", "Hamming", "Hanning", "Blackman", "Bartlett", "BartlettHann",
      "BlackmanHarris", "Cosine", "Flattop", "Gaussian", "Nuttall"};
  return names;
}

std::vector<float> TSpectrum::Window(int type, int n) {
  constexpr double pi = std::numbers::pi;
  // Type 0 and any number without a case give all ones.
  std::vector<float> w(static_cast<size_t>(std::max(n, 0)));
  const double m = n - 1;
  // Some windows take M as a float, which is exact for every size offered.
  const double mf = static_cast<float>(m);
  for (int i = 0; i < n; ++i) {
    double v = 1.0;
    switch (type) {
      case 1: v = 0.53836 - 0.46164 * std::cos(2 * pi * i / m); break;
      case 2: v = 0.5 * (1 - std::cos(2 * pi * i / m)); break;
      case 3:
        v = 0.36111 - 0.48819 * std::cos(2 * pi * i / mf) + 0.14128 * std::cos(4 * pi * i / mf) -
            0.01168 * std::cos(6 * pi * i / mf);
        break;
      case 4: v = (2 / mf) * (mf / 2 - std::abs(i - mf / 2)); break;
      case 5: v = 0.62 - 0.48 * std::abs(i / m - 0.5) - 0.38 * std::cos(2 * pi * i / m); break;
      case 6:
        v = 0.35875 - 0.48829 * std::cos(2 * pi * i / mf) + 0.14128 * std::cos(4 * pi * i / mf) -
            0.01168 * std::cos(6 * pi * i / mf);
        break;
      case 7: v = std::sin(pi * i / m); break;
      case 8:
        v = 1 - 1.93 * std::cos(2 * pi * i / mf) + 1.29 * std::cos(4 * pi * i / mf) -
            0.388 * std::cos(6 * pi * i / mf) + 0.032 * std::cos(8 * pi * i / mf);
        break;
      case 9: {
        const double a = (i - m / 2) / (0.3 * m / 2);
        v = std::exp(-0.5 * a * a);
        break;
      }
      case 10:
        v = 0.355768 - 0.487396 * std::cos(2 * pi * i / mf) +
            0.144232 * std::cos(4 * pi * i / mf) - 0.012604 * std::cos(6 * pi * i / mf);
        break;
      default: break;
    }
    w[static_cast<size_t>(i)] = static_cast<float>(v);
  }
  return w;
}

void TSpectrum::Setup(int n, int channelCount, uint32_t rate, int type) {
  if (n < kMinSize || n > kMaxSize || (n & (n - 1)) != 0)
    throw std::invalid_argument("The FFT size must be a power of two from 32 to 32768.");
  if (type < 0 || type >= kWindowTypes) throw std::invalid_argument("Unknown window type.");
  if (channelCount < 1 || channelCount > 2)
    throw std::invalid_argument("The spectrum takes one or two channels.");
  ready = false;
  size = n;
  channels = channelCount;
  sampleRate = rate;
  windowType = type;
  // Only bins 0..n/2-1 are filled; each power row's extra last entry stays zero.
  bins = n / 2;
  window = Window(type, n);
  windowSum = 0;
  for (float v : window) windowSum += v;
  fft.reset(NewFFT(n, 0));
  work.assign(static_cast<size_t>(n), 0.0f);
  block.assign(static_cast<size_t>(n) * channels, 0.0f);
  blockFill = 0;
  power.assign(static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(bins) + 1));
  blocks = 0;
}

void TSpectrum::Feed(const float* samples, int64_t frames) {
  if (!fft || frames <= 0) return;
  // A call takes frames × channels values, and a part block carries over to the next call: with n
  // = 1024 stereo (2048 values), 3000 frames give 6000 values, so two blocks are transformed and
  // 1904 values wait.
  const int64_t total = frames * channels;
  const int64_t capacity = static_cast<int64_t>(block.size());
  for (int64_t done = 0; done < total;) {
    const int64_t n = std::min(total - done, capacity - blockFill);
    std::copy(samples + done, samples + done + n, block.begin() + blockFill);
    blockFill += n;
    done += n;
    if (blockFill == capacity) {
      ProcessBlock();
      blockFill = 0;
    }
  }
}

void TSpectrum::ProcessBlock() {
  for (int c = 0; c < channels; ++c) {
    for (int i = 0; i < size; ++i)
      work[static_cast<size_t>(i)] = block[static_cast<size_t>(i) * channels + c] * window[i];
    FFT_process(fft.get(), work.data(), work.data(), 0);
    std::vector<double>& row = power[static_cast<size_t>(c)];
    for (int k = 0; k < bins; ++k) {
      // Bin k is read as the pair at 2k and 2k + 1 of the transformed buffer; powers add up over
      // blocks until Finish averages them.
      const double re = work[2 * static_cast<size_t>(k)], im = work[2 * static_cast<size_t>(k) + 1];
      row[static_cast<size_t>(k)] += re * re + im * im;
    }
  }
  ++blocks;
}

void TSpectrum::Finish() {
  if (!fft) return;
  if (blockFill > 0) {
    // The zero-padded remainder counts as a whole block in the average.
    std::fill(block.begin() + blockFill, block.end(), 0.0f);
    ProcessBlock();
  }
  fft.reset();
  blockFill = 0;
  if (blocks > 0) {
    // Divides each magnitude by bins and by the window's mean, squared for power, then averages
    // over blocks: with n = 1024 and the rectangular window every sum is multiplied by 1/512² and
    // divided by the block count.
    double c = (1.0 / bins) / (windowSum / size);
    c = c * c / blocks;
    for (std::vector<double>& row : power)
      for (double& v : row) v *= c;
  }
  ready = true;
  work = {};
}

double TSpectrum::Power(int channel, int bin) const {
  if (channel < 0 || channel >= static_cast<int>(power.size()) || bin < 0 || bin > bins) return 0;
  return power[static_cast<size_t>(channel)][static_cast<size_t>(bin)];
}

float TSpectrum::LevelDb(int channel, int bin) const {
  if (power.empty()) return kFloorDb;
  const double v = Power(channel, bin);
  // The negated test also sends NaN to the floor.
  if (!(v > 0)) return kFloorDb;
  // Positive dB below full scale: power 0.01 gives 20.
  const double db = -10.0 * std::log10(v);
  return std::isfinite(db) ? static_cast<float>(db) : kFloorDb;
}

std::vector<std::pair<int, int>> TSpectrum::PlotPoints(int channel, int plotRight,
                                                       int plotBottom) const {
  std::vector<std::pair<int, int>> points;
  if (!ready || bins < 2) return points;
  constexpr int left = 38;
  for (int k = 0; k < bins; ++k) {
    // The left margin is fixed at 38; with plotRight 538 and 512 bins, bin 511 lands on x = 538.
    const int y = std::min(static_cast<int>(LevelDb(channel, k) / 100.0 * plotBottom), plotBottom - 1);
    points.emplace_back(left + MulDiv(plotRight - left, k, bins - 1), y);
  }
  return points;
}

std::pair<int, double> TSpectrum::ReadOut(int channel, int x, int plotRight) const {
  constexpr int left = 38;
  if (x <= left || plotRight <= left) return {0, 0.0};
  // At 44100 Hz with plotRight 538 and x 288: 22050 × 250 / 500 = 11025 Hz, and with 512 bins 511
  // × 250 / 500 = 255.5 rounds to bin 256.
  const int f = MulDiv(sampleRate / 2, x - left, plotRight - left);
  const int bin = std::clamp(MulDiv(bins - 1, x - left, plotRight - left), 0, std::max(bins - 1, 0));
  return {f, -LevelDb(channel, bin)};
}
