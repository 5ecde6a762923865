// Normalization: one analysis pass measures each channel's extremes (and mean, for DC removal),
// then the processing pass scales every channel so that the loudest reaches the target peak.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "engine/effect.h"

// The Normalization dialog's values; one instance for the whole run, so they carry over.
class TNormalizeRequest : public TDialogRequest {
 public:
  std::string DialogName() const override { return "normalizesettings"; }
  // percent=1..100, dc=0|1 ("Remove DC offset"), independent=0|1 ("Normalize channels
  // independently"). Nothing changes when any value is bad.
  void ApplyParams(const TParams& params) override;

  static constexpr int kMinPercent = 1;
  static constexpr int kMaxPercent = 100;
  int percentBar = 95;      // target peak in percent of full scale
  bool dcoffset = false;    // "Remove DC offset"
  bool individual = false;  // "Normalize channels independently"
};

TNormalizeRequest& NormalizeSettings();

class TNormalize : public TEffect {
 public:
  explicit TNormalize(Twavefile& document);

  // Shows the dialog; true after Apply on a document that is not silent.
  bool Configure(bool hasSelection) override;
  int32_t Process(float* src, float* dst, int32_t frames) override;
  int32_t Analyze(const float* buffer, int32_t frames) override;
  void EndAnalysis() override;

  // What Process applies once EndAnalysis has run: (x + Dc(c)) × Gain(c).
  double Gain(int channel) const { return gain[channel]; }
  double Dc(int channel) const { return dc[channel]; }

 private:
  int channels_;
  double adjMin[2] = {0, 0};
  double adjMax[2] = {0, 0};
  double gain[2] = {0, 0};
  double target = 0.95;
  // Any first sample replaces these, also one beyond full scale.
  float minimum[2] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  float maximum[2] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
  bool removeDC = false;
  bool independent = false;
  double dc[2] = {0, 0};
  // A double sum: a float one stops growing after a few million samples and the offset of a
  // long recording would come out wrong.
  double sum[2] = {0, 0};
  int64_t count[2] = {0, 0};
};
