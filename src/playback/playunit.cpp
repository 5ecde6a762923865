/*
 * Drives playback of a document range through a looping output buffer of float frames split into
 * equal segments. Prepare checks the format, builds the buffer and primes the whole ring, and
 * Start arms a notification at the end of each segment plus one at stop. Each notification, run on
 * the main thread, counts the bytes heard since the last one and measures their levels from a
 * shadow copy of the ring. It then refills the segment just heard, wrapping the range for loops or
 * writing silence past its end, and reports the position. Rerender pulls back queued data so that
 * changed document content is heard sooner.
 */
#include "playback/playunit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/utils.h"
#include "engine/wavfile.h"

int32_t VolumeBarToVolume(int position) {
  position = std::clamp(position, 1, 10000);
  // Maps a bar position 1..10000 logarithmically onto hundredths of a decibel: 10000 gives 0, 100
  // gives about -5000 and 1 gives -10000, since 1085.73 is close to 10000 / ln 10000.
  return static_cast<int32_t>(std::nearbyint(std::log(position) * 1085.73)) - 10000;
}

TWaveFormatEx TPlayer::FloatFormat(uint32_t rate, int channels) {
  TWaveFormatEx format{};
  format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  format.nChannels = static_cast<uint16_t>(channels);
  format.nSamplesPerSec = rate;
  format.nBlockAlign = static_cast<uint16_t>(channels * 4);
  // For example, 48000 Hz stereo gives 8-byte frames and 384000 bytes a second.
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  format.wBitsPerSample = 32;
  format.cbSize = 0;
  return format;
}

TWaveFormatExtensible TPlayer::StreamFormat(const TWaveFormatEx& format) {
  TWaveFormatExtensible stream{};
  const uint16_t channels = format.nChannels;
  stream.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  stream.Format.nChannels = channels;
  stream.Format.nSamplesPerSec = format.nSamplesPerSec;
  stream.Format.nBlockAlign = static_cast<uint16_t>(channels * format.wBitsPerSample / 8);
  stream.Format.nAvgBytesPerSec = format.nSamplesPerSec * stream.Format.nBlockAlign;
  stream.Format.wBitsPerSample = format.wBitsPerSample;
  // The 22 bytes are the extensible part beyond the 18-byte base format.
  stream.Format.cbSize = 22;
  stream.wValidBitsPerSample = 32;
  switch (channels) {
    case 1: stream.dwChannelMask = 0x4; break;
    case 2: stream.dwChannelMask = 0x3; break;
    case 3: stream.dwChannelMask = 0xB; break;
    case 4: stream.dwChannelMask = 0x33; break;
    case 5: stream.dwChannelMask = 0x3B; break;
    case 6: stream.dwChannelMask = 0x3F; break;
    case 8: stream.dwChannelMask = 0xFF; break;
    // A channel count without an entry gets no speaker mask.
    default: stream.dwChannelMask = 0; break;
  }
  stream.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return stream;
}

uint32_t TPlayer::SegmentBytes(const TWaveFormatEx& format) {
  const uint32_t align = format.nBlockAlign;
  uint32_t segment = format.nSamplesPerSec * align / 20;
  // A segment is a twentieth of a second, rounded up to whole frames: 22050 Hz mono gives 4410
  // bytes, which is not a multiple of 4, so it becomes 4412.
  if (align != 0 && segment % align != 0) segment += align - segment % align;
  return segment;
}

// ---- Life

TPlayer::TPlayer(const TDSGuid* device, TDeviceFactory factory) : factory_(std::move(factory)) {
  if (!factory_)
    factory_ = [](const TDSGuid* guid) { return std::make_unique<TDirectSound>(guid); };
  OpenDevice(device);
}

TPlayer::~TPlayer() {
  // The buffer goes before the device because it registers with the device and refers to it.
  Stop(true);
  buffer_.reset();
  device_.reset();
}

void TPlayer::OpenDevice(const TDSGuid* device) {
  device_ = factory_(device);
  device_->SetCooperativeLevel(nullptr, DSSCL_NORMAL);
  // A new device has no buffer on it, so a Prepare must come before the next Start can play.
  prepared_ = false;
  playing_ = false;
}

