#include "effects/limiterform.h"

#include <algorithm>

#include "engine/wavfile.h"

TLimiterRequest::TLimiterRequest()
    : TSliderRequest("Limiter", {{"release", "Release (ms)", 0, 10, 1000, 250, 250, 0.1},
                                 {"ceiling", "Ceiling (dB)", 1, -300, 0, 0, 0, 0.1},
                                 {"threshold", "Threshold (dB)", 2, -300, 0, 0, 0, 0.1}}) {
  hasBypass = true;
}

TLimiterRequest& LimiterSettings() {
  static TLimiterRequest request;
  return request;
}

TLimiter::TLimiter(Twavefile& document)
    : TSliderEffect(document, LimiterSettings()),
      handle(NewLimiter(static_cast<int>(document.SampleRate()), std::clamp(document.Channels(), 1, 2))) {}

void TLimiter::ParamChanged(int index) {
  if (index < 0) return;
  Limiter_setparam(handle.get(), request_.Sliders()[index].tag, static_cast<float>(request_.Value(index)));
}

int32_t TLimiter::Process(float* src, float* dst, int32_t frames) {
  if (frames <= 0) return 0;
  if (Bypassed) return PassThrough(src, dst, frames);
  Limiter_process(handle.get(), src, dst, frames);
  return frames;
}
