// Look-ahead dynamic compressor with live preview, bypass and reset of the bars. The library
// object has no reset of its state, so a preview continues from where the last one stopped.
// With look-ahead the library delays the audio; the run takes that delay back out (the first
// frames it answers are dropped and Flush drains the same number), so the compressed range stays
// in place instead of sliding late by a few milliseconds.
#pragma once

#include <string>
#include <vector>

#include "effects/sliders.h"

class TCompRequest : public TSliderRequest {
 public:
  TCompRequest();
  std::string DialogName() const override { return "compsettings"; }
  // The bars' keys, lookahead=0|1 ("Look-Ahead Processing") and bypass=0|1.
  void ApplyParams(const TParams& params) override { TransactParams(*this, params); }
  // The look-ahead box was clicked.
  void LookAheadClick(bool ticked);

  bool LookAhead = false;
  // The library's parameter index of the look-ahead switch.
  static constexpr int kLookAheadTag = 6;

 protected:
  bool ApplyOther(const std::string& key, const std::string& value) override;
};

TCompRequest& CompSettings();

class TLACompressor
    : public TProcessorEffect<audiodsp::LACompressor, LACompressor_setparam, LACompressor_process> {
 public:
  explicit TLACompressor(Twavefile& document);

  bool Configure(bool hasSelection) override;
  int32_t Process(float* src, float* dst, int32_t frames) override;
  int32_t Flush(float* dst) override;
  // The look-ahead delay in frames.
  int32_t Latency() override { return LACompressor_getdelay(handle.get()); }

  bool LookAhead() const { return lookAhead; }

 protected:
  void ParamChanged(int index) override;

 private:
  bool lookAhead = false;
  int32_t skip = 0;     // delayed frames still to drop at the start of the run
  int32_t dropped = 0;  // frames dropped so far, which Flush gives back
  std::vector<float> silence;
};
