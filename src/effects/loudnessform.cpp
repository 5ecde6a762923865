/*
 * Normalizes loudness in passes that must run in order: Configure fixes the target, Analyze feeds
 * every frame of the range to the libebur128 meter, EndAnalysis turns the measurement into one
 * gain, and Process multiplies every sample by it.
 */
#include "effects/loudnessform.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/wavfile.h"

// One bar in tenths of a dB: −40 to 0 dB, starting and resetting at −16 dB.
TLoudnessRequest::TLoudnessRequest()
    : TSliderRequest("Loudness", {{"target", "Volume (dB)", 0, -400, 0, -160, -160, 0.1}}) {}

TLoudnessRequest& LoudnessSettings() {
  static TLoudnessRequest request;
  return request;
}

// The meter measures integrated loudness for one or two channels; EndAnalysis reports an empty
// state as a sample rate below kLoudnessLowestRate.
TLoudness::TLoudness(Twavefile& document)
    : TEffect(document),
      state(NewLoudnessMeter(static_cast<unsigned>(std::clamp(document.Channels(), 1, 2)),
                             document.SampleRate(), EBUR128_MODE_I)) {}

bool TLoudness::Configure(bool /*hasSelection*/) {
  TLoudnessRequest& request = LoudnessSettings();
  // Cancel, or a document whose peak level is not above zero, ends the run before any analysis.
  if (!DialogHost().ShowDialog(request) || !(PeakLevel() > 0)) return false;
  target = request.Value(0);
  return true;
}

int32_t TLoudness::Analyze(const float* buffer, int32_t frames) {
  if (frames <= 0 || !state) return 0;
  ebur128_add_frames_float(state.get(), buffer, static_cast<size_t>(frames));
  analysed += frames;
  return frames;
}

void TLoudness::EndAnalysis() {
  if (!state)
    throw std::runtime_error("The loudness of the range cannot be measured at " +
                             std::to_string(SampleRate()) + " Hz: loudness weighting needs " +
                             std::to_string(kLoudnessLowestRate) + " Hz or more.");
  measured = -HUGE_VAL;
  if (state && ebur128_loudness_global(state.get(), &measured) != EBUR128_SUCCESS)
    measured = -HUGE_VAL;
  // A range shorter than one 400 ms gating block has no integrated loudness; its loudness over
  // its whole length is the measurement a person selecting a short range means.
  const uint64_t ms = static_cast<uint64_t>(analysed) * 1000 / std::max<uint32_t>(SampleRate(), 1);
  if (state && !std::isfinite(measured) && ms >= 1 && ms < 400 &&
      ebur128_loudness_window(state.get(), static_cast<unsigned long>(ms), &measured) !=
          EBUR128_SUCCESS)
    measured = -HUGE_VAL;
  if (!std::isfinite(measured) || measured < -70.0)
    throw std::runtime_error(
        "The loudness of the range cannot be measured: it is below -70 LUFS throughout.");
  // Example: target −16 and measured −23 LUFS give 10^(7/20), about 2.24; a range louder than the
  // target gets a gain below 1.
  gain = static_cast<float>(std::pow(10.0, (target - measured) / 20.0));
}

int32_t TLoudness::Process(float* src, float* dst, int32_t frames) {
  if (frames <= 0) return 0;
  const int64_t n = static_cast<int64_t>(frames) * Channels();
  const float g = static_cast<float>(gain);
  for (int64_t i = 0; i < n; ++i) dst[i] = src[i] * g;
  return frames;
}
