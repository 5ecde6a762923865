// Recording: an input's frames go through a lock-free ring to a writer thread, which converts
// them to the document's format when the device's differs, appends them to a new sample source
// in blocks of at most 4096 frames and builds its peak index on the way. The audio callback only
// measures the level and copies into the ring.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/audiodsp.h"
#include "engine/cache.h"
#include "playback/capture.h"

// Frames missing from a recording: `frames` of them (-1: the device could not say how many)
// would have come before frame `position` of the recording.
struct TLostRun {
  int64_t position = 0;
  int64_t frames = 0;
};

class TRecorder : private TCaptureTarget {
 public:
  // Opens the device (none: the default input) and starts it, so the level is measured from
  // now on; nothing is stored before Record. Raises ECaptureError.
  TRecorder(const TDSGuid* device, uint32_t rate, int channels,
            const TCaptureFactory& factory = OpenPortAudioInput);
  ~TRecorder() override;
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  // ---- Control (one thread, the main thread)
  void Record();  // starts storing, or resumes after Pause
  void Pause();
  // Stops storing for good and waits until everything captured is stored. Returns false when
  // storing failed (Error()).
  bool Stop();
  bool Recording() const { return storing_; }
  bool Started() const { return source_ != nullptr; }
  bool Stopped() const { return stopped_; }

  // ---- Progress (any thread)
  // Frames stored so far, at the document's rate.
  int64_t Frames() const { return frames_.load(std::memory_order_acquire); }
  // The highest magnitude per channel since the last call (the level meter's input).
  void TakePeaks(float peaks[2]);
  // Storing failed (a full disk); the reason.
  bool Failed() const { return failed_; }
  std::string Error() const;

  // ---- The result (main thread)
  // Appends the index blocks completed since the last call to `live` (a filter of the
  // document's channels); returns the frames they cover.
  int64_t TakeLiveBlocks(TFilter& live);
  // The recording's source; the recorder keeps a reference to it while it exists.
  TSampleSource* Source() const { return source_; }
  // The whole peak index, after Stop.
  const TFilter& Index() const { return *index_; }
  // What was lost, in order (runs at the same position joined), positions at the document's rate.
  std::vector<TLostRun> Lost() const;
  // "" when nothing was lost; otherwise a sentence saying how much and where.
  std::string LostWarning() const;

  uint32_t Rate() const { return rate_; }
  int Channels() const { return channels_; }
  double DeviceRate() const { return deviceRate_; }
  int DeviceChannels() const { return deviceChannels_; }
  std::string DeviceName() const { return deviceName_; }

 private:
  void Captured(const float* frames, int64_t count, int64_t lostBefore) override;
  void NoteLost(int64_t frames);
  void Run();
  void Store(const float* frames, int64_t count);
  void Write(const float* samples, int64_t frames);
  void Publish();

  uint32_t rate_;
  int channels_;
  double deviceRate_ = 0;
  int deviceChannels_ = 0;
  std::string deviceName_;

  // Shared with the audio callback.
  std::unique_ptr<TCaptureRing> ring_;
  std::atomic<bool> storing_{false};
  std::atomic<int> inCallback_{0};
  std::array<std::atomic<float>, 2> peaks_{};
  int64_t accepted_ = 0;  // device frames put into the ring (callback only)
  static constexpr int kMaxLostRuns = 4096;
  std::array<TLostRun, kMaxLostRuns> lost_{};  // positions in device frames
  std::atomic<int> lostCount_{0};
  std::atomic<int64_t> lostTotal_{0};
  std::atomic<bool> lostUnknown_{false};

  // The writer thread.
  TSampleSource* source_ = nullptr;
  std::unique_ptr<TFilter> index_;
  audiodsp::Handle<audiodsp::SRC2> converter_;  // when the device's format differs
  std::vector<float> converted_;
  std::atomic<int64_t> frames_{0};
  std::atomic<bool> failed_{false};
  std::thread writer_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::string error_;
  std::vector<std::vector<Tindextype>> published_;  // index blocks the main thread has not taken
  int64_t publishedBlocks_ = 0;
  bool stopped_ = false;

  std::unique_ptr<TCaptureInput> input_;  // last: it goes first, while the rest still exists
};
