// Any text typed into a time field, read strictly (the full form) and as a person types it
// (short forms too): it is refused with a conversion error or read as a non-negative time that,
// within what can be shown, prints and reads back as the same number of milliseconds.
#include <string>

#include "base/utils.h"
#include "scratch.h"

namespace {
// Reading takes hours of up to ten digits, so only times below that print as text that reads
// back; the longest document (2^35 frames at 1 Hz) stays far below it.
constexpr int64_t kMostHours = 9999999999;

template <class Read>
void CheckReading(const std::string& text, Read read) {
  int64_t ms = 0;
  try {
    ms = read(text);
  } catch (const EConvertError&) {
    return;
  }
  FUZZ_CHECK(ms >= 0);
  if (ms / 3600000 > kMostHours) return;
  const std::string shown = MsToTimeText(ms);
  FUZZ_CHECK(read(shown) == ms);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckReading(text, TimeTextToMs);
  CheckReading(text, TypedTimeToMs);
  return 0;
}
