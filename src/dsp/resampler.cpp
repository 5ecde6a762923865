// Rate and channel conversion over libsoxr. Channels are mapped on the side with fewer of them
// (down-mix before, up-mix after resampling), so soxr filters as few channels as possible.
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/audiodsp.h"

namespace audiodsp {

struct SRC2 {
  ~SRC2() {
    if (soxr) soxr_delete(soxr);
  }

  // Runs soxr on `in` frames (nullptr to drain) and writes at most `room` frames of the mapped
  // output to dst; answers the frames written, or -1 on a soxr failure.
  int64_t Run(const float* in, int64_t inFrames, float* dst, int64_t room) {
    const float* feed = in;
    if (in && srcChannels > dstChannels) {
      Grow(mixed, inFrames);
      for (int64_t i = 0; i < inFrames; ++i) mixed[i] = 0.5f * (in[2 * i] + in[2 * i + 1]);
      feed = mixed.data();
    }
    const bool widen = dstChannels > srcChannels;
    if (widen) Grow(narrow, room);
    float* out = widen ? narrow.data() : dst;
    int64_t produced = 0;
    if (in) {
      // soxr takes the whole input as long as the output room covers it at the rate ratio.
      size_t used = 0, done = 0;
      if (soxr_process(soxr, feed, static_cast<size_t>(inFrames), &used, out,
                       static_cast<size_t>(room), &done) ||
          static_cast<int64_t>(used) != inFrames) {
        return -1;
      }
      produced = static_cast<int64_t>(done);
    } else {
      size_t done = 0;
      do {
        if (soxr_process(soxr, nullptr, 0, nullptr, out + produced * workChannels,
                         static_cast<size_t>(room - produced), &done)) {
          return -1;
        }
        produced += static_cast<int64_t>(done);
      } while (done > 0 && produced < room);
    }
    if (widen) {
      for (int64_t i = produced - 1; i >= 0; --i) dst[2 * i] = dst[2 * i + 1] = narrow[i];
    }
    return produced;
  }

  void Grow(std::vector<float>& v, int64_t frames) {
    if (static_cast<int64_t>(v.size()) < frames) v.resize(static_cast<size_t>(frames));
  }

  int64_t Expected(int64_t frames) const {
    return static_cast<int64_t>(std::llround(static_cast<double>(frames) * dstRate / srcRate));
  }

  soxr_t soxr = nullptr;
  int srcRate = 0, dstRate = 0, srcChannels = 0, dstChannels = 0, workChannels = 0;
  int64_t totalIn = 0, totalOut = 0;
  std::vector<float> mixed, narrow;  // mono scratch for the channel mapping
};

}  // namespace audiodsp

using audiodsp::SRC2;

SRC2* NewSRC2(int srcRate, int dstRate, int srcChannels, int dstChannels, int srcBits, int dstBits,
              int phase) {
  const bool mapped = srcChannels == dstChannels || (std::min(srcChannels, dstChannels) == 1 &&
                                                     std::max(srcChannels, dstChannels) == 2);
  if (srcRate <= 0 || dstRate <= 0 || srcChannels < 1 || dstChannels < 1 ||
      srcChannels > audiodsp::kMaxChannels || dstChannels > audiodsp::kMaxChannels || !mapped ||
      phase < 0 || phase > 2) {
    return nullptr;
  }
  auto h = std::make_unique<SRC2>();
  h->srcRate = srcRate;
  h->dstRate = dstRate;
  h->srcChannels = srcChannels;
  h->dstChannels = dstChannels;
  h->workChannels = std::min(srcChannels, dstChannels);
  // soxr's recipes step by 4 bits from 16 (SOXR_16_BITQ) to 32 (SOXR_32_BITQ).
  const int bits = std::clamp(std::max(srcBits, dstBits) + 4, 20, 32);
  const unsigned long recipe = SOXR_16_BITQ + static_cast<unsigned long>((bits - 16 + 3) / 4);
  static constexpr unsigned long kPhase[] = {SOXR_MINIMUM_PHASE, SOXR_LINEAR_PHASE,
                                             SOXR_INTERMEDIATE_PHASE};
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(recipe | kPhase[phase], 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t err = nullptr;
  h->soxr = soxr_create(srcRate, dstRate, static_cast<unsigned>(h->workChannels), &err, &io,
                        &quality, &runtime);
  if (err || !h->soxr) return nullptr;
  // Room for the blocks the program passes (4096 frames) without growing later.
  h->Grow(h->mixed, 4096);
  h->Grow(h->narrow, h->Expected(4096) + 16);
  return h.release();
}

int SRC2_process(SRC2* h, const float* src, int64_t srcBytes, float* dst, int64_t* dstBytes) {
  if (dstBytes) *dstBytes = 0;
  if (!h || !dstBytes || srcBytes < 0 || (srcBytes > 0 && (!src || !dst))) return -1;
  const int64_t frames = srcBytes / (4 * h->srcChannels);
  if (frames == 0) return 0;
  const int64_t room = (frames * h->dstRate + h->srcRate - 1) / h->srcRate + 16;
  const int64_t out = h->Run(src, frames, dst, room);
  if (out < 0) return -1;
  h->totalIn += frames;
  h->totalOut += out;
  *dstBytes = out * 4 * h->dstChannels;
  return 0;
}

int SRC2_flush(SRC2* h, float* dst, int64_t* dstBytes) {
  if (dstBytes) *dstBytes = 0;
  if (!h || !dst || !dstBytes) return -1;
  const int64_t owed = std::max<int64_t>(0, h->Expected(h->totalIn) - h->totalOut);
  int64_t out = 0;
  if (owed > 0) {
    out = h->Run(nullptr, 0, dst, owed);
    if (out < 0) return -1;
  }
  // A short tail (it should not happen) is padded so the stream keeps its promised length.
  std::fill(dst + out * h->dstChannels, dst + owed * h->dstChannels, 0.0f);
  out = owed;
  *dstBytes = out * 4 * h->dstChannels;
  soxr_clear(h->soxr);
  h->totalIn = h->totalOut = 0;
  return 0;
}

void DeleteSRC2(SRC2* h) { std::unique_ptr<SRC2> owned(h); }
