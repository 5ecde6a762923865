// Click removal with live preview, bypass and reset. The library holds audio back while it looks
// for clicks, so Process may answer fewer frames than it got; Flush (and, in a preview, a Process
// call with no frames) hands out the rest, and the range keeps its length.
#pragma once

#include <string>

#include "effects/sliders.h"

class TDCRequest : public TSliderRequest {
 public:
  TDCRequest();
  std::string DialogName() const override { return "dcsettings"; }
};

TDCRequest& DCSettings();

class TDeclickerFilter
    : public TProcessorEffect<audiodsp::Declicker, Declicker_setparam, Declicker_process> {
 public:
  explicit TDeclickerFilter(Twavefile& document);

  // Answers what the library gives back, which may be fewer frames than it got; 0 frames
  // (the end of a preview) drains what it holds.
  int32_t Process(float* src, float* dst, int32_t frames) override;
  int32_t Flush(float* dst) override { return Declicker_flush(handle.get(), dst); }

 protected:
  void ResetState() override { Declicker_reset(handle.get()); }
};
