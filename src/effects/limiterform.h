// Peak limiter with live preview, bypass and reset; the limiting itself is the DSP library's.
#pragma once

#include <string>

#include "dsp/audiodsp.h"
#include "effects/sliders.h"

class TLimiterRequest : public TSliderRequest {
 public:
  TLimiterRequest();
  std::string DialogName() const override { return "limitersettings"; }
};

TLimiterRequest& LimiterSettings();

class TLimiter : public TSliderEffect {
 public:
  explicit TLimiter(Twavefile& document);

  bool Configure(bool hasSelection) override { return ShowSliders(); }
  int32_t Process(float* src, float* dst, int32_t frames) override;
  int32_t Flush(float* dst) override { return 0; }

 protected:
  void ParamChanged(int index) override;
  void ResetState() override { Limiter_reset(handle.get()); }

 private:
  audiodsp::Handle<audiodsp::Limiter> handle;
};
