#include "effects/reverseform.h"

#include <algorithm>

int32_t TReverse::Process(float* src, float* dst, int32_t frames) {
  if (frames <= 0) return 0;
  const int channels = Channels();
  for (int32_t f = 0; f < frames; ++f) {
    const float* from = src + static_cast<int64_t>(f) * channels;
    std::copy(from, from + channels, dst + static_cast<int64_t>(frames - 1 - f) * channels);
  }
  return frames;
}
