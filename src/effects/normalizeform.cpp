/*
 * Reads the Normalization settings from key=value text and runs a two-pass peak normalization.
 * Configure clears the measurements and reads the dialog, Analyze widens each channel's minimum,
 * maximum and sum block by block, EndAnalysis turns them into an offset and a gain per channel,
 * and Process writes (x + offset) × gain for each interleaved sample.
 */
#include "effects/normalizeform.h"

#include <algorithm>
#include <cmath>

#include "engine/wavfile.h"

namespace {

[[noreturn]] void BadValue(const std::string& text) { throw EParamError(text); }

// Only plain digits, at most four, are read, so stoi cannot overflow; '+5', '5.0' and an empty
// value become −1 and fail the range, while '095' gives 95.
int PercentValue(const std::string& value, int lo, int hi) {
  const bool digits =
      !value.empty() && value.size() <= 4 &&
      std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  const int percent = digits ? std::stoi(value) : -1;
  if (percent < lo || percent > hi)
    BadValue("percent must be a whole number from " + std::to_string(lo) + " to " +
             std::to_string(hi) + ", not '" + value + "'");
  return percent;
}

bool SwitchValue(const std::string& key, const std::string& value) {
  if (value == "1" || value == "true" || value == "yes" || value == "on") return true;
  if (value == "0" || value == "false" || value == "no" || value == "off") return false;
  BadValue(key + " must be 0 or 1, not '" + value + "'");
}

}  // namespace

void TNormalizeRequest::ApplyParams(const TParams& params) {
  // Entries are applied to a copy that replaces the request only after the last key is accepted; a
  // key given twice keeps its later value.
  TNormalizeRequest next = *this;
  for (const auto& [key, value] : params) {
    if (key == "percent")
      next.percentBar = PercentValue(value, kMinPercent, kMaxPercent);
    else if (key == "dc")
      next.dcoffset = SwitchValue(key, value);
    else if (key == "independent")
      next.individual = SwitchValue(key, value);
    else
      BadValue("unknown setting '" + key + "' for Normalization (percent, dc, independent)");
  }
  *this = next;
}

TNormalizeRequest& NormalizeSettings() {
  static TNormalizeRequest request;
  return request;
}

TNormalize::TNormalize(Twavefile& document)
    : TEffect(document), channels_(std::clamp(document.Channels(), 1, 2)) {}

bool TNormalize::Configure(bool /*hasSelection*/) {
  // Clearing here means an effect configured again starts its measurement from nothing.
  for (int c = 0; c < 2; ++c) {
    minimum[c] = std::numeric_limits<float>::max();
    maximum[c] = std::numeric_limits<float>::lowest();
    sum[c] = 0;
    count[c] = 0;
  }
  TNormalizeRequest& request = NormalizeSettings();
  if (!DialogHost().ShowDialog(request) || !(PeakLevel() > 0)) return false;
  // Example: the default 95 percent gives a target peak of 0.95.
  target = std::clamp(request.percentBar, TNormalizeRequest::kMinPercent,
                      TNormalizeRequest::kMaxPercent) /
           100.0;
  removeDC = request.dcoffset;
  independent = request.individual;
  return true;
}

int32_t TNormalize::Analyze(const float* buffer, int32_t frames) {
  for (int c = 0; c < channels_; ++c) {
    float lo = minimum[c], hi = maximum[c];
    double s = 0;
    for (int32_t f = 0; f < frames; ++f) {
      const float x = buffer[static_cast<int64_t>(f) * channels_ + c];
      lo = std::min(lo, x);
      hi = std::max(hi, x);
      s += x;
    }
    minimum[c] = lo;
    maximum[c] = hi;
    sum[c] += s;
    // A negative frame count adds nothing, and the loop above reads nothing for it.
    count[c] += std::max(frames, 0);
  }
  return frames;
}

void TNormalize::EndAnalysis() {
  for (int c = 0; c < channels_; ++c) {
    if (count[c] == 0) {
      dc[c] = adjMin[c] = adjMax[c] = gain[c] = 0;
      continue;
    }
    // Example with removal: minimum −0.2, maximum 0.6 and mean 0.2 give offset −0.2, adjusted
    // range −0.4 to 0.4, peak 0.4 and, at target 0.95, gain 2.375; an adjusted peak of 0 gives
    // gain 0.
    dc[c] = removeDC ? -sum[c] / static_cast<double>(count[c]) : 0.0;
    adjMin[c] = minimum[c] + dc[c];
    adjMax[c] = maximum[c] + dc[c];
    const double peak = std::max(std::fabs(adjMin[c]), std::fabs(adjMax[c]));
    gain[c] = peak != 0 ? target / peak : 0.0;
  }
  if (!independent) {
    // The loudest channel sets the gain for all, so the balance between them stays.
    double linked = 0;
    for (int c = 0; c < channels_; ++c)
      if (gain[c] != 0 && (linked == 0 || gain[c] < linked)) linked = gain[c];
    for (int c = 0; c < channels_; ++c) gain[c] = linked;
  }
}

int32_t TNormalize::Process(float* src, float* dst, int32_t frames) {
  if (frames <= 0) return 0;
  // channels_ was clamped to 1 or 2 in the constructor, so these are the only two layouts.
  if (channels_ == 1) {
    const double d = dc[0], g = gain[0];
    for (int32_t i = 0; i < frames; ++i) dst[i] = static_cast<float>((src[i] + d) * g);
  } else {
    const double d0 = dc[0], g0 = gain[0], d1 = dc[1], g1 = gain[1];
    for (int32_t i = 0; i < frames; ++i) {
      dst[2 * i] = static_cast<float>((src[2 * i] + d0) * g0);
      dst[2 * i + 1] = static_cast<float>((src[2 * i + 1] + d1) * g1);
    }
  }
  return frames;
}
