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

  // Takes `frames` input frames, mapped down to the working channels when the output has fewer.
  void Take(const float* in, int64_t frames) {
    if (heldPos == heldFrames) heldPos = heldFrames = 0;
    Grow(held, (heldFrames + frames) * workChannels);
    float* to = held.data() + heldFrames * workChannels;
    if (srcChannels > dstChannels) {
      for (int64_t i = 0; i < frames; ++i) to[i] = 0.5f * (in[2 * i] + in[2 * i + 1]);
    } else {
      std::copy(in, in + frames * workChannels, to);
    }
    heldFrames += frames;
    totalIn += frames;
  }

  // Writes at most `room` frames of output to dst: first of the input taken so far, then, once
  // a flush has begun and that input is used up, of the tail. Answers the frames written (0 when
  // nothing more is ready), or -1 on a soxr failure. The room bounds every soxr call, so no
  // ratio of rates can make it write past the caller's buffer.
  int64_t Pump(float* dst, int64_t room) {
    const bool widen = dstChannels > srcChannels;
    if (widen) Grow(narrow, room);
    float* out = widen ? narrow.data() : dst;
    int64_t produced = 0;
    while (produced < room) {
      float* at = out + produced * workChannels;
      const size_t space = static_cast<size_t>(room - produced);
      size_t used = 0, done = 0;
      if (heldPos < heldFrames) {
        // soxr takes only the input whose output fits the space it is given.
        const float* feed = held.data() + heldPos * workChannels;
        const size_t left = static_cast<size_t>(heldFrames - heldPos);
        if (soxr_process(soxr, feed, left, &used, at, space, &done)) return -1;
        if (used == 0 && done == 0) {
          // Nothing moved: hand soxr the rest to keep in its own buffer rather than spin.
          if (soxr_process(soxr, feed, left, nullptr, at, space, &done)) return -1;
          used = left;
        }
        heldPos += static_cast<int64_t>(used);
      } else if (flushing) {
        const int64_t owed = Expected(totalIn) - totalOut - produced;
        if (owed <= 0) break;
        const size_t want = std::min(space, static_cast<size_t>(owed));
        if (soxr_process(soxr, nullptr, 0, nullptr, at, want, &done)) return -1;
        if (done == 0) {
          // A short tail (it should not happen) is padded so the stream keeps its length.
          std::fill(at, at + want * workChannels, 0.0f);
          done = want;
        }
      } else {
        break;
      }
      produced += static_cast<int64_t>(done);
      if (done == 0 && used == 0) break;
    }
    if (widen) {
      for (int64_t i = produced - 1; i >= 0; --i) dst[2 * i] = dst[2 * i + 1] = narrow[i];
    }
    totalOut += produced;
    if (flushing && heldPos == heldFrames && totalOut >= Expected(totalIn)) Restart();
    return produced;
  }

  // After the tail: a new stream begins.
  void Restart() {
    soxr_clear(soxr);
    flushing = false;
    heldPos = heldFrames = 0;
    totalIn = totalOut = 0;
  }

  void Grow(std::vector<float>& v, int64_t floats) {
    if (static_cast<int64_t>(v.size()) < floats) v.resize(static_cast<size_t>(floats));
  }

  int64_t Expected(int64_t frames) const {
    return static_cast<int64_t>(
        std::llround(static_cast<long double>(frames) * dstRate / srcRate));
  }

  soxr_t soxr = nullptr;
  int srcRate = 0, dstRate = 0, srcChannels = 0, dstChannels = 0, workChannels = 0;
  int64_t totalIn = 0, totalOut = 0;
  std::vector<float> held;  // input taken, not yet used by soxr (working channels)
  int64_t heldFrames = 0, heldPos = 0;
  bool flushing = false;
  std::vector<float> narrow;  // mono output before it is widened to two channels
};

}  // namespace audiodsp

using audiodsp::SRC2;

SRC2* NewSRC2(int srcRate, int dstRate, int srcChannels, int dstChannels, int srcBits, int dstBits,
              int phase) {
  const bool mapped = srcChannels == dstChannels || (std::min(srcChannels, dstChannels) == 1 &&
                                                     std::max(srcChannels, dstChannels) == 2);
  // Beyond this ratio either way soxr's filters grow without end (1 Hz to 700 kHz never
  // finishes); every conversion the program offers stays far inside it.
  constexpr long long kMostRatio = 1 << 18;
  if (srcRate <= 0 || dstRate <= 0 || srcRate > kMostRatio * dstRate ||
      dstRate > kMostRatio * srcRate || srcChannels < 1 || dstChannels < 1 ||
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
  h->Grow(h->held, int64_t{4096} * h->workChannels);
  return h.release();
}

namespace {
// The room, in frames, of a destination of `roomBytes` bytes.
int64_t RoomFrames(const SRC2* h, int64_t roomBytes) { return roomBytes / (4 * h->dstChannels); }

int Pumped(SRC2* h, float* dst, int64_t roomBytes, int64_t* dstBytes) {
  const int64_t out = h->Pump(dst, RoomFrames(h, roomBytes));
  if (out < 0) return -1;
  *dstBytes = out * 4 * h->dstChannels;
  return 0;
}
}  // namespace

int SRC2_process(SRC2* h, const float* src, int64_t srcBytes, float* dst, int64_t dstRoomBytes,
                 int64_t* dstBytes) {
  if (dstBytes) *dstBytes = 0;
  if (!h || !dstBytes || srcBytes < 0 || dstRoomBytes < 0 || (srcBytes > 0 && !src) || !dst ||
      h->flushing) {
    return -1;
  }
  const int64_t frames = srcBytes / (4 * h->srcChannels);
  if (frames > 0) h->Take(src, frames);
  return Pumped(h, dst, dstRoomBytes, dstBytes);
}

int SRC2_drain(SRC2* h, float* dst, int64_t dstRoomBytes, int64_t* dstBytes) {
  if (dstBytes) *dstBytes = 0;
  if (!h || !dst || !dstBytes || dstRoomBytes < 0) return -1;
  return Pumped(h, dst, dstRoomBytes, dstBytes);
}

int SRC2_flush(SRC2* h, float* dst, int64_t dstRoomBytes, int64_t* dstBytes) {
  if (dstBytes) *dstBytes = 0;
  if (!h || !dst || !dstBytes || dstRoomBytes < 0) return -1;
  h->flushing = true;
  return Pumped(h, dst, dstRoomBytes, dstBytes);
}

void DeleteSRC2(SRC2* h) { std::unique_ptr<SRC2> owned(h); }