void TPlayer::SetDevice(const TDSGuid* device) {
  Stop(true);
  // Stop(true) has already dropped the buffer made on the old device before that device goes.
  device_.reset();
  OpenDevice(device);
  Status(false);
}

void TPlayer::SetVolume(int32_t volume) {
  // Kept so that the next buffer Prepare makes starts at the same volume.
  volume_ = volume;
  if (buffer_) buffer_->SetVolume(volume);
}

void TPlayer::Status(bool playing) {
  // The handler is copied before the call so that it stays alive even if it replaces OnStatus
  // while it runs; Position does the same.
  const auto handler = OnStatus;
  if (handler) handler(playing);
}

void TPlayer::Position(int64_t frames) {
  const auto handler = OnPosition;
  if (handler) handler(frames);
}

// ---- Prepare and start

void TPlayer::Prepare(Twavefile& document, int64_t start, int64_t count,
                      const TWaveFormatEx& format, bool loop, int passes) {
  // Stop(true) drops any earlier buffer and clears prepared_, so an early return leaves nothing
  // prepared and Start only reports not playing.
  Stop(true);
  paused_ = false;
  document_ = &document;
  // A loop over nothing would wait forever for frames to refill with.
  if (loop && count <= 0) return;
  if (!device_) DSCheck(DSERR_UNINITIALIZED);
  // The ring's frames are the document's frames as they are.
  if (format.nChannels != document.Channels() || format.wBitsPerSample != 32 ||
      format.nBlockAlign != format.nChannels * 4 || format.nSamplesPerSec == 0)
    DSCheck(DSERR_BADFORMAT);
  document.SetPlayRange(start, count);
  document.RewindPlay(0, 0);
  delivered_ = 0;
  format_ = format;
  loop_ = loop;
  passes_ = loop ? std::max(passes, 0) : 0;
  // total_ is the range in bytes: 1000 stereo frames make 8000, and a negative count gives 0.
  total_ = std::max<int64_t>(count, 0) * 4 * document.Channels();
  prepared_ = true;
  levels_[0] = levels_[1] = 0;
  segment_ = SegmentBytes(format);
  bufferSize_ = kSegments * segment_;
  // shadow_ mirrors what is written to the ring so that heard bytes can be measured later;
  // playedBuffer_ receives the part heard since the last notification.
  shadow_.assign(bufferSize_, 0);
  playedBuffer_.assign(bufferSize_, 0);
  const TWaveFormatExtensible stream = StreamFormat(format);
  TDSBufferDesc desc;
  desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS |
                 DSBCAPS_GETCURRENTPOSITION2;
  desc.dwBufferBytes = bufferSize_;
  desc.lpwfxFormat = &stream.Format;
  buffer_ = std::make_unique<TDirectSoundBuffer>(*device_, desc);
  buffer_->SetVolume(volume_);
  Prime();
  endReached_ = false;
}

// The whole ring from the range's start.
void TPlayer::Prime() {
  // Once primed, the ring already holds the range's start, so a Start right after Prepare does not
  // read it again.
  if (primed_) return;
  document_->RewindPlay(0, 0);
  delivered_ = 0;
  passesDone_ = 0;
  exhausted_ = false;
  writeOffset_ = 0;
  const uint32_t n = Fill(bufferSize_);
  // A full ring brings writeOffset_ back to 0, so the first refill goes to the first segment, the
  // first one heard.
  writeOffset_ = (writeOffset_ + n) % bufferSize_;
  played_ = 0;
  heard_ = 0;
  lastCursor_ = 0;
  primed_ = true;
}

