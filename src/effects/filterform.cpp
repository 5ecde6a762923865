/*
 * Keeps the Biquad Filter dialog's settings, computes its magnitude plot and runs the filter. The
 * plot and the live filter both get the cutoff as a fraction of the sample rate. ParamChanged
 * copies the request's slider values into the effect and sets Dirty. Process reloads the biquad's
 * coefficients only when Dirty is set, so changes made during a preview take effect at the next
 * block.
 */
#include "effects/filterform.h"

#include <algorithm>
#include <cmath>

#include "engine/wavfile.h"

// The Q row spans positions 1..100 with a 0.1 scale, which gives 0.1..10.0; its default position 7
// is the effect's default Q of 0.7.
TFilterRequest::TFilterRequest()
    : TSliderRequest("Biquad Filter", {{"frequency", "Frequency (Hz)", kFrequency, 20, 48000, 3000,
                                        3000, 1.0},
                                       {"q", "Q", kQ, 1, 100, 7, 7, 0.1},
                                       {"gain", "Gain (dB)", kGain, -30, 30, 3, 3, 1.0}}) {}

const std::vector<std::string>& TFilterRequest::TypeNames() {
  static const std::vector<std::string> names = {"Low Pass",  "High Pass", "Band Pass",
                                                 "Band Stop", "Peak",      "Low Shelf",
                                                 "High Shelf"};
  return names;
}

void TFilterRequest::TypeChange(int index) {
  // The clamp keeps the index among the seven types, so -1 (a combo box with no selection) becomes
  // 0.
  typeBox = std::clamp(index, 0, static_cast<int>(TypeNames().size()) - 1);
  OtherChanged();
}

bool TFilterRequest::ApplyOther(const std::string& key, const std::string& value) {
  if (key != "type") return false;
  typeBox = ChoiceParam(key, value, TypeNames());
  return true;
}

TFilterRequest& FilterSettings() {
  static TFilterRequest request;
  return request;
}

double TBiquadPlot::Frequency(int i, uint32_t rate) const {
  // The points span 0 Hz to half the rate evenly: at rate 44100, i=0 is 0 Hz and i=511 is 22050
  // Hz.
  return i / double(kPoints - 1) * rate / 2.0;
}

TBiquadPlot BiquadPlot(int type, uint32_t rate, double fc, double q, double gainDb) {
  const audiodsp::BiquadCoefficients c =
      audiodsp::BiquadDesign(type, fc / std::max<uint32_t>(rate, 1), q, gainDb);
  TBiquadPlot plot;
  plot.levels.resize(TBiquadPlot::kPoints);
  double highest = -1e300, lowest = 1e300;
  for (int i = 0; i < TBiquadPlot::kPoints; ++i) {
    // The magnitude is written in φ = sin²(i/511 · π/2), so point i stands at the frequency
    // whose half angle has that sine: i/511 · rate/2 on a straight frequency axis.
    const double f = i / double(TBiquadPlot::kPoints - 1) * 0.5;
    // f runs from 0 to 0.5 of the rate, matching Frequency, and the design also takes fc as a
    // fraction of the rate.
    plot.levels[i] = audiodsp::BiquadMagnitudeDb(c, f);
    highest = std::max(highest, plot.levels[i]);
    lowest = std::min(lowest, plot.levels[i]);
  }
  // The top edge is at least +10 dB and rises to the rounded peak, so a +15.4 dB peak gives a top
  // of 15.
  plot.top = std::max(static_cast<int>(std::lround(highest)), 10);
  // Types up to kBandStop get a fixed -100 dB floor. Any other type goes down to its rounded
  // lowest level, but never higher than -10 dB.
  plot.bottom = type <= audiodsp::kBandStop ? -100 : std::min(static_cast<int>(std::lround(lowest)), -10);
  return plot;
}

double FilterResponseDb(int type, uint32_t rate, double fc, double q, double gainDb, double hz) {
  const double r = std::max<uint32_t>(rate, 1);
  // This uses the same rate guard and fraction-of-rate conversion as BiquadPlot, at one frequency
  // in Hz.
  return audiodsp::BiquadMagnitudeDb(audiodsp::BiquadDesign(type, fc / r, q, gainDb), hz / r);
}

TRBJFilter::TRBJFilter(Twavefile& document)
    : TSliderEffect(document, FilterSettings()), handle(NewBiquad(std::clamp(document.Channels(), 1, 2))) {}

bool TRBJFilter::Configure(bool /*hasSelection*/) {
  TFilterRequest& request = FilterSettings();
  request.SampleRate = SampleRate();
  // The frequency stays one below half the rate: 44100 allows at most 22049 Hz.
  request.SetMaximum(TFilterRequest::kFrequency, static_cast<int>(SampleRate() / 2) - 1);
  return ShowSliders();
}

void TRBJFilter::ParamChanged(int /*index*/) {
  const TFilterRequest& request = FilterSettings();
  fc = request.Position(TFilterRequest::kFrequency);
  Q = request.Value(TFilterRequest::kQ);
  gain = request.Position(TFilterRequest::kGain);
  type = request.typeBox;
  // The coefficients are not set here; Process picks up Dirty before it filters the next block.
  Dirty = true;
}

double TRBJFilter::ResponseDb(double hz) const {
  return FilterResponseDb(type, SampleRate(), fc, Q, gain, hz);
}

int32_t TRBJFilter::Process(float* src, float* dst, int32_t frames) {
  if (frames <= 0) return 0;
  if (Dirty) {
    Biquad_set(handle.get(), type, fc / SampleRate(), Q, gain);
    Dirty = false;
  }
  // The filter runs in place on src, and PassThrough then hands the result to dst.
  Biquad_processinterleaved(handle.get(), src, frames);
  return PassThrough(src, dst, frames);
}
