#include "effects/reverseform.h"

#include <algorithm>

int32_t TReverse::Process(float* src, float* dst, int32_t frames) {
  if (frames <= 0) return 0;
  const int channels = Channels();
  // Mono and stereo frames move as one or two values, not through a copy call per frame.
  if (channels == 1) {
    std::reverse_copy(src, src + frames, dst);
    return frames;
  }
  if (channels == 2) {
    for (int32_t f = 0, to = 2 * (frames - 1); f < frames; ++f, to -= 2) {
      dst[to] = src[2 * f];
      dst[to + 1] = src[2 * f + 1];
    }
    return frames;
  }
  for (int32_t f = 0; f < frames; ++f) {
    const float* from = src + static_cast<int64_t>(f) * channels;
    std::copy(from, from + channels, dst + static_cast<int64_t>(frames - 1 - f) * channels);
  }
  return frames;
}
