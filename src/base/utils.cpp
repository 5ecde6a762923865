/*
 * Converts between millisecond counts and clock text and between amplitude and decibels, and reads
 * a steady clock. MsToTimeText and TimeTextToMs handle the fixed "h:m:s.z" form. TypedTimeToMs
 * also takes the shorter forms a person types and right-aligns them into hours, minutes and
 * seconds. Both parsers cap every part at ten digits, so the weighted sum stays well inside 64
 * bits.
 */
#include "base/utils.h"

#include <chrono>
#include <cmath>
#include <cstdio>

std::string MsToTimeText(int64_t ms) {
  // A negative count formats as 00:00:00.000.
  if (ms < 0) ms = 0;
  const uint64_t total = static_cast<uint64_t>(ms);
  const uint64_t minutesTotal = total / 60000;
  const uint64_t hours = minutesTotal / 60;
  // Example: 3,723,004 ms gives minutesTotal 62, hours 1, minutes 2, seconds 3004 / 1000 = 3 and
  // thousandths 4, that is "01:02:03.004".
  const uint64_t minutes = hours > 0 ? minutesTotal - 60 * hours : minutesTotal;
  const uint64_t seconds = (total % 60000) / 1000;
  const uint64_t thousandths = total % 1000;
  char text[64];
  // %.2llu pads to at least two digits without truncating, so 100 hours print as "100".
  std::snprintf(text, sizeof text, "%.2llu:%.2llu:%.2llu.%.3llu", static_cast<unsigned long long>(hours),
                static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(seconds),
                static_cast<unsigned long long>(thousandths));
  return text;
}

namespace {
// A whole non-negative decimal number with optional leading blanks. A sign is refused: a time
// has no negative parts, and "-1" seconds would silently shorten the minute before it.
int64_t ToInteger(const std::string& part) {
  size_t i = 0;
  while (i < part.size() && (part[i] == ' ' || part[i] == '\t')) ++i;
  const size_t firstDigit = i;
  while (i < part.size() && part[i] >= '0' && part[i] <= '9') ++i;
  // Trailing blanks or any other character stop the digit scan before the end and are refused. The
  // ten-digit cap keeps stoll within range.
  if (i == firstDigit || i != part.size() || i - firstDigit > 10)
    throw EConvertError("'" + part + "' is not a valid integer value");
  return std::stoll(part.substr(firstDigit));
}
}  // namespace

int64_t TimeTextToMs(const std::string& text) {
  const size_t c1 = text.find(':');
  if (c1 == std::string::npos) throw EConvertError("'" + text + "' is not a valid time");
  const size_t c2 = text.find(':', c1 + 1);
  if (c2 == std::string::npos) throw EConvertError("'" + text + "' is not a valid time");
  // The point is looked for only after the second colon. A third colon stays inside the seconds
  // part, and ToInteger refuses it.
  const size_t dot = text.find('.', c2 + 1);
  if (dot == std::string::npos) throw EConvertError("'" + text + "' is not a valid time");
  const int64_t hours = ToInteger(text.substr(0, c1));
  const int64_t minutes = ToInteger(text.substr(c1 + 1, c2 - c1 - 1));
  const int64_t seconds = ToInteger(text.substr(c2 + 1, dot - c2 - 1));
  const int64_t thousandths = ToInteger(text.substr(dot + 1));
  // At most about 3.6e16: ten digits in every part cannot overflow.
  return thousandths + seconds * 1000 + minutes * 60000 + hours * 3600000;
}

int64_t TypedTimeToMs(const std::string& text) {
  const auto refuse = [&text]() -> EConvertError {
    return EConvertError("'" + text +
                         "' is not a valid time: type hh:mm:ss.zzz, or shorter, as in 12, 1:30 "
                         "or 1:02:03.5");
  };
  // An empty or all-blank text has no first non-blank and is refused.
  size_t first = text.find_first_not_of(" \t");
  size_t last = text.find_last_not_of(" \t");
  if (first == std::string::npos) throw refuse();
  const std::string time = text.substr(first, last - first + 1);
  // Up to three whole parts separated by colons; the last may have a fraction.
  std::string parts[3];
  int count = 0;
  size_t start = 0;
  for (;;) {
    const size_t colon = time.find(':', start);
    // A third colon would make a fourth part, which is refused before it is stored.
    if (count == 3) throw refuse();
    parts[count++] = time.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  std::string fraction;
  // Only the last part may carry a fraction; a point in an earlier part fails the digit check
  // below.
  std::string& seconds = parts[count - 1];
  if (const size_t dot = seconds.find('.'); dot != std::string::npos) {
    fraction = seconds.substr(dot + 1);
    seconds.resize(dot);
    if (fraction.empty() || fraction.find_first_not_of("0123456789") != std::string::npos)
      throw refuse();
  }
  int64_t whole[3] = {0, 0, 0};
  for (int i = 0; i < count; ++i) {
    const std::string& part = parts[i];
    if (part.empty() || part.size() > 10 || part.find_first_not_of("0123456789") != std::string::npos)
      throw refuse();
    // Parts are right-aligned: "1:30" has count 2, so whole[1] = 1 and whole[2] = 30, which gives
    // 90,000 ms.
    whole[3 - count + i] = std::stoll(part);
  }
  // Thousandths from the first three digits after the point; finer digits cannot be shown.
  int64_t thousandths = 0;
  // The fraction is truncated, not rounded: ".5" gives 500 and ".3456" gives 345.
  for (size_t i = 0; i < 3; ++i) thousandths = thousandths * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  return whole[0] * 3600000 + whole[1] * 60000 + whole[2] * 1000 + thousandths;
}

// Zero, negative and NaN amplitudes all fail the test and give the -90 dB floor.
double LinearToDb(float amplitude) { return amplitude > 0 ? 20.0 * std::log10(amplitude) : -90.0; }

float DbToPower(double db) { return static_cast<float>(std::pow(10.0, db / 10.0)); }

int64_t HighResTicks() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Ticks are nanoseconds; integer division by 1,000,000 truncates toward zero.
int64_t MsSinceTicks(int64_t startTicks) { return (HighResTicks() - startTicks) / 1000000; }
