// Click removal. The stream is cut into blocks; each block is examined with some already
// repaired history before it and some look-ahead after it, so the output runs a fixed
// kDeclickerLatency frames behind the input.
//
// Per block and channel: fit an autoregressive model, compute its forward and backward
// prediction errors, and flag samples where both exceed `threshold` robust deviations. A click
// shows in both directions at the same place; the onset of a note after silence shows only in the
// forward error (its backward prediction from the note works), so it is left alone. Flags closer
// than `fusion` samples join into one event; events up to `burst` samples long (plus a small
// margin) are replaced by least-squares interpolation from the model. A second pass refits the
// model on the repaired block and catches what the first one missed.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/armodel.h"
#include "dsp/audiodsp.h"

namespace audiodsp {

namespace {

constexpr int kOrder = 32;
constexpr int kHistory = 1024;  // repaired samples before the block: model and repair context
constexpr int kBlock = 1024;
constexpr int kAhead = audiodsp::kDeclickerLatency - kBlock;  // look-ahead after the block
constexpr int kWork = kHistory + kBlock + kAhead;
constexpr int kFitStart = kHistory + kBlock / 2 - 1024;  // the model is fitted on 2048 samples
constexpr int kFitLength = 2048;                         // centred on the block
constexpr int kRing = 8192;  // frames kept: work span plus output still owed, rounded up
constexpr int kMargin = 2;   // samples repaired on either side of an event
constexpr int kMaxBurst = 200;
constexpr int kMaxFusion = 30;
constexpr int kPasses = 2;
static_assert(kFitStart >= 0 && kFitStart + kFitLength <= kWork);
static_assert(kAhead >= kMaxBurst + kMaxFusion + 2 * kMargin + kOrder + 1);
static_assert(kRing >= kWork + audiodsp::kDeclickerLatency + kBlock);

}  // namespace

struct Declicker {
  Declicker(int r, int ch)
      : rate(r),
        channels(ch),
        ring(static_cast<size_t>(kRing) * ch, 0.0f),
        x(kWork),
        ef(kWork),
        eb(kWork),
        window(kFitLength),
        scratch(kBlock),
        a(kOrder + 1),
        r(kOrder + 1),
        gap(kOrder, kMaxBurst + 2 * kMargin) {
    for (int i = 0; i < kFitLength; ++i) {
      window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / kFitLength);
    }
  }

  float& At(int64_t frame, int c) {
    return ring[static_cast<size_t>(frame & (kRing - 1)) * channels + c];
  }

  void Reset() {
    std::fill(ring.begin(), ring.end(), 0.0f);
    totalIn = totalOut = 0;
    blocks = 0;
  }

  // Median absolute value of e[from, to), scaled to a standard deviation.
  double Deviation(const std::vector<double>& e, int from, int to) {
    const int n = to - from;
    if (n <= 0) return 0.0;
    for (int i = 0; i < n; ++i) scratch[i] = std::abs(e[from + i]);
    std::nth_element(scratch.begin(), scratch.begin() + n / 2, scratch.begin() + n);
    return 1.4826 * scratch[n / 2];
  }

  // One detection and repair pass over x[0, valid); answers whether anything was repaired.
  bool Pass(int valid) {
    EstimateAr(x.data() + kFitStart, window.data(), std::min(kFitLength, valid - kFitStart), kOrder,
               a.data(), r.data());
    const int fwdFrom = kOrder, bwdTo = valid - kOrder;
    for (int n = fwdFrom; n < valid; ++n) {
      double s = 0.0;
      for (int k = 0; k <= kOrder; ++k) s += a[k] * x[n - k];
      ef[n] = s;
    }
    for (int n = 0; n < bwdTo; ++n) {
      double s = 0.0;
      for (int k = 0; k <= kOrder; ++k) s += a[k] * x[n + k];
      eb[n] = s;
    }
    const int blockEnd = std::min(kHistory + kBlock, bwdTo);
    // A floor far below any audible level keeps digital silence from flagging rounding noise.
    const double limitF = threshold * std::max(Deviation(ef, kHistory, blockEnd), 1e-9);
    const double limitB = threshold * std::max(Deviation(eb, kHistory, blockEnd), 1e-9);

    const int scanFrom = kHistory - fusion - burst - kMargin;
    const int scanTo = std::min(kHistory + kBlock + burst + fusion + kMargin, bwdTo);
    bool repaired = false;
    int runStart = -1, runLast = -1;
    auto closeRun = [&] {
      if (runStart < kHistory || runStart >= kHistory + kBlock) return;  // another block's event
      if (runLast - runStart + 1 > burst) return;                        // not a click
      const int from = std::max(runStart - kMargin, kHistory);  // earlier samples are out already
      const int to = runLast + 1 + kMargin;
      if (to + kOrder > valid) return;
      repaired |= gap.Fill(x.data(), from, to, a.data());
    };
    for (int n = scanFrom; n < scanTo; ++n) {
      if (!(std::abs(ef[n]) > limitF && std::abs(eb[n]) > limitB)) continue;
      if (runStart >= 0 && n - runLast <= fusion) {
        runLast = n;
        continue;
      }
      if (runStart >= 0) closeRun();
      runStart = runLast = n;
    }
    // An event still open at the end of the scan may go on: only a closed one is repaired.
    if (runStart >= 0 && scanTo - runLast > fusion) closeRun();
    return repaired;
  }

