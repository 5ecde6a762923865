// Noise gate, peak limiter and compressor. All three link their channels (one gain for the whole
// frame, so the stereo image does not wander) and produce exactly as many frames as they get.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "dsp/audiodsp.h"

namespace audiodsp {

namespace {

double DbToGain(double db) { return std::pow(10.0, db / 20.0); }

// Coefficient of a one-pole smoother with time constant `ms`.
double PoleFor(double ms, int rate) { return std::exp(-1000.0 / (std::max(ms, 1e-3) * rate)); }

int FramesFor(double ms, int rate) {
  return std::max(1, static_cast<int>(std::lround(ms * rate / 1000.0)));
}

float FramePeak(const float* frame, int channels) {
  float peak = 0.0f;
  for (int c = 0; c < channels; ++c) peak = std::max(peak, std::abs(frame[c]));
  return peak;
}

// One slider of a processor: its range and the field it sets.
template <typename T>
struct TParam {
  double lo, hi;
  double T::*field;
};

// Sets parameter `index` from the processor's table, clamped into its range; -1 for an index
// the table does not have or a value that is not a number.
template <typename T, size_t N>
int SetParam(T* h, const TParam<T> (&table)[N], int index, float value) {
  if (!h || index < 0 || index >= static_cast<int>(N) || !std::isfinite(value)) return -1;
  h->*(table[index].field) = std::clamp(static_cast<double>(value), table[index].lo, table[index].hi);
  h->Update();
  return 0;
}

}  // namespace

// ---- Gate ------------------------------------------------------------------------------------
struct NGate {
  NGate(int r, int ch) : rate(r), channels(ch) { Update(); }

  void Update() {
    threshold = DbToGain(thresholdDb);
    makeup = DbToGain(makeupDb);
    openStep = 1.0 / (attackMs * rate / 1000.0);
    closeStep = 1.0 / (releaseMs * rate / 1000.0);
    holdFrames = FramesFor(20.0, rate);
  }
  void Reset() {
    // A gate applied in the middle of a recording starts open: starting closed would fade in
    // whatever loud material the range begins with.
    phase = 1.0;
    hold = 0;
  }

  int rate, channels;
  double attackMs = 50.0, releaseMs = 100.0, thresholdDb = -45.0, makeupDb = 0.0;
  double threshold = 0.0, makeup = 1.0, openStep = 0.0, closeStep = 0.0;
  int holdFrames = 0;
  double phase = 1.0;  // 0 closed … 1 open; the gain follows it through a smooth S-curve
  int hold = 0;
};

// ---- Limiter ---------------------------------------------------------------------------------
struct Limiter {
  Limiter(int r, int ch) : rate(r), channels(ch) { Update(); }

  void Update() {
    ceiling = DbToGain(ceilingDb);
    drive = DbToGain(ceilingDb - thresholdDb);
    releasePole = PoleFor(releaseMs, rate);
    // Holding the reduced gain across one half period of a 50 Hz wave keeps the gain from
    // rippling between the crests of a steady tone, which would distort it.
    holdFrames = FramesFor(10.0, rate);
  }
  void Reset() {
    gain = 1.0;
    hold = 0;
  }

  int rate, channels;
  double releaseMs = 25.0, ceilingDb = 0.0, thresholdDb = 0.0;
  double ceiling = 1.0, drive = 1.0, releasePole = 0.0;
  int holdFrames = 0;
  double gain = 1.0;
  int hold = 0;
};

// ---- Compressor ------------------------------------------------------------------------------
struct LACompressor {
  LACompressor(int r, int ch, int maxDelay)
      : rate(r),
        channels(ch),
        delay(std::clamp(FramesFor(5.0, r), 0, std::max(maxDelay, 0))),
        line(static_cast<size_t>(std::max(delay, 1)) * static_cast<size_t>(ch), 0.0f) {
    Update();
  }

