// Peak limiter with live preview, bypass and reset; the limiting itself is the DSP library's.
#pragma once

#include <string>

#include "effects/sliders.h"

class TLimiterRequest : public TSliderRequest {
 public:
  TLimiterRequest();
  std::string DialogName() const override { return "limitersettings"; }
};

TLimiterRequest& LimiterSettings();

class TLimiter : public TProcessorEffect<audiodsp::Limiter, Limiter_setparam, Limiter_process> {
 public:
  explicit TLimiter(Twavefile& document);
  int32_t Flush(float* dst) override { return 0; }

 protected:
  void ResetState() override { Limiter_reset(handle.get()); }
};
