// Small helpers shared by the engine and both front ends.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Milliseconds as "hh:mm:ss.zzz" (hours take more digits past 99).
std::string MsToTimeText(int64_t ms);
// "h:m:s.z" back to milliseconds. Each part is a whole number of at most 10 digits (leading
// blanks allowed, no sign), so every text has a 64-bit result; anything else raises
// EConvertError.
int64_t TimeTextToMs(const std::string& text);
// A time as a person types it: the full "hh:mm:ss.zzz" or a shorter form, seconds ("12",
// "12.5"), minutes and seconds ("1:30") or hours, minutes and seconds ("1:02:03.5"); the part
// after the point is a fraction of a second. Blanks around the text are ignored. Anything else
// raises EConvertError with a message that shows the forms it takes.
int64_t TypedTimeToMs(const std::string& text);
// 20·log10(amplitude), or -90 dB for silence.
double LinearToDb(float amplitude);
// 10^(dB/10).
float DbToPower(double db);
// A monotonic high-resolution counter, and milliseconds elapsed since one of its readings.
int64_t HighResTicks();
int64_t MsSinceTicks(int64_t startTicks);

