#include "base/utils.h"

#include <chrono>
#include <cmath>
#include <cstdio>

std::string MsToTimeText(int64_t ms) {
  if (ms < 0) ms = 0;
  const uint64_t total = static_cast<uint64_t>(ms);
  const uint64_t minutesTotal = total / 60000;
  const uint64_t hours = minutesTotal / 60;
  const uint64_t minutes = hours > 0 ? minutesTotal - 60 * hours : minutesTotal;
  const uint64_t seconds = (total % 60000) / 1000;
  const uint64_t thousandths = total % 1000;
  char text[64];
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
  const size_t dot = text.find('.', c2 + 1);
  if (dot == std::string::npos) throw EConvertError("'" + text + "' is not a valid time");
  const int64_t hours = ToInteger(text.substr(0, c1));
  const int64_t minutes = ToInteger(text.substr(c1 + 1, c2 - c1 - 1));
  const int64_t seconds = ToInteger(text.substr(c2 + 1, dot - c2 - 1));
  const int64_t thousandths = ToInteger(text.substr(dot + 1));
  // At most about 3.6e16: ten digits in every part cannot overflow.
  return thousandths + seconds * 1000 + minutes * 60000 + hours * 3600000;
}

double LinearToDb(float amplitude) { return amplitude > 0 ? 20.0 * std::log10(amplitude) : -90.0; }

float DbToPower(double db) { return static_cast<float>(std::pow(10.0, db / 10.0)); }

int64_t HighResTicks() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t MsSinceTicks(int64_t startTicks) { return (HighResTicks() - startTicks) / 1000000; }
