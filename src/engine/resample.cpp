/*
 * Wraps a sample-rate converter handle as an effect that changes rate and channel count in one
 * pass. The constructor creates the handle and throws, naming both formats, when the converter
 * refuses them; the destructor releases it. Process, Drain and Flush pass byte counts of 4-byte
 * float samples. They turn the byte count the converter wrote back into frames of the target
 * channel count, and throw on any negative status.
 */
#include "engine/resample.h"

#include <stdexcept>

TResample::TResample(Twavefile& document, uint32_t sourceRate, int sourceChannels,
                     uint32_t targetRate, int targetChannels)
    : TEffect(document), sourceChannels_(sourceChannels), targetChannels_(targetChannels) {
  handle_ = NewSRC2(static_cast<int>(sourceRate), static_cast<int>(targetRate), sourceChannels,
                    targetChannels, 16, 16, 1);
  if (!handle_)
    throw std::runtime_error("Can not convert " + std::to_string(sourceRate) + " Hz, " +
                             std::to_string(sourceChannels) + " channel(s) to " +
                             std::to_string(targetRate) + " Hz, " + std::to_string(targetChannels) +
                             " channel(s)");
}

TResample::~TResample() { DeleteSRC2(handle_); }

namespace {
// The output block holds kOutputFramesPerChannel frames of the target's channels.
int64_t RoomBytes(int channels) { return int64_t{kOutputFramesPerChannel} * 4 * channels; }
}  // namespace

int32_t TResample::Process(float* src, float* dst, int32_t frames) {
  int64_t bytes = 0;
  // A failing resampler must end the run (and roll it back), not shorten the audio quietly.
  if (SRC2_process(handle_, src, static_cast<int64_t>(frames) * 4 * sourceChannels_, dst,
                   RoomBytes(targetChannels_), &bytes) < 0)
    throw std::runtime_error("Resampler error");
  // Output bytes become target frames: 8192 bytes with 2 target channels are 8192 / 8 = 1024
  // frames.
  return static_cast<int32_t>(bytes / (4 * targetChannels_));
}

int32_t TResample::Drain(float* dst) {
  int64_t bytes = 0;
  if (SRC2_drain(handle_, dst, RoomBytes(targetChannels_), &bytes) < 0)
    throw std::runtime_error("Resampler error");
  return static_cast<int32_t>(bytes / (4 * targetChannels_));
}

int32_t TResample::Flush(float* dst) {
  int64_t bytes = 0;
  if (SRC2_flush(handle_, dst, RoomBytes(targetChannels_), &bytes) < 0)
    throw std::runtime_error("Resampler error");
  return static_cast<int32_t>(bytes / (4 * targetChannels_));
}
