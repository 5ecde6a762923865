// Smoothing: each output sample is the mean of the current and the L - 1 previous input samples
// of its channel (a moving average; samples before the range count as 0).
#pragma once

#include <string>

#include "effects/sliders.h"

class TSmoothRequest : public TSliderRequest {
 public:
  TSmoothRequest();
  std::string DialogName() const override { return "smoothsettings"; }
};

TSmoothRequest& SmoothSettings();

class TSmooth : public TEffect {
 public:
  static constexpr int kRing = 81;
  explicit TSmooth(Twavefile& document) : TEffect(document) {}

  // Shows the dialog; true after Apply. A silent document is smoothed too.
  bool Configure(bool hasSelection) override;
  int32_t Process(float* src, float* dst, int32_t frames) override;
  int32_t Analyze(const float* buffer, int32_t frames) override { return 0; }

  int Length() const { return L; }

 private:
  int L = 4;
  int index = 0;
  float ring[2][kRing] = {};
  // A double sum: a float one, updated by what leaves and enters the window, drifts by its
  // rounding errors over a long range and leaves a growing offset behind.
  double sum[2] = {0, 0};
};
