// Any text typed into a time field: it is refused with a conversion error or read as a
// non-negative time that prints and reads back as the same number of milliseconds.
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
  const std::string shown = MsToTimeText(ms);
  FUZZ_CHECK(TimeTextToMs(shown) == ms);
  return 0;
}
