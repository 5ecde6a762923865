// The input side: the input devices, a lock-free ring between the audio callback and the
// thread that stores what was captured, and the inputs that fill it (a PortAudio stream, or a
// clock-driven virtual input for tests and benchmarks).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "playback/ddirectsound.h"

// A capture device that cannot be opened or started, or no input at all.
class ECaptureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The input devices: the system's default first ("Default input (NAME)"), then every device
// that has inputs. Empty on a machine without any input.
class TInputDevices {
 public:
  void Enumerate();
  int Count() const { return static_cast<int>(items_.size()); }
  const TDSDevice& Item(int index) const { return items_.at(index); }
  // The entry whose id is `guid` (none: the default); -1 when it is not there.
  int Find(const std::optional<TDSGuid>& guid) const;

 private:
  std::vector<TDSDevice> items_;
};

// A single-producer, single-consumer ring of interleaved float frames. The producer is the
// audio callback: Push never blocks, allocates or locks; what does not fit is dropped and
// counted. The consumer takes frames out on a thread of its own.
class TCaptureRing {
 public:
  TCaptureRing(int channels, int64_t capacityFrames);
  // Stores up to `frames` frames; returns how many fit (the rest is the caller's loss).
  int64_t Push(const float* frames, int64_t count);
  // Takes up to `frames` frames out; returns how many.
  int64_t Pop(float* out, int64_t frames);
  int64_t Available() const;
  int64_t Capacity() const { return capacity_; }
  int Channels() const { return channels_; }

 private:
  int channels_;
  int64_t capacity_;  // frames, a power of two
  std::vector<float> data_;
  alignas(64) std::atomic<int64_t> head_{0};  // frames ever pushed
  alignas(64) std::atomic<int64_t> tail_{0};  // frames ever popped
};

// What an input hands over with each run of frames, on its real-time thread.
class TCaptureTarget {
 public:
  virtual ~TCaptureTarget() = default;
  // `lostBefore`: frames the device itself dropped just before these (an overflow it reported;
  // -1 when it could not say how many).
  virtual void Captured(const float* frames, int64_t count, int64_t lostBefore) = 0;
};

// A running input: frames arrive at Rate() with Channels() channels from Start until it goes.
class TCaptureInput {
 public:
  virtual ~TCaptureInput() = default;
  virtual void Start() = 0;
  virtual double Rate() const = 0;
  virtual int Channels() const = 0;
  virtual std::string Name() const = 0;
};

// Opens an input for `target`: the device (none: the default), preferably with `channels`
// channels at `rate`; the input may answer with another rate or channel count.
using TCaptureFactory = std::function<std::unique_ptr<TCaptureInput>(
    const TDSGuid* device, double rate, int channels, TCaptureTarget& target)>;

// PortAudio's input, at the device's own rate (its default sample rate), so that what the
// device delivers is stored as it is unless the document's rate differs.
std::unique_ptr<TCaptureInput> OpenPortAudioInput(const TDSGuid* device, double rate, int channels,
                                                  TCaptureTarget& target);

// A clock-driven input without hardware: a thread delivers the frames of `signal` (frame,
// channel) at `rate` times `speed`, `chunkFrames` at a time.
struct TVirtualInputOptions {
  double rate = 44100;
  int channels = 2;
  double speed = 1.0;
  int64_t chunkFrames = 256;
  std::function<float(int64_t frame, int channel)> signal;
  // Once, at the chunk starting at frame dropAt, dropFrames frames of the signal are skipped
  // and reported as lost, as a device that overflowed does.
  int64_t dropAt = -1;
  int64_t dropFrames = 0;
};
std::unique_ptr<TCaptureInput> OpenVirtualInput(const TVirtualInputOptions& options,
                                                TCaptureTarget& target);
