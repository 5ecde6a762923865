/*
 * Turns the text fields and key=value parameters of the insert-silence, trim-silence, split and
 * format dialogs into checked settings and frame counts. For the three edit requests, ApplyParams
 * walks the pairs in order and then runs Validate, the same check the dialog makes, throwing its
 * message as EParamError; the format request only checks each key as it goes. Millisecond values
 * are stored as time-field text through MsToField, so every later read goes through TimeFieldToMs.
 * The accessors at the end each hand out one function-local instance, so values persist between
 * uses.
 */
#include "engine/editdialogs.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "base/utils.h"

int64_t MsToFrames(double ms, uint32_t rate) {
  if (rate == 0) return 1;
  // With the default rounding mode, 1500 ms at 44100 Hz gives 66150 frames, and with a rate of 1,
  // 1500 ms (1.5) rounds to 2 while 2500 ms (2.5) also rounds to 2.
  return static_cast<int64_t>(std::nearbyint(ms / 1000.0 * rate));  // ties to even
}

int64_t TimeFieldToMs(const std::string& text) {
  std::string digits = text;
  // A masked field such as "  0:00:01.500" reads as "000:00:01.500", that is 1500 ms.
  std::replace(digits.begin(), digits.end(), ' ', '0');
  // The field is hhh:mm:ss.zzz; minutes and seconds are not limited to 59.
  return TimeTextToMs(digits);
}

int64_t NumberField(const std::string& text) {
  // Only plain digits pass, so signs and spaces are refused; 18 digits stay below the int64
  // maximum, so stoll cannot overflow here.
  if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), ::isdigit))
    throw EConvertError("'" + text + "' is not a valid integer value");
  return std::stoll(text);
}

