/*
 * Writes the negation of every interleaved sample, all channels alike, and returns the frame count
 * unchanged.
 */
#include "effects/invertform.h"

int32_t TInvert::Process(float* src, float* dst, int32_t frames) {
  if (frames <= 0) return 0;
  const int64_t n = static_cast<int64_t>(frames) * Channels();
  for (int64_t i = 0; i < n; ++i) dst[i] = -src[i];
  return frames;
}