void TPlayer::Start() {
  // Stop(false) resets the offsets and clears primed_, so the Prime below reloads the ring from
  // the range's start.
  if (playing_) Stop(false);
  if (!prepared_ || !buffer_) {
    playing_ = false;
    Status(false);
    return;
  }
  Prime();
  uint32_t offsets[kSegments + 1];
  for (uint32_t i = 0; i < kSegments; ++i) offsets[i] = (i + 1) * segment_;
  // The last segment's end equals bufferSize_, which is no offset inside the ring, so its
  // notification sits at the last byte.
  offsets[kSegments - 1] = bufferSize_ - 1;
  offsets[kSegments] = DSBPN_OFFSETSTOP;
  buffer_->SetNotifications(kSegments + 1, offsets);
  buffer_->OnNotify = [this](TDirectSoundBuffer&, int index) { Notify(index); };
  buffer_->SetCurrentPosition(0);
  endReached_ = false;
  // From here on an operation waits until playback has stopped.
  if (document_) document_->NotPlayingEvent().Reset();
  try {
    buffer_->Play(DSBPLAY_LOOPING);
  } catch (...) {
    // Set again when Play fails, so nothing waits for a playback that never began.
    if (document_) document_->NotPlayingEvent().Set();
    throw;
  }
  paused_ = false;
  playing_ = true;
  primed_ = false;  // from now on the ring moves on
  Status(true);
}

// ---- Refill

uint32_t TPlayer::PullInto(uint8_t* region, uint32_t at, uint32_t bytes) {
  const uint32_t frameBytes = format_.nChannels * 4;
  // Only whole frames are pulled; got is what the document gave, which may be less than asked.
  const int64_t frames = document_->Pull(reinterpret_cast<float*>(region + at), bytes / frameBytes);
  const uint32_t got = static_cast<uint32_t>(frames) * frameBytes;
  // The same bytes go to the shadow at the same ring position, so their level can be measured once
  // they are heard.
  std::memcpy(shadow_.data() + writeOffset_ + at, region + at, got);
  delivered_ += got;
  return got;
}

void TPlayer::Silence(uint32_t offset, uint32_t bytes) {
  void* p1;
  void* p2;
  uint32_t n1, n2;
  buffer_->Lock(offset, bytes, &p1, &n1, &p2, &n2);
  // Only the first region is cleared, because a segment never reaches past the ring's end.
  std::memset(p1, 0, n1);
  std::memset(shadow_.data() + offset, 0, n1);
  buffer_->Unlock(p1, n1, nullptr, 0);
}

uint32_t TPlayer::Fill(uint32_t bytes) {
  void* p1;
  void* p2;
  uint32_t n, n2;
  buffer_->Lock(writeOffset_, bytes, &p1, &n, &p2, &n2);
  // Segments never cross the ring's end, so the first region is the whole of it.
  auto* p = static_cast<uint8_t*>(p1);
  // Unlocks on every way out, including an exception from the document's Pull.
  struct TUnlock {
    TDirectSoundBuffer& buffer;
    void* p;
    uint32_t n;
    ~TUnlock() { buffer.Unlock(p, n, nullptr, 0); }
  } unlock{*buffer_, p1, n};

  // The bytes left in this pass of the range, capped at the region's size.
  const auto left = [&] { return static_cast<uint32_t>(std::min<int64_t>(total_ - delivered_, n)); };
  uint32_t d = PullInto(p, 0, std::min(left(), n));
  // For example, a 17640-byte segment with 5000 bytes left in the pass takes those 5000, rewinds
  // the document, and takes the next 12640 from the range's start.
  if (d < n && loop_) {
    // A pass ends and the next begins inside the segment.
    while (d < n) {
      if (delivered_ >= total_) {
        // With a pass limit, reaching it ends the filling and the rest of the segment becomes
        // silence; passes_ 0 loops without end.
        if (passes_ > 0 && ++passesDone_ >= passes_) break;
        delivered_ = 0;
        document_->RewindPlay(0, 0);
      }
      const uint32_t g = PullInto(p, d, std::min(n - d, left()));
      if (g == 0) {
        // The document holds less than the range: the pass ends where its frames do.
        if (delivered_ == 0) break;
        delivered_ = total_;
      }
      d += g;
    }
  }
  if (d < n) {
    // Once a fill comes up short, the data is done: later notifications write silence instead of
    // pulling, and Rerender no longer acts.
    exhausted_ = true;
    std::memset(p + d, 0, n - d);
    std::memset(shadow_.data() + writeOffset_ + d, 0, n - d);
  }
  // The whole region is always accounted for, its tail as silence, so the caller advances by the
  // full size.
  return n;
}

