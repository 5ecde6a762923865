// An output device without sound hardware: a thread takes frames out of each playing buffer at
// the format's rate times a speed factor. Tests and benchmarks construct it directly; it is not
// among the devices TDSDevices lists.
#pragma once

#include <functional>

#include "playback/ddirectsound.h"

struct TVirtualOptions {
  // Multiples of real time; 0 takes frames as fast as the buffer's notifications are handled.
  double speed = 1.0;
  // Never runs past a position notification that the main thread has not handled yet, so a
  // slow main thread slows the device down instead of letting it play stale frames.
  bool waitForNotifications = true;
  // How many notifications may wait for the main thread before the device waits: 1 handles
  // each before the next position is reached; more lets the device run ahead (up to 15 keeps
  // every frame it takes fresh).
  int notificationsAhead = 1;
  // Receives every frame taken from a buffer, as it would be heard (volume applied).
  std::function<void(const float* frames, int64_t count, int channels)> tap;
  // Frames taken per step.
  int64_t chunkFrames = 256;
};

class TVirtualDevice : public TDirectSound {
 public:
  explicit TVirtualDevice(TVirtualOptions options = {});
  std::unique_ptr<TDSStream> OpenStream(TDirectSoundBuffer& buffer) override;

 private:
  TVirtualOptions options_;
};
