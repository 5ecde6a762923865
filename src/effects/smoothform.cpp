/*
 * Keeps Smooth's single length bar and runs a moving average per channel, using a ring of the last
 * L samples and a running sum that gains the new sample and loses the one leaving the window.
 */
#include "effects/smoothform.h"

#include <algorithm>

#include "engine/wavfile.h"

TSmoothRequest::TSmoothRequest()
    : TSliderRequest("Smooth", {{"length", "Length (smpl):", 0, 2, 80, 4, 4, 1.0}}) {}

TSmoothRequest& SmoothSettings() {
  static TSmoothRequest request;
  return request;
}

bool TSmooth::Configure(bool /*hasSelection*/) {
  TSmoothRequest& request = SmoothSettings();
  if (!DialogHost().ShowDialog(request)) return false;
  // L stays within 2 to 80 so the window fits the 81-entry ring; the ring and sums are zeroed, so
  // samples before the range count as 0.
  L = std::clamp(request.Position(0), 2, kRing - 1);
  index = 0;
  std::fill(&ring[0][0], &ring[0][0] + 2 * kRing, 0.0f);
  sum[0] = sum[1] = 0;
  return true;
}

int32_t TSmooth::Process(float* src, float* dst, int32_t frames) {
  if (frames <= 0) return 0;
  const int channels = std::clamp(Channels(), 1, 2);
  const double length = L;
  for (int32_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const size_t i = static_cast<size_t>(f) * channels + c;
      const float x = src[i];
      // Example with L = 4 and input 1, 1, 1, 1 from a cleared ring: the sum goes 1, 2, 3, 4 and
      // the outputs 0.25, 0.5, 0.75, 1.
      sum[c] += static_cast<double>(x) - ring[c][index];
      ring[c][index] = x;
      dst[i] = static_cast<float>(sum[c] / length);
    }
    // One index serves both channels and moves once per frame.
    index = (index + 1) % L;
  }
  return frames;
}
