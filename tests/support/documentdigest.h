// What identifies a document's current version for the kill tests: its length, format, tags
// and file name, and a hash over every sample bit, read in blocks as playback would. Header
// only: the programs that use it link the engine.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/wavfile.h"

inline std::string DocumentDigest(Twavefile& document) {
  const int channels = document.Channels();
  const int64_t frames = document.Length();
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  std::vector<float> block(static_cast<size_t>(4096) * channels);
  for (int64_t at = 0; at < frames; at += 4096) {
    const int64_t count = std::min<int64_t>(4096, frames - at);
    document.Table()->ReadFrames(0xFFFF, block.data(), at, count);
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
    for (size_t i = 0; i < static_cast<size_t>(count * channels) * sizeof(float); ++i) {
      hash ^= bytes[i];
      hash *= 1099511628211ull;
    }
  }
  const TMetadata& tags = document.Metadata();
  char text[96];
  std::snprintf(text, sizeof text, "frames=%" PRId64 " channels=%d rate=%u fnv=%016" PRIx64,
                frames, channels, document.SampleRate(), hash);
  return std::string(text) + " title=" + tags.title + " artist=" + tags.artist +
         " file=" + document.FileName();
}
