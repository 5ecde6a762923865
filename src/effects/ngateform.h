// Noise gate with live preview, bypass and reset; the gating itself is the DSP library's.
#pragma once

#include <string>

#include "dsp/audiodsp.h"
#include "effects/sliders.h"

class TNGRequest : public TSliderRequest {
 public:
  TNGRequest();
  std::string DialogName() const override { return "ngsettings"; }
};

TNGRequest& NGSettings();

class TNGFilter : public TSliderEffect {
 public:
  explicit TNGFilter(Twavefile& document);

  bool Configure(bool hasSelection) override { return ShowSliders(); }
  int32_t Process(float* src, float* dst, int32_t frames) override;
  int32_t Flush(float* dst) override { return 0; }

 protected:
  void ParamChanged(int index) override;
  void ResetState() override { NGate_reset(handle.get()); }

 private:
  audiodsp::Handle<audiodsp::NGate> handle;
};
