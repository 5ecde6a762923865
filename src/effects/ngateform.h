// Noise gate with live preview, bypass and reset; the gating itself is the DSP library's.
#pragma once

#include <string>

#include "effects/sliders.h"

class TNGRequest : public TSliderRequest {
 public:
  TNGRequest();
  std::string DialogName() const override { return "ngsettings"; }
};

TNGRequest& NGSettings();

class TNGFilter : public TProcessorEffect<audiodsp::NGate, NGate_setparam, NGate_process> {
 public:
  explicit TNGFilter(Twavefile& document);
  int32_t Flush(float* dst) override { return 0; }

 protected:
  void ResetState() override { NGate_reset(handle.get()); }
};
