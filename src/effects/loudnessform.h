// Loudness normalization: an analysis pass measures the range's integrated loudness (EBU R128,
// libebur128), then every sample is scaled by the gain that brings it to the target. Nothing
// limits the result, so peaks may go beyond full scale.
#pragma once

#include <cstdint>
#include <string>

#include "dsp/audiodsp.h"
#include "effects/sliders.h"

class TLoudnessRequest : public TSliderRequest {
 public:
  TLoudnessRequest();
  std::string DialogName() const override { return "loudnesssettings"; }
};

TLoudnessRequest& LoudnessSettings();

class TLoudness : public TEffect {
 public:
  explicit TLoudness(Twavefile& document);

  // Shows the dialog; true after Apply on a document that is not silent.
  bool Configure(bool hasSelection) override;
  int32_t Analyze(const float* buffer, int32_t frames) override;
  // Raises an error (and the run is rolled back) when the range is too quiet for the
  // measurement to give a loudness: the gain would be infinite. A range shorter than the
  // measurement's 400 ms blocks is measured over its whole length.
  void EndAnalysis() override;
  int32_t Process(float* src, float* dst, int32_t frames) override;

  double Target() const { return target; }
  double Measured() const { return measured; }
  double Gain() const { return gain; }

 private:
  audiodsp::Handle<ebur128_state> state;
  double target = -16.0;
  double measured = 0.0;
  double gain = 1.0;
  int64_t analysed = 0;  // frames measured
};