namespace {
// "1500" milliseconds to the time field "000:00:01.500".
std::string MsToField(int64_t ms) {
  char text[32];
  // For example, 3723004 ms gives "001:02:03.004"; callers pass at most kMostFieldMs, so the hours
  // never need more than three digits.
  std::snprintf(text, sizeof text, "%03lld:%02lld:%02lld.%03lld",
                static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

// The largest time the dialogs' time fields show (three digits of hours).
constexpr int64_t kMostFieldMs = 999LL * 3600000 + 59 * 60000 + 59 * 1000 + 999;
// kMostFieldMs works out to 3599999999 ms, the value this text spells.
const char* const kMostFieldText = "999:59:59.999";

int64_t MsParam(const std::string& key, const std::string& value) {
  double ms = -1;
  try {
    size_t used = 0;
    // stod may skip leading whitespace, but anything left unread after the number, or a failed
    // parse, leaves -1, which the range check below refuses.
    ms = std::stod(value, &used);
    if (used != value.size()) ms = -1;
  } catch (const std::exception&) {
    ms = -1;
  }
  // Not-a-number fails both comparisons, so it is refused with the rest.
  if (!(ms >= 0 && ms <= static_cast<double>(kMostFieldMs)))
    throw EParamError(key + " must be a number of milliseconds from 0 to " +
                      std::to_string(kMostFieldMs) + ", not '" + value + "'");
  // Halves round away from zero, so "2.5" becomes 3 ms.
  return static_cast<int64_t>(std::llround(ms));
}

std::string TimeParam(const std::string& key, const std::string& value) {
  int64_t ms = -1;
  try {
    // Any conversion failure leaves ms at -1 and is reported with the range message rather than
    // the conversion text.
    ms = TimeFieldToMs(value);
  } catch (const std::exception&) {
  }
  if (ms < 0 || ms > kMostFieldMs)
    throw EParamError(key + " must be a time H:MM:SS.ZZZ from 0:00:00.000 to " + kMostFieldText +
                      ", not '" + value + "'");
  // The text is stored as the caller wrote it, not normalised.
  return value;
}

// A field with a minus sign in it: the person meant a negative amount, which the dialog's own
// message about the allowed range answers better than a conversion error.
bool Negative(const std::string& text) { return text.find('-') != std::string::npos; }

[[noreturn]] void UnknownKey(const std::string& key, const std::string& dialog) {
  // It never returns, so the ApplyParams loops need no further branch after calling it.
  throw EParamError("unknown setting '" + key + "' for " + dialog);
}
}  // namespace

// ---- Insert silence

void TInsertSilenceRequest::ApplyParams(const TParams& params) {
  for (const auto& [key, value] : params) {
    // Later pairs win: "ms=500 frames=10" ends in samples mode with "10", though timeText keeps
    // "000:00:00.500".
    if (key == "frames" || key == "samples") {
      timeMode = false;
      samplesText = value;
    } else if (key == "ms") {
      timeMode = true;
      timeText = MsToField(MsParam(key, value));
    } else if (key == "time") {
      timeMode = true;
      timeText = TimeParam(key, value);
    } else {
      UnknownKey(key, "insert-silence");
    }
  }
  // Validation sees only the final state; fields assigned by the loop stay changed when this
  // throws.
  const std::string problem = Validate();
  if (!problem.empty()) throw EParamError(problem);
}

std::string TInsertSilenceRequest::Validate() const {
  const char* const zeroMs = "The duration of silence must be greater than 0 milliseconds.";
  const char* const zeroSamples = "The duration of silence must be greater than 0 samples.";
  try {
    if (timeMode) {
      if (TimeFieldToMs(timeText) == 0) return zeroMs;
    } else if (NumberField(samplesText) == 0) {
      return zeroSamples;
    }
  } catch (const EConvertError& e) {
    // A minus sign anywhere gets the "greater than 0" message in place of the conversion error.
    if (Negative(timeMode ? timeText : samplesText)) return timeMode ? zeroMs : zeroSamples;
    return e.what();
  }
  return {};
}

int64_t TInsertSilenceRequest::Frames(uint32_t rate) const {
  // Expects text that Validate accepted; otherwise the conversion throws EConvertError.
  return timeMode ? MsToFrames(static_cast<double>(TimeFieldToMs(timeText)), rate)
                  : NumberField(samplesText);
}

// ---- Trim silence

void TTrimSilenceRequest::ApplyParams(const TParams& params) {
  for (const auto& [key, value] : params) {
    if (key == "threshold") {
      // The starting value 1 lies outside -90..0, so a failed parse falls to the range check.
      double db = 1;
      try {
        size_t used = 0;
        db = std::stod(value, &used);
        if (used != value.size()) db = 1;
      } catch (const std::exception&) {
        db = 1;
      }
      if (!(db >= -90.0 && db <= 0.0))  // also refuses not-a-number
        throw EParamError("threshold must be a number of dB from -90 to 0, not '" + value + "'");
      // Hundredths of a dB, e.g. -40 becomes -4000; lround takes -40.005 to -4001.
      percentBar = static_cast<int>(std::lround(db * 100));
    } else if (key == "keep") {
      keepText = MsToField(MsParam(key, value));
    } else if (key == "mode") {
      if (value == "leading") modeIndex = 0;
      else if (value == "trailing") modeIndex = 1;
      else if (value == "both") modeIndex = 2;
      else throw EParamError("mode must be leading, trailing or both");
    } else {
      UnknownKey(key, "trim-silence");
    }
  }
  const std::string problem = Validate();
  if (!problem.empty()) throw EParamError(problem);
}

std::string TTrimSilenceRequest::Validate() const {
  try {
    if (TimeFieldToMs(keepText) < 0) return "The Silence to Keep value must be positive.";
  } catch (const EConvertError& e) {
    if (Negative(keepText)) return "The Silence to Keep value must be positive.";
    return e.what();
  }
  // ApplyParams only sets 0..2, so this catches values set some other way.
  if (modeIndex < 0 || modeIndex > 2) return "Please select Trim mode: Leading, Trailing or Both.";
  return {};
}

float TTrimSilenceRequest::Threshold() const {
  // The default -4000 is -40 dB, giving 10^-4 = 0.0001; -9000 gives 1e-9.
  return static_cast<float>(std::pow(10.0, percentBar / 100.0 / 10.0));
}

int64_t TTrimSilenceRequest::Keep(uint32_t rate) const {
  // The default "000:00:00.100" is 100 ms, which at 44100 Hz is 4410 frames.
  return MsToFrames(static_cast<double>(TimeFieldToMs(keepText)), rate);
}

// ---- Split

void TSplitRequest::ApplyParams(const TParams& params) {
  for (const auto& [key, value] : params) {
    // As with insert silence, the last mode key wins and the other fields keep their text.
    if (key == "length" || key == "samples") {
      mode = smSamples;
      samplesText = value;
    } else if (key == "ms") {
      mode = smTime;
      timeText = MsToField(MsParam(key, value));
    } else if (key == "time") {
      mode = smTime;
      timeText = TimeParam(key, value);
    } else if (key == "parts") {
      mode = smParts;
      partsText = value;
    } else {
      UnknownKey(key, "split");
    }
  }
  const std::string problem = Validate();
  if (!problem.empty()) throw EParamError(problem);
}

std::string TSplitRequest::Validate() const {
  const char* const zeroMs = "The section length must be greater than 0 milliseconds.";
  const char* const zeroSamples = "The section length must be greater than 0 samples.";
  const char* const noParts = "The number of parts must be greater than 0.";
  try {
    if (mode == smTime) {
      if (TimeFieldToMs(timeText) == 0) return zeroMs;
    } else if (mode == smSamples) {
      // NumberField accepts digits only, so in parts mode a count below 1 can only be 0.
      if (NumberField(samplesText) == 0) return zeroSamples;
    } else if (NumberField(partsText) < 1) {
      // The count of equal parts must be a whole number of at least 1 before anything is split.
      return noParts;
    }
  } catch (const EConvertError& e) {
    // The field of the current mode decides which message a minus sign gets.
    const std::string& text = mode == smTime ? timeText : mode == smSamples ? samplesText : partsText;
    if (Negative(text)) return mode == smTime ? zeroMs : mode == smSamples ? zeroSamples : noParts;
    return e.what();
  }
  return {};
}

void TSplitRequest::Plan(int64_t length, uint32_t rate, int64_t& partLength, int64_t& count) const {
  if (mode == smParts) {
    // Expects a count of at least 1, as Validate demands.
    count = NumberField(partsText);
    // Rounded to the nearest frame: 10 frames in 3 parts gives a part length of 3.
    partLength = static_cast<int64_t>(std::nearbyint(static_cast<double>(length) / count));
    return;
  }
  partLength = mode == smTime ? MsToFrames(static_cast<double>(TimeFieldToMs(timeText)), rate)
                              : NumberField(samplesText);
  // A short time at a low rate can round to 0 frames (1 ms at 400 Hz is 0.4), and then no parts
  // are planned.
  if (partLength <= 0) {
    count = 0;
    return;
  }
  // The count rounds up so the remainder forms a shorter last part: 10 frames of length 3 give 4
  // parts.
  count = length / partLength + (length % partLength > 0 ? 1 : 0);
}

std::vector<std::pair<int64_t, int64_t>> TSplitRequest::Parts(int64_t length, uint32_t rate) const {
  std::vector<std::pair<int64_t, int64_t>> parts;
  if (mode == smParts) {
    // Exactly the number of parts asked for, covering every frame, lengths differing by at most
    // one frame (a rounded part length would leave frames over or parts empty).
    const int64_t count = NumberField(partsText);
    // More parts than frames would force empty ones, so an empty list is returned instead.
    if (count > length) return parts;  // not that many non-empty parts
    for (int64_t i = 0; i < count; ++i) {
      // Integer division spreads the remainder: 10 frames in 3 parts gives [0,3), [3,6), [6,10).
      const int64_t start = length * i / count, end = length * (i + 1) / count;
      if (end > start) parts.emplace_back(start, end);
    }
    return parts;
  }
  int64_t partLength = 0, count = 0;
  Plan(length, rate, partLength, count);
  // Consecutive parts of the planned length, the last cut at the document's end: length 10, part 4
  // gives [0,4), [4,8), [8,10).
  for (int64_t i = 0; i < count && partLength > 0; ++i) {
    const int64_t start = std::min(i * partLength, length);
    const int64_t end = std::min(start + partLength, length);
    if (end > start) parts.emplace_back(start, end);
  }
  return parts;
}

// ---- Format

const uint32_t TFormatRequest::kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                             24000, 22050, 16000, 12000, 11025, 8000};

void TFormatRequest::ApplyParams(const TParams& params) {
  for (const auto& [key, value] : params) {
    if (key == "rate") {
      const auto* it = std::find_if(std::begin(kRates), std::end(kRates),
                                    [&v = value](uint32_t r) { return std::to_string(r) == v; });
      if (it == std::end(kRates))
        throw EParamError("rate must be one of 96000, 88200, 64000, 48000, 44100, 32000, 24000, "
                          "22050, 16000, 12000, 11025, 8000");
      // rateIndex only ever receives a position inside kRates here, which Rate() relies on.
      rateIndex = static_cast<int>(it - std::begin(kRates));
    } else if (key == "channels") {
      if (value == "1" || value == "mono") channelsIndex = 0;
      else if (value == "2" || value == "stereo") channelsIndex = 1;
      else throw EParamError("channels must be 1 (mono) or 2 (stereo)");
    } else {
      UnknownKey(key, "convert");
    }
  }
}

uint32_t TFormatRequest::Rate() const { return kRates[rateIndex]; }

TInsertSilenceRequest& InsertSilenceSettings() {
  // Constructed on first call and kept for the rest of the run, so each dialog reopens with its
  // last values.
  static TInsertSilenceRequest request;
  return request;
}
TTrimSilenceRequest& TrimSilenceSettings() {
  static TTrimSilenceRequest request;
  return request;
}
TSplitRequest& SplitSettings() {
  static TSplitRequest request;
  return request;
}
TFormatRequest& FormatSettings() {
  static TFormatRequest request;
  return request;
}
