// The player: plays a frame range of a document through one looping output buffer of 16
// segments of 50 ms, refilling each segment from the document as soon as it has been played.
// Everything here runs on the main thread; the buffer's notifications arrive there too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "playback/ddirectsound.h"

class Twavefile;

// The volume bar's position (1..10000) in hundredths of a decibel: 10000 is the unchanged level,
// 1 silence.
int32_t VolumeBarToVolume(int position);

class TPlayer {
 public:
  // Opens an output device; the default opens a PortAudio device.
  using TDeviceFactory = std::function<std::unique_ptr<TDirectSound>(const TDSGuid* device)>;
  // Frames played since the start of the range (of the current pass when looping).
  using TPositionEvent = std::function<void(int64_t frames)>;
  using TStatusEvent = std::function<void(bool playing)>;

  static constexpr uint32_t kSegments = 16;
  static constexpr int kStopNotification = 16;  // the index of the stop notification

  // Opens the device (none: the system's default output); raises EDirectSoundError.
  explicit TPlayer(const TDSGuid* device = nullptr, TDeviceFactory factory = nullptr);
  ~TPlayer();
  TPlayer(const TPlayer&) = delete;
  TPlayer& operator=(const TPlayer&) = delete;

  // Stops and releases, then plays through another device from now on.
  void SetDevice(const TDSGuid* device);
  // Hundredths of a decibel: 0 the unchanged level, -10000 silence.
  void SetVolume(int32_t volume);
  int32_t Volume() const { return volume_; }
  // Makes a buffer for `count` frames of `document` from `start` and fills it. `format` is the
  // document's: IEEE float, 32 bits, its rate and channels. With `loop` the range repeats until
  // Stop, or `passes` times when that is above 0. Looping an empty range is refused: nothing is
  // prepared and Start reports that nothing plays.
  void Prepare(Twavefile& document, int64_t start, int64_t count, const TWaveFormatEx& format,
               bool loop, int passes = 0);
  void Start();
  void PauseResume();
  // What plays has changed (a preview's effect settings): the audio queued in the ring beyond
  // `marginMs` ahead of the output is pulled and rendered again, so the change is heard after
  // the output's own latency and the margin instead of after the whole ring. Does nothing
  // while stopped, paused or once the range's end has been queued. Returns how many frames
  // are heard before the first one rendered again (the output's latency and the margin), -1
  // when nothing was rendered.
  int64_t Rerender(int marginMs = kRerenderMarginMs);
  static constexpr int kRerenderMarginMs = 30;
  // Stops; with `release` the buffer goes too and the next play needs a Prepare.
  void Stop(bool release);
  // The level of each channel over what was heard since the previous notification, 0 at -90 dB
  // and below, 128 at full scale.
  void GetLevels(int32_t* values) const;

  TPositionEvent OnPosition;
  TStatusEvent OnStatus;

  bool Prepared() const { return prepared_; }
  bool Playing() const { return playing_; }
  bool Paused() const { return paused_; }
  uint32_t SegmentSize() const { return segment_; }
  uint32_t BufferSize() const { return bufferSize_; }
  TDirectSound* Device() const { return device_.get(); }
  TDirectSoundBuffer* Buffer() const { return buffer_.get(); }

  // The playback format of a document: IEEE float, 32 bits.
  static TWaveFormatEx FloatFormat(uint32_t rate, int channels);
  // The ring's format for a playback format.
  static TWaveFormatExtensible StreamFormat(const TWaveFormatEx& format);
  // 50 ms of `format`, rounded up to whole frames.
  static uint32_t SegmentBytes(const TWaveFormatEx& format);

 private:
  void OpenDevice(const TDSGuid* device);
  void Prime();
  uint32_t Fill(uint32_t bytes);
  // Fills from writeOffset_ on, across the ring's end, and moves writeOffset_ along.
  void FillWrapping(uint32_t bytes);
  uint32_t PullInto(uint8_t* region, uint32_t at, uint32_t bytes);
  void Silence(uint32_t offset, uint32_t bytes);
  void Notify(int index);
  void MeasureLevels(uint32_t bytes);
  void Status(bool playing);
  void Position(int64_t frames);

  TDeviceFactory factory_;
  std::vector<uint8_t> shadow_;        // what was written to the ring, at the same offsets
  std::vector<uint8_t> playedBuffer_;  // what was heard since the previous notification
  int32_t volume_ = -9000;
  Twavefile* document_ = nullptr;
  int64_t delivered_ = 0;  // bytes pulled in this pass
  int64_t total_ = 0;      // bytes in the range
  TWaveFormatEx format_{};
  uint32_t bufferSize_ = 0;
  uint32_t segment_ = 0;
  uint32_t writeOffset_ = 0;  // the segment to refill next
  int64_t played_ = 0;        // bytes heard (within the pass when looping)
  int64_t heard_ = 0;         // bytes heard since the start, across passes
  uint32_t lastCursor_ = 0;
  bool endReached_ = false;
  bool exhausted_ = false;
  bool loop_ = false;
  int passes_ = 0;      // passes to play when looping, 0 for no limit
  int passesDone_ = 0;  // passes pulled completely
  bool primed_ = false;  // the ring holds the range from its start
  float levels_[2] = {0, 0};
  bool prepared_ = false;
  bool playing_ = false;
  bool paused_ = false;
  std::unique_ptr<TDirectSound> device_;
  std::unique_ptr<TDirectSoundBuffer> buffer_;
};
