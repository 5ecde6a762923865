// Float to little-endian integer PCM for the encoders.
#include <cmath>
#include <cstdint>

#include "dsp/audiodsp.h"

namespace {

// Rounds x × scale to nearest and clamps into the signed range of that scale.
int32_t Quantise(float x, double scale) {
  // A NaN sample becomes silence, before it can reach the rounding and the integer cast.
  if (std::isnan(x)) return 0;
  const double v = std::nearbyint(static_cast<double>(x) * scale);
  // Positive values clamp to scale − 1: with scale 32768, an input of 1.0 rounds to 32768 and is
  // stored as 32767.
  if (v >= scale - 1.0) return static_cast<int32_t>(scale - 1.0);
  if (v <= -scale) return static_cast<int32_t>(-scale);
  return static_cast<int32_t>(v);
}

}  // namespace

// Returns the number of bytes written, or -1 for a negative count, null buffers when there are
// samples to write, or an unsupported width.
int64_t convertFromFloat(const float* src, void* dst, int width, int64_t samples) {
  if (samples < 0 || (samples > 0 && (!src || !dst))) return -1;
  auto* out = static_cast<uint8_t*>(dst);
  switch (width) {
    case 2:
      for (int64_t i = 0; i < samples; ++i) {
        const auto v = static_cast<uint32_t>(Quantise(src[i], 32768.0));
        // The bytes go low byte first, in two's complement: -1 becomes 255, 255.
        out[2 * i] = static_cast<uint8_t>(v);
        out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
      return samples * 2;
    case 3:
    case 4:
      for (int64_t i = 0; i < samples; ++i) {
        const auto v = static_cast<uint32_t>(Quantise(src[i], 8388608.0));
        out[3 * i] = static_cast<uint8_t>(v);
        out[3 * i + 1] = static_cast<uint8_t>(v >> 8);
        out[3 * i + 2] = static_cast<uint8_t>(v >> 16);
      }
      return samples * 3;
    default:
      return -1;
  }
}
