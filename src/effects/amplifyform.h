// Volume change: every sample times one gain. Values beyond full scale are kept as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/effect.h"

// The Change Volume dialog's values; one instance for the whole run, so they carry over.
class TAmplifyRequest : public TDialogRequest {
 public:
  std::string DialogName() const override { return "amplifysettings"; }
  // percent=1..200. Nothing changes when the value is bad.
  void ApplyParams(const TParams& params) override;
  // The dialog's bar moved: keeps the position and lets a running preview follow it.
  void PercentBarChange(int position);

  static constexpr int kMinPercent = 1;
  static constexpr int kMaxPercent = 200;
  int percentBar = 100;
  // Set by the effect while the dialog is shown.
  std::function<void(int position)> onChange;
};

TAmplifyRequest& AmplifySettings();

class TAmplify : public TEffect {
 public:
  explicit TAmplify(Twavefile& document) : TEffect(document) {}

  // Shows the dialog with the preview hook installed; true after Apply on a document that is
  // not silent.
  bool Configure(bool hasSelection) override;
  int32_t Process(float* src, float* dst, int32_t frames) override;
  int32_t Analyze(const float* buffer, int32_t frames) override { return 0; }

  double Gain() const { return gain; }

 private:
  double gain = 1.0;
};