  void Update() {
    attackPole = PoleFor(attackMs, rate);
    releasePole = PoleFor(releaseMs, rate);
  }

  // Gain reduction in dB (≥ 0) of the static curve at input level x dB.
  double Reduction(double x) const {
    const double over = x - thresholdDb;
    double y;
    if (2.0 * over < -kneeDb) {
      y = x;
    } else if (kneeDb > 0.0 && 2.0 * std::abs(over) <= kneeDb) {
      const double t = over + kneeDb / 2.0;
      y = x + (1.0 / ratio - 1.0) * t * t / (2.0 * kneeDb);
    } else {
      y = thresholdDb + over / ratio;
    }
    return x - y;
  }

  int rate, channels;
  int delay;  // look-ahead in frames
  std::vector<float> line;
  size_t pos = 0;
  double thresholdDb = 0.0, kneeDb = 0.0, attackMs = 30.0, releaseMs = 150.0, ratio = 3.0,
         makeupDb = 0.0;
  bool lookAhead = false;
  double attackPole = 0.0, releasePole = 0.0;
  // Smooth decoupled peak detector on the gain reduction: an instant-attack peak follower with
  // the release time, then a one-pole attack smoother. A steady tone then settles on the static
  // curve at its peak level.
  double peakReduction = 0.0, reduction = 0.0;
};

}  // namespace audiodsp

using audiodsp::LACompressor;
using audiodsp::Limiter;
using audiodsp::NGate;

// ---- Gate ------------------------------------------------------------------------------------
NGate* NewNGate(int rate, int channels) {
  if (rate <= 0 || channels < 1 || channels > audiodsp::kMaxChannels) return nullptr;
  return std::make_unique<NGate>(rate, channels).release();
}

int NGate_setparam(NGate* h, int index, float value) {
  static constexpr audiodsp::TParam<NGate> kParams[] = {{0.1, 500.0, &NGate::attackMs},
                                                        {0.1, 500.0, &NGate::releaseMs},
                                                        {-60.0, 0.0, &NGate::thresholdDb},
                                                        {-30.0, 30.0, &NGate::makeupDb}};
  return audiodsp::SetParam(h, kParams, index, value);
}

void NGate_process(NGate* h, const float* src, float* dst, int frames) {
  if (!h || !src || !dst || frames <= 0) return;
  const int ch = h->channels;
  for (int i = 0; i < frames; ++i) {
    const float* in = src + static_cast<long>(i) * ch;
    float* out = dst + static_cast<long>(i) * ch;
    if (audiodsp::FramePeak(in, ch) >= h->threshold) h->hold = h->holdFrames;
    if (h->hold > 0) {
      --h->hold;
      h->phase = std::min(1.0, h->phase + h->openStep);
    } else {
      h->phase = std::max(0.0, h->phase - h->closeStep);
    }
    const double p = h->phase;
    const double g = p * p * (3.0 - 2.0 * p) * h->makeup;
    for (int c = 0; c < ch; ++c) out[c] = static_cast<float>(in[c] * g);
  }
}

void NGate_reset(NGate* h) {
  if (h) h->Reset();
}

void DeleteNGate(NGate* h) { std::unique_ptr<NGate> owned(h); }

// ---- Limiter ---------------------------------------------------------------------------------
Limiter* NewLimiter(int rate, int channels) {
  if (rate <= 0 || channels < 1 || channels > audiodsp::kMaxChannels) return nullptr;
  return std::make_unique<Limiter>(rate, channels).release();
}

int Limiter_setparam(Limiter* h, int index, float value) {
  static constexpr audiodsp::TParam<Limiter> kParams[] = {{1.0, 100.0, &Limiter::releaseMs},
                                                          {-30.0, 0.0, &Limiter::ceilingDb},
                                                          {-30.0, 0.0, &Limiter::thresholdDb}};
  return audiodsp::SetParam(h, kParams, index, value);
}