void TPlayer::FillWrapping(uint32_t bytes) {
  while (bytes > 0) {
    // Fill writes only the first locked region, so a span that crosses the ring's end is split
    // there.
    const uint32_t n = std::min(bytes, bufferSize_ - writeOffset_);
    Fill(n);
    writeOffset_ = (writeOffset_ + n) % bufferSize_;
    bytes -= n;
  }
}

int64_t TPlayer::Rerender(int marginMs) {
  // -1 means nothing was rendered again, which includes every case after the data ran out or the
  // end was reached.
  if (!playing_ || paused_ || !buffer_ || !document_ || exhausted_ || endReached_ || total_ <= 0)
    return -1;
  const uint32_t align = format_.nBlockAlign;
  const uint32_t cursor = buffer_->GetWriteCursor();
  // The ring is refilled as soon as a segment is heard, so an output that stands where the
  // next refill goes has the whole ring ahead of it.
  uint32_t queued = (writeOffset_ + bufferSize_ - cursor) % bufferSize_;
  if (queued == 0) queued = bufferSize_;
  // keep is the margin, in whole frames, left queued ahead of the output: at 48000 Hz stereo, 50
  // ms keeps 19200 bytes.
  uint32_t keep = static_cast<uint32_t>(int64_t{format_.nAvgBytesPerSec} * marginMs / 1000);
  keep -= keep % align;
  if (queued <= keep) return -1;
  // Continuing the example: 60000 bytes queued drop 40800, so a delivered_ of 100000 moves back to
  // 59200 and those bytes are pulled from the document again.
  uint32_t drop = queued - keep;
  drop -= drop % align;
  int64_t position = delivered_ - drop;
  // Without a loop, nothing before the range's start can be rendered, so only what was delivered
  // is dropped.
  if (position < 0 && !loop_) {
    position = 0;
    drop = static_cast<uint32_t>(delivered_);
  }
  // A loop's ring may reach back into earlier passes: they are rendered again as well.
  int wraps = 0;
  for (; position < 0; ++wraps) position += total_;
  if (drop == 0) return -1;
  // Passes that are entered again count as not done.
  if (passes_ > 0) passesDone_ -= wraps;
  const uint32_t heard = buffer_->GetCurrentPosition();
  const uint32_t end = writeOffset_;
  delivered_ = position;
  document_->RewindPlay(delivered_ / align, 0);
  // The refill starts where the dropped bytes began and ends at the old write offset.
  writeOffset_ = (end + bufferSize_ - drop) % bufferSize_;
  FillWrapping(drop);
  // Returns the frames from the play cursor to the first frame rendered again, which is the
  // distance to the write cursor plus what was kept. With 8000 bytes between the cursors, that is
  // (8000 + 19200) / 8 = 3400.
  return (int64_t{(cursor + bufferSize_ - heard) % bufferSize_} + queued - drop) / align;
}

// ---- Notifications

void TPlayer::MeasureLevels(uint32_t bytes) {
  // Levels are kept for at most two channels.
  const int channels = std::min<int>(format_.nChannels, 2);
  const int64_t frames = bytes / (format_.nChannels * 4);
  if (frames <= 0) return;
  const float* v = reinterpret_cast<const float*>(playedBuffer_.data());
  for (int c = 0; c < channels; ++c) {
    double sum = 0;
    for (int64_t f = 0; f < frames; ++f) {
      const double x = v[f * format_.nChannels + c];
      sum += x * x;
    }
    // The root mean square of the bytes just heard: a constant 0.5 gives 0.5.
    levels_[c] = static_cast<float>(std::sqrt(sum / frames));
  }
}

