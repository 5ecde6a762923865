// The 31-band graphic equalizer with live preview. Each vertical bar has its minimum at the top,
// so a position p means -p/10 dB: the top gives +12.0 dB, the bottom -12.0 dB.
#pragma once

#include <string>

#include "effects/sliders.h"

class TEQRequest : public TSliderRequest {
 public:
  static constexpr int kBands = 31;
  TEQRequest();
  std::string DialogName() const override { return "eqsettings"; }
  // band1=…band31= in dB (-12.0..12.0, steps of 0.1), or bands= with 31 comma-separated values;
  // bypass=0|1.
  void ApplyParams(const TParams& params) override;
  // The labels under the bars, band 1 to 31.
  static const char* const kBandLabels[kBands];

 protected:
  bool ApplyOther(const std::string& key, const std::string& value) override;
};

TEQRequest& EQSettings();

// The library runs even with every band at 0 dB: no shortcut, so what plays is what it does.
class TGEQFilter : public TProcessorEffect<audiodsp::EQ, EQ_setparam, EQ_process> {
 public:
  explicit TGEQFilter(Twavefile& document);
};
