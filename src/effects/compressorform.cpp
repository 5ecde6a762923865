/*
 * Sets up the compressor's six bars and its look-ahead switch, and runs the library compressor
 * with its look-ahead delay taken out. Configure turns the latency into a skip count and a silence
 * buffer. Process drops that many leading frames and counts them. Flush feeds the same count of
 * silent frames to push the held audio out.
 */
#include "effects/compressorform.h"

#include <algorithm>
#include <cstring>

#include "engine/wavfile.h"

// Reset raises the makeup to +20 dB although the dialog opens at 0 dB: resetting is meant to
// give a usable, audibly compressed starting point rather than the neutral opening state.
TCompRequest::TCompRequest()
    : TSliderRequest("Dynamic Compressor",
                     {{"threshold", "Threshold (dB)", 0, -500, 100, 0, 0, 0.1},
                      {"knee", "Knee (dB)", 1, 0, 300, 0, 0, 0.1},
                      {"attack", "Attack (ms)", 2, 1, 1000, 300, 300, 0.1},
                      {"release", "Release (ms)", 3, 10, 8000, 1500, 1500, 0.1},
                      {"ratio", "Ratio", 4, 10, 160, 30, 30, 0.1},
                      {"makeup", "Makeup (dB)", 5, -100, 200, 0, 200, 0.1}}) {
  hasBypass = true;
}

void TCompRequest::LookAheadClick(bool ticked) {
  LookAhead = ticked;
  OtherChanged();
}

bool TCompRequest::ApplyOther(const std::string& key, const std::string& value) {
  if (key != "lookahead") return false;
  LookAhead = SwitchParam(key, value);
  return true;
}

TCompRequest& CompSettings() {
  static TCompRequest request;
  return request;
}

TLACompressor::TLACompressor(Twavefile& document)
    : TProcessorEffect(document, CompSettings(),
                       NewLACompressor(static_cast<int>(document.SampleRate()),
                                       std::clamp(document.Channels(), 1, 2), kBlockFrames)) {}

void TLACompressor::ParamChanged(int index) {
  // Non-negative indexes are bars for the base class. Any negative index is taken as the
  // look-ahead switch, which is sent to the library as 1 or 0 under its own tag.
  if (index >= 0) return TProcessorEffect::ParamChanged(index);
  lookAhead = CompSettings().LookAhead;
  LACompressor_setparam(handle.get(), TCompRequest::kLookAheadTag, lookAhead ? 1.0f : 0.0f);
}

bool TLACompressor::Configure(bool /*hasSelection*/) {
  if (!ShowSliders()) return false;
  // Bypassed audio has no delay to remove. For example, a latency of 220 frames in stereo gives a
  // 440-float silence buffer.
  skip = Bypassed ? 0 : Latency();
  dropped = 0;
  silence.assign(static_cast<size_t>(skip) * Channels(), 0.0f);
  return true;
}

int32_t TLACompressor::Process(float* src, float* dst, int32_t frames) {
  // The base handles the case where no frames are given, the effect is bypassed, or the delay has
  // already been dropped.
  if (frames <= 0 || Bypassed || skip == 0) return TProcessorEffect::Process(src, dst, frames);
  LACompressor_process(handle.get(), src, dst, frames);
  // Example: with skip 300 and 4096 frames, 300 are dropped, the other 3796 are moved to the front
  // and answered, and later calls drop nothing.
  const int32_t n = std::min(skip, frames);
  skip -= n;
  dropped += n;
  std::memmove(dst, dst + static_cast<size_t>(n) * Channels(),
               static_cast<size_t>(frames - n) * Channels() * sizeof(float));
  return frames - n;
}

int32_t TLACompressor::Flush(float* dst) {
  // The audio still in the delay line: push it out with silence.
  const int32_t n = dropped;
  dropped = 0;
  // dropped never exceeds the skip set in Configure, and silence was sized from that skip, so the
  // buffer is large enough.
  if (n > 0) LACompressor_process(handle.get(), silence.data(), dst, n);
  return n;
}
