/*
 * Sets up the declicker's three bars and runs the library declicker, whose output may trail its
 * input. Bypass copies the audio through, and a call with no frames drains what the library holds.
 */
#include "effects/declickerform.h"

#include <algorithm>

#include "engine/wavfile.h"

TDCRequest::TDCRequest()
    : TSliderRequest("Declicker", {{"threshold", "Threshold", 0, 10, 120, 30, 30, 0.1},
                                   {"fusion", "Fusion", 1, 10, 300, 200, 200, 0.1},
                                   {"burst-samples", "Burst samples", 2, 100, 2000, 1000, 1000, 0.1}}) {
  hasBypass = true;
  holdsAudioBack = true;
}

TDCRequest& DCSettings() {
  static TDCRequest request;
  return request;
}

TDeclickerFilter::TDeclickerFilter(Twavefile& document)
    : TProcessorEffect(document, DCSettings(),
                       NewDeclicker(static_cast<int>(document.SampleRate()),
                                    std::clamp(document.Channels(), 1, 2))) {}

int32_t TDeclickerFilter::Process(float* src, float* dst, int32_t frames) {
  // Any count of zero or below drains, not just zero, and this happens even while bypassed.
  if (frames <= 0) return Declicker_flush(handle.get(), dst);
  if (Bypassed) return PassThrough(src, dst, frames);
  return Declicker_process(handle.get(), src, dst, frames);
}
