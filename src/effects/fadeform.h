// Fade in and fade out over a range with one of sixteen gain curves. The curve comes from the DSP
// library both for the audio and for the dialog's plot, so the plot shows what will be applied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effects/sliders.h"

// The Fade dialog's values; one instance for the whole run, so the curve carries over.
class TFadeRequest : public TSliderRequest {
 public:
  TFadeRequest() : TSliderRequest("Fade", {}) {}
  std::string DialogName() const override { return "fadesettings"; }
  // curve=0..15 or the curve's name in lower-case words ("quarter-of-sine-wave").
  void ApplyParams(const TParams& params) override { TransactParams(*this, params); }

  // The curve list, index = curve number.
  static const std::vector<std::string>& CurveNames();
  int curveBox = 0;
  // +1 fade in, -1 fade out: set by the effect before the dialog shows, for the plot.
  int direction = 1;

 protected:
  bool ApplyOther(const std::string& key, const std::string& value) override;
};

TFadeRequest& FadeSettings();

// The plot's curve for an image `width` pixels wide: one gain (0 at the bottom, 1 at the top) per
// column right of the 38-pixel label margin; empty when the image is too narrow.
std::vector<float> FadePlotCurve(int width, int direction, int curve);
// The plot's left margin, where the gain labels go.
constexpr int kPlotMargin = 38;

class TFade : public TEffect {
 public:
  explicit TFade(Twavefile& document) : TFade(document, true, 0) {}
  // `length` is the number of frames in the range.
  TFade(Twavefile& document, bool fadeIn, int64_t length);

  // Shows the dialog; true after Apply. A silent document is faded too.
  bool Configure(bool hasSelection) override;
  int32_t Process(float* src, float* dst, int32_t frames) override;
  int32_t Analyze(const float* buffer, int32_t frames) override { return 0; }

  int Curve() const { return curve; }

 private:
  bool fadeIn;
  int direction;
  int curve = 0;
  int64_t done = 0;
  int64_t position = 0;
  int64_t length;
};
