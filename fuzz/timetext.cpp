// Any text typed into a time field: it is refused with a conversion error or read as a
// non-negative time that, within what can be shown, prints and reads back as the same number of
// milliseconds.
#include <string>

#include "base/utils.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int64_t ms = 0;
  try {
    ms = TimeTextToMs(text);
  } catch (const EConvertError&) {
    return 0;
  }
  FUZZ_CHECK(ms >= 0);
  // Reading takes hours of up to ten digits, so only times below that print as text that reads
  // back; the longest document (2^35 frames at 1 Hz) stays far below it.
  constexpr int64_t kMostHours = 9999999999;
  if (ms / 3600000 > kMostHours) return 0;
  const std::string shown = MsToTimeText(ms);
  FUZZ_CHECK(TimeTextToMs(shown) == ms);
  return 0;
}
