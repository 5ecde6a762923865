/*
 * Runs Change Volume. Settings are parsed into the single shared request. While the dialog is
 * open, its bar drives the gain through a callback. The effect then multiplies every sample by
 * that gain.
 */
#include "effects/amplifyform.h"

#include <algorithm>

#include "engine/wavfile.h"

void TAmplifyRequest::ApplyParams(const TParams& params) {
  int percent = percentBar;
  for (const auto& [key, value] : params) {
    if (key != "percent")
      throw EParamError("unknown setting '" + key + "' for Change Volume (percent)");
    // Allowing at most four digits keeps std::stoi in range. Anything else becomes -1, so the
    // range check rejects it; for example '250', '+5' and '' all throw.
    const bool digits =
        !value.empty() && value.size() <= 4 &&
        std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    percent = digits ? std::stoi(value) : -1;
    if (percent < kMinPercent || percent > kMaxPercent)
      throw EParamError("percent must be a whole number from 1 to 200, not '" + value + "'");
  }
  // Stored only after every pair has passed, so a throw leaves the old percentage in place.
  percentBar = percent;
}

void TAmplifyRequest::PercentBarChange(int position) {
  percentBar = std::clamp(position, kMinPercent, kMaxPercent);
  if (onChange) onChange(percentBar);
}

TAmplifyRequest& AmplifySettings() {
  static TAmplifyRequest request;
  return request;
}

bool TAmplify::Configure(bool /*hasSelection*/) {
  TAmplifyRequest& request = AmplifySettings();
  gain = 1.0;
  // The callback captures this, so Unbind clears it on every way out of Configure, exceptions
  // included.
  request.onChange = [this](int position) { gain = position / 100.0; };
  // The listener must not outlive this effect, whatever the dialog does.
  struct Unbind {
    TAmplifyRequest& request;
    ~Unbind() { request.onChange = nullptr; }
  } unbind{request};
  // The negated test also treats a NaN peak as silent.
  if (!ShowWithPreview(request) || !(PeakLevel() > 0)) return false;
  // The final gain is taken again from the stored bar value, whatever the preview last set.
  gain =
      std::clamp(request.percentBar, TAmplifyRequest::kMinPercent, TAmplifyRequest::kMaxPercent) /
      100.0;
  return true;
}

int32_t TAmplify::Process(float* src, float* dst, int32_t frames) {
  if (frames <= 0) return 0;
  // Widened before multiplying by the channel count, so a large block cannot overflow int32.
  const int64_t n = static_cast<int64_t>(frames) * Channels();
  const double g = gain;
  for (int64_t i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i] * g);
  return frames;
}