void TPlayer::Notify(int index) {
  // A notification that was on its way when playback stopped.
  if (!playing_ || !buffer_) return;
  if (paused_) return;
  // A stop that a resume has overtaken.
  if (index == kStopNotification && (buffer_->GetStatus() & DSBSTATUS_PLAYING)) return;
  // A range that already ended, or a document that is not ready, stops playback at this
  // notification.
  if (endReached_ || !document_->Ready()) {
    Stop(false);
    return;
  }
  const uint32_t c = buffer_->GetCurrentPosition();
  // Bytes heard since the last notification, counted across the ring's end: from 60000 to 5000 in
  // a 70560-byte ring is 15560.
  const uint32_t advanced = c >= lastCursor_ ? c - lastCursor_ : bufferSize_ - lastCursor_ + c;
  if (index != kStopNotification) {
    const uint32_t first = std::min(advanced, bufferSize_ - lastCursor_);
    // The heard bytes come from the shadow, in two parts split where they wrap.
    std::memcpy(playedBuffer_.data(), shadow_.data() + lastCursor_, first);
    std::memcpy(playedBuffer_.data() + first, shadow_.data(), advanced - first);
  }
  played_ += advanced;
  heard_ += advanced;
  // In a loop, played_ stays a position inside the range, while heard_ keeps counting every byte.
  if (played_ > total_ && loop_) played_ %= total_;
  lastCursor_ = c;
  if (index == kStopNotification) {
    endReached_ = true;
    Stop(false);
    return;
  }
  MeasureLevels(advanced);

  // The next segment to be written is the one the cursor has just left.
  if (!exhausted_) {
    const uint32_t n = Fill(segment_);
    writeOffset_ += n;
    if (writeOffset_ >= bufferSize_) writeOffset_ -= bufferSize_;
  } else {
    // Past the end of the data every segment heard becomes silence, so that nothing stale
    // follows the range however far the output runs ahead of what is heard.
    Silence(writeOffset_, segment_);
    writeOffset_ += segment_;
    if (writeOffset_ >= bufferSize_) writeOffset_ -= bufferSize_;
  }
  if (exhausted_) {
    // Everything to be heard: the range, or all its passes.
    const int64_t all = passes_ > 0 ? total_ * passes_ : total_;
    // The end counts as reached up to one segment early, as soon as what remains is no more than
    // the last segment.
    if ((segment_ < all && heard_ >= all - segment_) || heard_ >= all) {
      endReached_ = true;
      // Reports the last frame: 800 bytes of stereo give 796 / 8 = 99. The next notification then
      // stops playback.
      played_ = total_ - 4;
    }
  }
  // A total_ below 4 would otherwise leave played_ negative.
  if (played_ < 0) played_ = 0;
  Position(played_ / (format_.nChannels * 4));
}

// ---- Pause and stop

void TPlayer::PauseResume() {
  if (!playing_ || !buffer_) return;
  if (!paused_) {
    paused_ = true;
    // playing_ stays true while paused, and notifications that arrive meanwhile are ignored.
    buffer_->Stop();
  } else {
    paused_ = false;
    buffer_->Play(DSBPLAY_LOOPING);
  }
}

void TPlayer::Stop(bool release) {
  if (playing_) {
    playing_ = false;
    if (buffer_) buffer_->Stop();
  }
  // A plain stop keeps the buffer for another Start, which primes the ring again from the range's
  // start.
  if (!release) {
    delivered_ = 0;
    exhausted_ = false;
    writeOffset_ = 0;
    endReached_ = false;
    primed_ = false;
  } else if (prepared_) {
    // After a release, a new Prepare must come before the next Start can play.
    buffer_.reset();
    prepared_ = false;
    primed_ = false;
    shadow_ = {};
    playedBuffer_ = {};
  }
  paused_ = false;
  if (document_) Status(playing_);
  if (document_) {
    // Wakes whatever waits for playback to stop, then reports position 0.
    document_->NotPlayingEvent().Set();
    Position(0);
  }
}

void TPlayer::GetLevels(int32_t* values) const {
  const int channels = std::min<int>(format_.nChannels, 2);
  // Only the first one or two values are written: one for mono, two otherwise.
  for (int c = 0; c < channels; ++c)
    values[c] = static_cast<int32_t>(std::trunc(LinearToDb(levels_[c]) * 1.4111111111111112 + 128));
}
