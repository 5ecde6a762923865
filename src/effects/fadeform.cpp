/*
 * Holds the Fade dialog's shared settings and runs the fade. FadeSettings returns one lazily built
 * TFadeRequest. Configure writes the effect's direction into it, shows the dialog, then reads the
 * chosen curve back. Process passes each block to fade_samples_f32 with a position in the range.
 * FadePlotCurve calls that same function on a buffer of ones, so the dialog's plot receives the
 * gains themselves.
 */
#include "effects/fadeform.h"

#include "dsp/audiodsp.h"

const std::vector<std::string>& TFadeRequest::CurveNames() {
  static const std::vector<std::string> names = {
      "Linear",           "Quarter of sine wave", "Exponential sine wave",
      "Half of sine wave", "Logarithmic",         "Inverted parabola",
      "Quadratic",        "Cubic",                "Square root",
      "Cubic root",       "Parabola",             "Exponential",
      "Inverted quarter of sine wave", "Inverted half of sine wave",
      "Double-exponential seat",       "Double-exponential sigmoid"};
  return names;
}

bool TFadeRequest::ApplyOther(const std::string& key, const std::string& value) {
  if (key != "curve") return false;
  // ChoiceParam turns the value into an index into CurveNames; returning true tells the caller
  // that the "curve" key was handled here.
  curveBox = ChoiceParam(key, value, CurveNames());
  return true;
}

TFadeRequest& FadeSettings() {
  static TFadeRequest request;
  return request;
}

std::vector<float> FadePlotCurve(int width, int direction, int curve) {
  const int n = width - kPlotMargin;
  if (n <= 0) return {};
  // Fading a buffer of ones leaves each gain as it is in gains. As in Process, a fade out starts
  // its position at the end (n) and a fade in at 0.
  const std::vector<float> ones(static_cast<size_t>(n), 1.0f);
  std::vector<float> gains(static_cast<size_t>(n));
  fade_samples_f32(gains.data(), ones.data(), n, 1, direction, direction < 0 ? n : 0, n, curve);
  return gains;
}

TFade::TFade(Twavefile& document, bool fadeIn, int64_t length)
    : TEffect(document), fadeIn(fadeIn), direction(fadeIn ? 1 : -1), length(length) {}

bool TFade::Configure(bool /*hasSelection*/) {
  TFadeRequest& request = FadeSettings();
  request.direction = direction;
  if (!DialogHost().ShowDialog(request)) return false;
  curve = request.curveBox;
  // done restarts at zero, so each configured run fades from the start of the range.
  done = 0;
  position = 0;
  return true;
}

int32_t TFade::Process(float* src, float* dst, int32_t frames) {
  if (frames <= 0) return 0;
  // A fade in counts from the start and a fade out from the end: with length 1000 and done 300,
  // the position is 300 for a fade in and 700 for a fade out.
  position = direction > 0 ? done : length - done;
  fade_samples_f32(dst, src, frames, Channels(), direction, position, length, curve);
  done += frames;
  return frames;
}
