/*
 * Holds the key=value parsing shared by requests, a request's bookkeeping of integer bar positions
 * and maxima, and the binding of a slider effect to its dialog. SetPosition, BypassClick and
 * OtherChanged report through onChange, which ShowSliders points at the effect only while the
 * dialog is shown; ApplyParams changes positions without reporting, and ShowSliders pushes every
 * value itself.
 */
#include "effects/sliders.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/wavfile.h"

namespace {

// A scale below 1 shows one decimal and any other none, so 0.1 gives '25.0' and 1.0 gives '4'.
int Decimals(double scale) { return std::fabs(scale) < 1.0 ? 1 : 0; }

std::string Format(double value, int decimals) {
  char text[32];
  // Negative zero compares equal to 0, so it prints as '0.0' instead of '-0.0'.
  std::snprintf(text, sizeof text, "%.*f", decimals, value == 0 ? 0.0 : value);
  return text;
}

// Lower case without blanks, hyphens or underscores, for comparing names.
std::string Folded(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '-' && c != '_') out += static_cast<char>(std::tolower(c));
  return out;
}

}  // namespace

double NumberParam(const std::string& key, const std::string& value) {
  double number = 0;
  // from_chars takes no leading plus sign, so one is skipped; '+' alone then leaves nothing to
  // read and fails.
  const char* first = value.data() + (!value.empty() && value[0] == '+' ? 1 : 0);
  const char* last = value.data() + value.size();
  const auto [end, error] = std::from_chars(first, last, number);
  // An empty value, trailing text, infinity and NaN are rejected alike: '1.5x' and 'nan' both
  // throw.
  if (value.empty() || error != std::errc() || end != last || !std::isfinite(number))
    throw EParamError(key + " must be a number, not '" + value + "'");
  return number;
}

bool SwitchParam(const std::string& key, const std::string& value) {
  if (value == "1" || value == "true" || value == "yes" || value == "on") return true;
  if (value == "0" || value == "false" || value == "no" || value == "off") return false;
  throw EParamError(key + " must be 0 or 1, not '" + value + "'");
}

int ChoiceParam(const std::string& key, const std::string& value,
                const std::vector<std::string>& names) {
  const int count = static_cast<int>(names.size());
  int index = -1;
  // Text read completely as an integer is only an index, so '7' against three names fails; any
  // other text is matched by name, ignoring case, blanks, hyphens and underscores.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), index);
  if (!value.empty() && error == std::errc() && end == value.data() + value.size()) {
    if (index >= 0 && index < count) return index;
  } else {
    for (int i = 0; i < count; ++i)
      if (Folded(names[i]) == Folded(value)) return i;
  }
  std::string known;
  for (const std::string& name : names) known += (known.empty() ? "" : ", ") + KeyName(name);
  throw EParamError(key + " must be 0 to " + std::to_string(count - 1) + " or one of " + known +
                    ", not '" + value + "'");
}

std::string KeyName(const std::string& item) {
  std::string out;
  for (char c : item) out += c == ' ' ? '-' : static_cast<char>(std::tolower(c));
  return out;
}

// ---- TSliderRequest

TSliderRequest::TSliderRequest(std::string caption, std::vector<TSliderDef> sliders)
    : caption(std::move(caption)), sliders_(std::move(sliders)) {
  for (const TSliderDef& s : sliders_) {
    positions_.push_back(s.start);
    maxima_.push_back(s.max);
  }
}

std::string TSliderRequest::ValueText(int index) const {
  return Format(Value(index), Decimals(sliders_[index].scale));
}

void TSliderRequest::SetMaximum(int index, int maximum) {
  // The maximum never falls below the bar's minimum, and a position above the new maximum is
  // pulled down without a change report.
  maxima_[index] = std::max(maximum, sliders_[index].min);
  positions_[index] = std::min(positions_[index], maxima_[index]);
}