  // Examines block `k` with the input known up to totalIn.
  void ProcessBlock(int64_t k) {
    const int64_t origin = k * kBlock - kHistory;
    const int valid = static_cast<int>(std::min<int64_t>(kWork, totalIn - origin));
    for (int c = 0; c < channels; ++c) {
      for (int i = 0; i < kWork; ++i) {
        const int64_t f = origin + i;
        x[i] = (f >= 0 && i < valid) ? At(f, c) : 0.0;
      }
      for (int pass = 0; pass < kPasses; ++pass) {
        if (!Pass(valid)) break;
      }
      for (int i = kHistory; i < valid; ++i) At(origin + i, c) = static_cast<float>(x[i]);
    }
  }

  // Copies the frames that are final and not yet handed out; answers their count.
  int Emit(float* dst, int64_t upTo) {
    const int n = static_cast<int>(std::max<int64_t>(0, upTo - totalOut));
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c)
        dst[static_cast<size_t>(i) * channels + c] = At(totalOut + i, c);
    }
    totalOut += n;
    return n;
  }

  int rate, channels;
  double threshold = 3.0;
  int fusion = 20, burst = 100;
  std::vector<float> ring;  // interleaved input, repaired in place
  int64_t totalIn = 0, totalOut = 0, blocks = 0;
  std::vector<double> x, ef, eb, window, scratch, a, r;
  GapInterpolator gap;
};

}  // namespace audiodsp

using audiodsp::Declicker;

Declicker* NewDeclicker(int rate, int channels) {
  if (rate <= 0 || channels < 1 || channels > audiodsp::kMaxChannels) return nullptr;
  return std::make_unique<Declicker>(rate, channels).release();
}

int Declicker_setparam(Declicker* h, int index, float value) {
  if (!h || !std::isfinite(value)) return -1;
  switch (index) {
    case 0:
      h->threshold = std::clamp(static_cast<double>(value), 1.0, 12.0);
      return 0;
    case 1:
      h->fusion =
          static_cast<int>(std::lround(std::clamp(value, 1.0f, float(audiodsp::kMaxFusion))));
      return 0;
    case 2:
      h->burst =
          static_cast<int>(std::lround(std::clamp(value, 10.0f, float(audiodsp::kMaxBurst))));
      return 0;
    default:
      return -1;
  }
}

int Declicker_process(Declicker* h, const float* src, float* dst, int frames) {
  if (!h || !src || !dst || frames <= 0) return 0;
  const int ch = h->channels;
  int used = 0, written = 0;
  while (used < frames) {
    // Take input up to the point where the next block has its full look-ahead.
    const int64_t due = (h->blocks + 1) * audiodsp::kBlock + audiodsp::kAhead;
    const int n = static_cast<int>(std::min<int64_t>(frames - used, due - h->totalIn));
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < ch; ++c)
        h->At(h->totalIn + i, c) = src[static_cast<size_t>(used + i) * ch + c];
    }
    h->totalIn += n;
    used += n;
    if (h->totalIn == due) h->ProcessBlock(h->blocks++);
    written +=
        h->Emit(dst + static_cast<size_t>(written) * ch, h->totalIn - audiodsp::kDeclickerLatency);
  }
  return written;
}

int Declicker_flush(Declicker* h, float* dst) {
  if (!h || !dst) return 0;
  while (h->blocks * audiodsp::kBlock < h->totalIn) h->ProcessBlock(h->blocks++);
  const int written = h->Emit(dst, h->totalIn);
  h->Reset();
  return written;
}

void Declicker_reset(Declicker* h) {
  if (h) h->Reset();
}

void DeleteDeclicker(Declicker* h) { std::unique_ptr<Declicker> owned(h); }
