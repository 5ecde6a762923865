/*
 * A device with no hardware: each stream runs its own thread that renders its buffer in chunks
 * paced to the buffer's rate times options_.speed, or as fast as it can when that product is 0.
 * Start and Stop only flip running_ under the mutex and wake the thread. When waitForNotifications
 * is set, a render that raised a notification makes the thread wait until the main thread has
 * handled it. A short render while the buffer is not playing ends the run until the next Start.
 */
#include "playback/virtualdevice.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

class TVirtualStream : public TDSStream {
 public:
  TVirtualStream(TDirectSoundBuffer& buffer, const TVirtualOptions& options)
      : buffer_(buffer), options_(options) {
    thread_ = std::thread([this] { Run(); });
  }

  ~TVirtualStream() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      running_ = false;
    }
    // Set outside the lock, so that a WaitNotificationsHandled in progress, which runs without the
    // lock, can give up before the join.
    giveUp_ = true;
    wake_.notify_all();
    thread_.join();
  }

  void Start() override {
    {
      std::lock_guard lock(mutex_);
      running_ = true;
      // The counter lets a Start that arrives while already running restart the thread's clock.
      ++starts_;
    }
    wake_.notify_all();
  }

  void Stop() override {
    std::lock_guard lock(mutex_);
    running_ = false;
  }

 private:
  void Run() {
    const int channels = buffer_.Channels();
    const double rate = buffer_.Rate() * options_.speed;
    const int64_t chunk = std::max<int64_t>(1, options_.chunkFrames);
    std::vector<float> block(static_cast<size_t>(chunk * channels));
    std::unique_lock lock(mutex_);
    while (!quit_) {
      wake_.wait(lock, [&] { return quit_ || running_; });
      // Each start sets the clock: frames are due at the given rate from now on.
      Clock::time_point start = Clock::now();
      int64_t done = 0;
      uint64_t starts = starts_;
      while (running_ && !quit_) {
        if (starts != starts_) {
          starts = starts_;
          start = Clock::now();
          done = 0;
        }
        if (rate > 0) {
          // The deadline for frame done + 1; at 48000 Hz with done = 4800, that is 0.1 s after
          // start. The wait returns true on a stop or quit request.
          const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>((done + 1) / rate));
          if (wake_.wait_until(lock, due, [&] { return quit_ || !running_; })) break;
        }
        lock.unlock();
        int64_t want = chunk;
        if (rate > 0) {
          const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
          // Renders the frames owed by the elapsed time, clamped to 1..chunk. After 10.5 ms at
          // 48000 Hz, 504 frames are owed; with 480 done, that leaves 24.
          want = std::clamp<int64_t>(static_cast<int64_t>(elapsed * rate) - done, 1, chunk);
        }
        bool notified = false;
        const int64_t taken = buffer_.Render(block.data(), want, options_.waitForNotifications,
                                             &notified, &options_.tap);
        done += taken;
        if (notified && options_.waitForNotifications) {
          buffer_.WaitNotificationsHandled(std::clamp(options_.notificationsAhead, 1, 15),
                                           giveUp_);
          // Time spent waiting for the main thread does not have to be caught up.
          start = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(rate > 0 ? done / rate : 0));
        }
        lock.lock();
        // A short render from a buffer that is no longer playing ends this run; the thread then
        // sleeps until the next Start.
        if (taken < want && !(buffer_.GetStatus() & DSBSTATUS_PLAYING)) running_ = false;
      }
    }
  }

  TDirectSoundBuffer& buffer_;
  TVirtualOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool running_ = false;
  bool quit_ = false;
  uint64_t starts_ = 0;
  std::atomic<bool> giveUp_{false};
  std::thread thread_;
};
}  // namespace

TVirtualDevice::TVirtualDevice(TVirtualOptions options)
    : TDirectSound(TOwnDevice{}, 0), options_(std::move(options)) {}

std::unique_ptr<TDSStream> TVirtualDevice::OpenStream(TDirectSoundBuffer& buffer) {
  // Each stream gets its own copy of the options.
  return std::make_unique<TVirtualStream>(buffer, options_);
}