void Limiter_process(Limiter* h, const float* src, float* dst, int frames) {
  if (!h || !src || !dst || frames <= 0) return;
  const int ch = h->channels;
  const double ceiling = h->ceiling;
  const float limit = static_cast<float>(ceiling);
  for (int i = 0; i < frames; ++i) {
    const float* in = src + static_cast<long>(i) * ch;
    float* out = dst + static_cast<long>(i) * ch;
    const double peak = audiodsp::FramePeak(in, ch) * h->drive;
    const double needed = peak > ceiling ? ceiling / peak : 1.0;
    if (needed <= h->gain) {
      h->gain = needed;
      h->hold = h->holdFrames;
    } else if (h->hold > 0) {
      --h->hold;
    } else {
      h->gain = needed - (needed - h->gain) * h->releasePole;
    }
    const double g = h->gain * h->drive;
    // The gain already keeps every sample within the ceiling; the clamp only absorbs rounding.
    for (int c = 0; c < ch; ++c) out[c] = std::clamp(static_cast<float>(in[c] * g), -limit, limit);
  }
}

void Limiter_reset(Limiter* h) {
  if (h) h->Reset();
}

void DeleteLimiter(Limiter* h) { std::unique_ptr<Limiter> owned(h); }

// ---- Compressor ------------------------------------------------------------------------------
LACompressor* NewLACompressor(int rate, int channels, int maxDelayFrames) {
  if (rate <= 0 || channels < 1 || channels > audiodsp::kMaxChannels) return nullptr;
  return std::make_unique<LACompressor>(rate, channels, maxDelayFrames).release();
}

int LACompressor_setparam(LACompressor* h, int index, float value) {
  static constexpr audiodsp::TParam<LACompressor> kParams[] = {
      {-50.0, 10.0, &LACompressor::thresholdDb}, {0.0, 30.0, &LACompressor::kneeDb},
      {0.1, 100.0, &LACompressor::attackMs},     {1.0, 800.0, &LACompressor::releaseMs},
      {1.0, 16.0, &LACompressor::ratio},         {-10.0, 20.0, &LACompressor::makeupDb}};
  if (index == 6) {  // the look-ahead switch
    if (!h || std::isnan(value)) return -1;
    h->lookAhead = value != 0.0f;
    h->Update();
    return 0;
  }
  return audiodsp::SetParam(h, kParams, index, value);
}

void LACompressor_process(LACompressor* h, const float* src, float* dst, int frames) {
  if (!h || !src || !dst || frames <= 0) return;
  const int ch = h->channels;
  const double aA = h->attackPole, aR = h->releasePole;
  const bool delayed = h->lookAhead && h->delay > 0;
  for (int i = 0; i < frames; ++i) {
    const float* in = src + static_cast<long>(i) * ch;
    float* out = dst + static_cast<long>(i) * ch;
    const double level = 20.0 * std::log10(std::max(audiodsp::FramePeak(in, ch), 1e-10f));
    const double target = h->Reduction(level);
    h->peakReduction = std::max(target, aR * h->peakReduction + (1.0 - aR) * target);
    h->reduction = aA * h->reduction + (1.0 - aA) * h->peakReduction;
    const double g = audiodsp::DbToGain(h->makeupDb - h->reduction);
    // The delay line always runs, so that switching look-ahead on finds it filled.
    float* slot = h->line.data() + h->pos * static_cast<size_t>(ch);
    for (int c = 0; c < ch; ++c) {
      const float x = in[c];
      const float y = delayed ? slot[c] : x;
      slot[c] = x;
      out[c] = static_cast<float>(y * g);
    }
    if (++h->pos >= h->line.size() / static_cast<size_t>(ch)) h->pos = 0;
  }
}

int LACompressor_getdelay(const LACompressor* h) {
  if (!h) return 0;
  return h->lookAhead ? h->delay : 0;
}

void DeleteLACompressor(LACompressor* h) { std::unique_ptr<LACompressor> owned(h); }
