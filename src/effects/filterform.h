// A single biquad filter of seven types with live preview, and the magnitude response its dialog
// plots. The plot is computed from the same design the library filters with, so it shows what
// will be applied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/audiodsp.h"
#include "effects/sliders.h"

class TFilterRequest : public TSliderRequest {
 public:
  enum { kFrequency, kQ, kGain };
  TFilterRequest();
  std::string DialogName() const override { return "filtersettings"; }
  // type=0..6 or its name ("low-pass", "high-shelf", ...), frequency=20 to half the document's
  // rate minus one, q=0.1..10.0, gain=-30..30.
  void ApplyParams(const TParams& params) override { TransactParams(*this, params); }
  // The type list changed (the dialog's typeBox).
  void TypeChange(int index);

  static const std::vector<std::string>& TypeNames();
  // Which controls a type uses (the dialog disables the others).
  static bool UsesQ(int type) { return type <= audiodsp::kPeak; }
  static bool UsesGain(int type) { return type >= audiodsp::kPeak; }

  int typeBox = audiodsp::kLowPass;
  uint32_t SampleRate = 44100;  // of the document the dialog was opened for

 protected:
  bool ApplyOther(const std::string& key, const std::string& value) override;
};

TFilterRequest& FilterSettings();

// The response plot: 512 levels in dB, evenly spaced from 0 Hz to half the rate, and the range of
// its dB axis.
struct TBiquadPlot {
  static constexpr int kPoints = 512;
  std::vector<double> levels;
  int top = 10;       // dB at the top edge
  int bottom = -100;  // dB at the bottom edge
  // The frequency in Hz that point i stands for.
  double Frequency(int i, uint32_t rate) const;
};
TBiquadPlot BiquadPlot(int type, uint32_t rate, double fc, double q, double gainDb);

// Magnitude in dB at `hz` of the filter these settings describe.
double FilterResponseDb(int type, uint32_t rate, double fc, double q, double gainDb, double hz);

class TRBJFilter : public TSliderEffect {
 public:
  explicit TRBJFilter(Twavefile& document);

  // Shows the dialog (frequency limited below half the rate); true after Apply on a document
  // that is not silent.
  bool Configure(bool hasSelection) override;
  // Filters src in place and copies it to dst.
  int32_t Process(float* src, float* dst, int32_t frames) override;

  // The response of the current parameters at `hz`, in dB.
  double ResponseDb(double hz) const;

  int type = audiodsp::kLowPass;
  int gain = 3;
  double fc = 3000;
  double Q = 0.7;
  bool Dirty = false;

 protected:
  void ParamChanged(int index) override;

 private:
  audiodsp::Handle<audiodsp::Biquad> handle;
};