void TSliderRequest::SetPosition(int index, int position) {
  // Out-of-range positions are clamped rather than refused, as a track bar would do.
  positions_[index] = std::clamp(position, sliders_[index].min, maxima_[index]);
  if (onChange) onChange(index);
}

void TSliderRequest::BypassClick(bool ticked) {
  bypass = ticked;
  if (onChange) onChange(kBypassChanged);
}

void TSliderRequest::OtherChanged() {
  if (onChange) onChange(kOtherChanged);
}

void TSliderRequest::Reset() {
  for (int i = 0; i < Count(); ++i) SetPosition(i, sliders_[i].reset);
}

void TSliderRequest::PreviewStarting() {
  if (onPreviewStart) onPreviewStart();
}

std::string TSliderRequest::KeyList() const {
  std::string keys;
  for (const TSliderDef& s : sliders_) keys += (keys.empty() ? "" : ", ") + std::string(s.key);
  if (hasBypass) keys += ", bypass";
  return keys;
}

void TSliderRequest::ApplyParams(const TParams& params) {
  // A copy of what the dialog held: any bad entry puts it back.
  const std::vector<int> positions = positions_;
  const bool ticked = bypass;
  try {
    for (const auto& [key, value] : params) {
      auto slider = std::find_if(sliders_.begin(), sliders_.end(),
                                 [&k = key](const TSliderDef& s) { return k == s.key; });
      if (slider != sliders_.end()) {
        const int i = static_cast<int>(slider - sliders_.begin());
        const double number = NumberParam(key, value);
        // The message shows values, not positions, ordered with min and max so it reads low to
        // high whatever the sign of the scale.
        const double lo = std::min(slider->min * slider->scale, maxima_[i] * slider->scale);
        const double hi = std::max(slider->min * slider->scale, maxima_[i] * slider->scale);
        // The value is rounded to the nearest position: with scale 0.1, '-3.04' becomes −30 (−3.0
        // dB) and '-3.06' becomes −31.
        const long position = std::lround(number / slider->scale);
        if (position < slider->min || position > maxima_[i]) {
          const int d = Decimals(slider->scale);
          throw EParamError(key + " must be from " + Format(lo, d) + " to " + Format(hi, d) +
                            ", not '" + value + "'");
        }
        positions_[i] = static_cast<int>(position);
      } else if (hasBypass && key == "bypass") {
        bypass = SwitchParam(key, value);
      } else if (!ApplyOther(key, value)) {
        throw EParamError("unknown setting '" + key + "' for " + caption + " (" + KeyList() + ")");
      }
    }
  } catch (...) {
    // Bars and bypass return to what they were before the call, and the same error goes on to the
    // caller.
    positions_ = positions;
    bypass = ticked;
    throw;
  }
}

// ---- TSliderEffect

bool TSliderEffect::ShowSliders() {
  request_.bypass = Bypassed;
  // A bypass change only copies the box into Bypassed; bars and kOtherChanged reach ParamChanged.
  request_.onChange = [this](int index) {
    if (index == TSliderRequest::kBypassChanged)
      Bypassed = request_.bypass;
    else
      ParamChanged(index);
  };
  request_.onPreviewStart = [this] { ResetState(); };
  // The listeners must not outlive this effect, whatever the dialog does.
  struct Unbind {
    TSliderRequest& request;
    ~Unbind() {
      request.onChange = nullptr;
      request.onPreviewStart = nullptr;
    }
  } unbind{request_};
  // Values filled in before the dialog, such as from key=value text, reach the processor before
  // any preview plays.
  for (int i = 0; i < request_.Count(); ++i) ParamChanged(i);
  ParamChanged(TSliderRequest::kOtherChanged);
  const bool ok = ShowWithPreview(request_);
  Bypassed = request_.bypass;
  // The final values are pushed again and the state cleared, so the run starts from what the
  // dialog ended with and carries no preview history.
  for (int i = 0; i < request_.Count(); ++i) ParamChanged(i);
  ParamChanged(TSliderRequest::kOtherChanged);
  ResetState();
  return ok && PeakLevel() > 0;
}
