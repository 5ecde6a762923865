// Building sample sources with known content for engine tests.
#pragma once

#include <vector>

#include "engine/cache.h"

// A finished file-backed source holding the interleaved samples.
inline TSampleSource* MakeFileSource(int channels, const std::vector<float>& interleaved) {
  TSampleSource* source = NewFileSource(static_cast<uint32_t>(channels));
  SourceWrite(source, interleaved.data(), static_cast<int64_t>(interleaved.size()));
  FinishSource(source);
  return source;
}

// Frames whose sample value tells where it came from: tag + frame + channel/2.
inline std::vector<float> Ramp(int channels, int frames, float tag) {
  std::vector<float> v(static_cast<size_t>(channels) * frames);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) v[static_cast<size_t>(f) * channels + c] = tag + f + 0.5f * c;
  return v;
}
