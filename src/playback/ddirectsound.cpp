/*
 * Emulates a DirectSound-style device and its buffers on a PortAudio output stream. A secondary
 * TDirectSoundBuffer owns a byte ring that callers fill through Lock and Unlock, while its stream
 * pulls frames out with Render. Render advances the play cursor, applies the volume gain, stops at
 * the ring's end unless looping, and signals the TEventSet bits of the notification positions it
 * passes. TNotifyThread waits on that set and runs the buffer's handler on the main thread through
 * OperationHost, one notification at a time. WaitNotificationsHandled lets the rendering side hold
 * back until handlers catch up.
 */
#include "playback/ddirectsound.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/host.h"
#include "playback/paoutput.h"

// ---- Failures

// What failed, said in terms of sound output on this system; the result code stays in the
// exception for the program's own checks.
std::string DSErrorText(uint32_t result) {
  // Codes without a text of their own, unknown ones included, fall back to the generic failure.
  switch (result) {
    case DSERR_UNSUPPORTED: return "The sound output does not support this.";
    case DSERR_GENERIC: return "The sound output failed.";
    case DSERR_NOAGGREGATION: return "The sound output does not support this.";
    case DSERR_OUTOFMEMORY: return "There is not enough memory for the sound output.";
    case DSERR_INVALIDPARAM: return "The sound output was given a value it cannot use.";
    case DSERR_ALLOCATED: return "The sound output device is in use by another program.";
    case DSERR_CONTROLUNAVAIL: return "The sound output has no volume control.";
    case DSERR_INVALIDCALL: return "The sound output cannot do this in its present state.";
    case DSERR_PRIOLEVELNEEDED: return "The sound output device is reserved by another program.";
    case DSERR_BADFORMAT: return "The sound output device does not accept this audio format.";
    case DSERR_NODRIVER: return "No sound output device is available.";
    case DSERR_ALREADYINITIALIZED: return "The sound output is already open.";
    case DSERR_BUFFERLOST: return "The sound output lost its buffer.";
    case DSERR_OTHERAPPHASPRIO: return "The sound output device is reserved by another program.";
    case DSERR_UNINITIALIZED: return "The sound output device is not open.";
    default: return "The sound output failed.";
  }
}

// Returns quietly on DS_OK; otherwise throws with the code kept and the detail appended after a
// space.
void DSCheck(uint32_t result, const std::string& detail) {
  if (result == DS_OK) return;
  std::string text = DSErrorText(result);
  if (!detail.empty()) text += ' ' + detail;
  throw EDirectSoundError(text, result);
}

// ---- Formats

bool TGuid::operator==(const TGuid& other) const {
  return std::memcmp(this, &other, sizeof(TGuid)) == 0;
}

const TGuid KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

namespace {
// The ring holds interleaved 32-bit floats: plain IEEE float or the extensible record naming it.
uint32_t CheckFormat(const TWaveFormatEx* format, TWaveFormatExtensible& out) {
  // out always receives the base record. For WAVE_FORMAT_EXTENSIBLE, a cbSize under 22 means the
  // extensible tail is absent, and the whole record is copied only after that check. The block
  // alignment must be exactly one float per channel, so stereo needs nBlockAlign 8.
  if (!format) return DSERR_INVALIDPARAM;
  out = {};
  out.Format = *format;
  const uint16_t tag = format->wFormatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    if (format->cbSize < 22) return DSERR_INVALIDPARAM;
    out = *reinterpret_cast<const TWaveFormatExtensible*>(format);
    if (!(out.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)) return DSERR_BADFORMAT;
  } else if (tag != WAVE_FORMAT_IEEE_FLOAT) {
    return DSERR_BADFORMAT;
  }
  const TWaveFormatEx& f = out.Format;
  if (f.wBitsPerSample != 32 || f.nChannels == 0 || f.nSamplesPerSec == 0 ||
      f.nBlockAlign != f.nChannels * 4)
    return DSERR_BADFORMAT;
  return DS_OK;
}

// Hundredths of a decibel as a gain factor; the bottom of the range is silence.
float VolumeGain(int32_t volume) {
  // Example: -600 gives 10^(-0.3), about 0.50; each further -2000 divides the amplitude by ten.
  if (volume <= DSBVOLUME_MIN) return 0.0f;
  if (volume >= DSBVOLUME_MAX) return 1.0f;
  return static_cast<float>(std::pow(10.0, volume / 2000.0));
}
}  // namespace

// ---- Events

TEventSet::TEventSet(int count) : manual_(uint64_t{1} << (count - 1)) {}

void TEventSet::Signal(int index) {
  std::lock_guard lock(mutex_);
  signalled_ |= uint64_t{1} << index;
  changed_.notify_all();
}

// The lowest signalled index wins, so earlier positions are served first and the stop event, the
// highest, comes last. Only the manual_ bit stays set once signalled, so after a stop WaitAny
// keeps returning it whenever no lower event is pending.
int TEventSet::WaitAny() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return signalled_ != 0; });
  const int index = std::countr_zero(signalled_);
  const uint64_t bit = uint64_t{1} << index;
  if (bit != manual_) {
    // Taken together with the event, so that nobody sees the set idle before its work is done.
    signalled_ &= ~bit;
    busy_ = true;
  }
  changed_.notify_all();
  return index;
}

void TEventSet::SetBusy(bool busy) {
  std::lock_guard lock(mutex_);
  busy_ = busy;
  changed_.notify_all();
}

// Returns true once fewer than `allowed` events below `limit` are pending, counting one being
// handled right now as pending; with allowed 1 that means nothing queued and nothing running. The
// 1 ms timed wait lets give_up, which is not signalled through this mutex, be noticed; false means
// it was set first.
bool TEventSet::WaitPending(int limit, int allowed, const std::atomic<bool>& give_up) {
  const uint64_t below = limit >= 64 ? ~uint64_t{0} : (uint64_t{1} << limit) - 1;
  std::unique_lock lock(mutex_);
  while (!give_up) {
    if (std::popcount(signalled_ & below) + (busy_ ? 1 : 0) < allowed) return true;
    changed_.wait_for(lock, std::chrono::milliseconds(1));
  }
  return false;
}

// ---- Notify thread

TNotifyThread::TNotifyThread(TDirectSoundBuffer& buffer, TCallback callback, int count,
                             const uint32_t* offsets)
    : shared_(std::make_shared<TShared>()), count_(count) {
  // Index count is the stop event, so count positions need count + 1 bits of the 64-bit set.
  if (count + 1 > 64)
    throw EDirectSoundWrapperError("Notification positions exceed maximum of " +
                                   std::to_string(64));
  if (count < 0) DSCheck(DSERR_INVALIDPARAM);
  shared_->callback = std::move(callback);
  events_ = std::make_shared<TEventSet>(count + 1);  // the positions, then the stop event
  std::vector<TDSBPositionNotify> positions(count);
  // Position i signals bit i of the set.
  for (int i = 0; i < count; ++i) positions[i] = {offsets[i], {events_, i}};
  DSCheck(buffer.SetNotificationPositions(count, positions.data()));
  // The thread starts only after the buffer accepted the positions, so an earlier throw leaves no
  // thread to join.
  thread_ = std::thread([this] { Execute(); });
}

// terminated is set and done woken first, so a thread waiting on a posted callback gives up; the
// stop event then wakes one blocked in WaitAny. A posted callback that has not run yet sees
// terminated and skips the handler.
TNotifyThread::~TNotifyThread() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->terminated = true;
    shared_->done.notify_all();
  }
  events_->Signal(count_);
  if (thread_.joinable()) thread_.join();
}

void TNotifyThread::Execute() {
  // This local copy keeps TShared alive for the thread, and the posted callbacks capture it by
  // value, so they may run after this object is gone.
  const std::shared_ptr<TShared> shared = shared_;
  for (;;) {
    const int i = events_->WaitAny();
    if (i >= count_) break;  // the stop event
    {
      std::lock_guard lock(shared->mutex);
      if (shared->terminated) break;
      shared->running = true;
    }
    index_ = i;
    // The main thread runs the callback; this thread waits for it. Waiting on our own state
    // rather than inside the host lets destruction end the wait, even from the callback itself.
    OperationHost().Post([shared, i] {
      TCallback callback;
      {
        std::lock_guard lock(shared->mutex);
        if (!shared->terminated) callback = shared->callback;
      }
      if (callback) callback(i);
      std::lock_guard lock(shared->mutex);
      shared->running = false;
      shared->done.notify_all();
    });
    {
      std::unique_lock lock(shared->mutex);
      shared->done.wait(lock, [&] { return !shared->running || shared->terminated; });
      if (shared->terminated) break;
    }
    // Clears the busy flag WaitAny set, so WaitPending counts this notification as handled.
    events_->SetBusy(false);
  }
  // Reached on every break as well, so no waiter is left counting a notification as still running.
  events_->SetBusy(false);
}

// ---- Device

TDirectSound::TDirectSound(TOwnDevice, uint32_t extraFlags) { CreatePrimary(extraFlags); }

void TDirectSound::CreatePrimary(uint32_t extraFlags) {
  TDSBufferDesc desc;
  desc.dwFlags = extraFlags | DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
  primary_ = std::make_unique<TDirectSoundBuffer>(*this, desc);
}

TDirectSound::~TDirectSound() {
  // Buffers belong to whoever created them; those still alive lose their device side here.
  primary_.reset();
  for (TDirectSoundBuffer* buffer : buffers_) {
    buffer->Release();
    // Cleared so that the buffer's own destructor does not unregister from a device that is gone.
    buffer->device_ = nullptr;
  }
  buffers_.clear();
}

// Only levels 1 to 4 are accepted; the level changes nothing else.
void TDirectSound::SetCooperativeLevel(void*, uint32_t level) {
  // Sharing the device with other programs is all this platform does.
  DSCheck(level >= 1 && level <= 4 ? DS_OK : DSERR_INVALIDPARAM);
}

void TDirectSound::Unregister(TDirectSoundBuffer* buffer) {
  buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
}

// ---- Buffer

TDirectSoundBuffer::TDirectSoundBuffer(TDirectSound& device, const TDSBufferDesc& desc)
    : device_(&device), flags_(desc.dwFlags) {
  if (desc.dwSize != sizeof(TDSBufferDesc)) DSCheck(DSERR_INVALIDPARAM);
  if (IsPrimary()) {
    // The device's mixing buffer: it has no ring of its own and plays nothing itself.
    if (desc.dwBufferBytes != 0 || desc.lpwfxFormat) DSCheck(DSERR_INVALIDPARAM);
  } else {
    DSCheck(CheckFormat(desc.lpwfxFormat, format_));
    const uint32_t align = format_.Format.nBlockAlign;
    // Example: stereo float has nBlockAlign 8, so 4096 bytes are accepted and 4100 rejected.
    if (desc.dwBufferBytes == 0 || desc.dwBufferBytes % align != 0) DSCheck(DSERR_INVALIDPARAM);
    size_ = desc.dwBufferBytes;
    // An allocation failure is reported as DSERR_OUTOFMEMORY like the other failures.
    try {
      ring_.assign(size_, 0);
    } catch (const std::bad_alloc&) {
      DSCheck(DSERR_OUTOFMEMORY);
    }
    stream_ = device.OpenStream(*this);
  }
  // Reached only when every check passed, so a buffer whose constructor threw is never in the
  // device's list.
  device.Register(this);
}

TDirectSoundBuffer::~TDirectSoundBuffer() {
  Release();
  if (device_) device_->Unregister(this);
}

void TDirectSoundBuffer::Release() {
  notify_.reset();
  stream_.reset();
}

// Play position is the write cursor minus what the stream has taken but not yet played, capped at
// one ring: size 4096, align 8, cursor 64 and a lag of 16 frames give (64 + 4096 − 128) % 4096 =
// 4032.
uint32_t TDirectSoundBuffer::GetCurrentPosition() const {
  if (size_ == 0) return 0;
  std::lock_guard lock(mutex_);
  const int64_t align = format_.Format.nBlockAlign;
  const int64_t lag = stream_ ? std::min<int64_t>(stream_->Lag(), size_ / align) * align : 0;
  return static_cast<uint32_t>((cursor_ + size_ - lag) % size_);
}

uint32_t TDirectSoundBuffer::GetWriteCursor() const {
  std::lock_guard lock(mutex_);
  return static_cast<uint32_t>(cursor_);
}

// Rounds down to a frame boundary (13 with align 8 becomes 8) and clears the stream's lag, so
// GetCurrentPosition measures from the new cursor.
void TDirectSoundBuffer::SetCurrentPosition(uint32_t bytes) {
  if (size_ == 0 || bytes >= size_) DSCheck(DSERR_INVALIDPARAM);
  std::lock_guard lock(mutex_);
  const uint32_t align = format_.Format.nBlockAlign;
  cursor_ = bytes - bytes % align;
  if (stream_) stream_->ResetLag();
}

uint32_t TDirectSoundBuffer::GetStatus() const {
  std::lock_guard lock(mutex_);
  return playing_ ? DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0) : 0;
}

void TDirectSoundBuffer::SetVolume(int32_t volume) {
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) DSCheck(DSERR_CONTROLUNAVAIL);
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) DSCheck(DSERR_INVALIDPARAM);
  volume_ = volume;
  gain_ = VolumeGain(volume);
}

int32_t TDirectSoundBuffer::GetVolume() const {
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) DSCheck(DSERR_CONTROLUNAVAIL);
  return volume_;
}

// The looping flag is updated even when the buffer already plays; only a stopped buffer starts the
// stream, and it does so outside the lock.
void TDirectSoundBuffer::Play(uint32_t flags) {
  if (IsPrimary() || !stream_) DSCheck(DSERR_INVALIDCALL);
  {
    std::lock_guard lock(mutex_);
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    if (playing_) return;
    playing_ = true;
  }
  stream_->Start();
}

void TDirectSoundBuffer::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (!playing_) return;
    playing_ = false;
    SignalStop();
  }
  if (stream_) stream_->Stop();
}

// For a stream that stopped on its own: the same state change and stop signal as Stop, without
// stopping the stream again.
void TDirectSoundBuffer::DeviceStopped() {
  std::lock_guard lock(mutex_);
  if (!playing_) return;
  playing_ = false;
  SignalStop();
}

void TDirectSoundBuffer::SignalStop() {
  for (const TDSBPositionNotify& position : positions_)
    if (position.dwOffset == DSBPN_OFFSETSTOP) position.hEventNotify.Signal();
}

// Hands out the ring itself, in two pieces where it wraps: size 4096, offset 4000 and 200 bytes
// give 96 bytes at 4000 and 104 at 0. Nothing is locked here; Unlock publishes the writes.
void TDirectSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                              uint32_t* n2) {
  if (size_ == 0) DSCheck(DSERR_INVALIDCALL);
  if (offset >= size_ || bytes == 0 || bytes > size_) DSCheck(DSERR_INVALIDPARAM);
  const uint32_t first = std::min(bytes, size_ - offset);
  *p1 = ring_.data() + offset;
  *n1 = first;
  *p2 = first < bytes ? ring_.data() : nullptr;
  *n2 = bytes - first;
}

void TDirectSoundBuffer::Unlock(void* p1, uint32_t, void*, uint32_t) {
  if (size_ == 0 || !p1) DSCheck(DSERR_INVALIDPARAM);
  // The release increment pairs with Render's acquire load, so bytes written before Unlock are
  // visible to the rendering thread.
  written_.fetch_add(1, std::memory_order_release);
}

void TDirectSoundBuffer::SetNotifications(int count, const uint32_t* offsets) {
  // Any earlier notification thread is ended first, even when the new request then fails.
  notify_.reset();
  if (!HasNotify()) DSCheck(DSERR_UNSUPPORTED);
  notify_ = std::make_unique<TNotifyThread>(
      *this,
      [this](int index) {
        // A copy: the handler may destroy this buffer.
        const auto handler = OnNotify;
        if (handler) handler(*this, index);
      },
      count, offsets);
}

uint32_t TDirectSoundBuffer::SetNotificationPositions(int count,
                                                      const TDSBPositionNotify* positions) {
  if (!HasNotify()) return DSERR_UNSUPPORTED;
  for (int i = 0; i < count; ++i)
    if (positions[i].dwOffset != DSBPN_OFFSETSTOP && positions[i].dwOffset >= size_)
      return DSERR_INVALIDPARAM;
  std::lock_guard lock(mutex_);
  // Positions can be replaced only while the buffer is stopped.
  if (playing_) return DSERR_INVALIDCALL;
  positions_.assign(positions, positions + count);
  return DS_OK;
}

int64_t TDirectSoundBuffer::Render(float* out, int64_t frames, bool stopAtNotification,
                                   bool* notified, const TTap* tap) {
  if (notified) *notified = false;
  const int channels = Channels();
  const uint32_t align = format_.Format.nBlockAlign;
  written_.load(std::memory_order_acquire);
  std::lock_guard lock(mutex_);
  if (!playing_ || size_ == 0) {
    std::fill(out, out + frames * channels, 0.0f);
    return 0;
  }
  int64_t want = frames;
  if (stopAtNotification) {
    // Up to the nearest position ahead (an offset inside a frame is reached with that frame).
    int64_t nearest = size_;
    for (const TDSBPositionNotify& position : positions_) {
      if (position.dwOffset == DSBPN_OFFSETSTOP) continue;
      // Example: align 8, cursor 0 and a position at 100 give ceil(100 / 8) = 13 frames, leaving
      // the cursor at 104, past the position. A position exactly at the cursor counts as a whole
      // ring away.
      const int64_t ahead = (int64_t{position.dwOffset} - cursor_ + size_) % size_;
      nearest = std::min(nearest, ahead == 0 ? int64_t{size_} : ahead);
    }
    want = std::min<int64_t>(want, (nearest + align - 1) / align);
  }
  const float gain = gain_;
  const int64_t from = cursor_;
  int64_t taken = 0;
  while (taken < want) {
    // Each run ends at the ring's end, so no single copy wraps.
    const int64_t run = std::min<int64_t>(want - taken, (size_ - cursor_) / align);
    const float* source = reinterpret_cast<const float*>(ring_.data() + cursor_);
    float* target = out + taken * channels;
    if (gain == 1.0f) {
      std::memcpy(target, source, static_cast<size_t>(run * align));
    } else {
      for (int64_t k = 0; k < run * channels; ++k) target[k] = source[k] * gain;
    }
    taken += run;
    cursor_ = static_cast<uint32_t>((cursor_ + run * align) % size_);
    // A non-looping buffer stops when the cursor wraps to 0; the rest of out is then filled with
    // silence.
    if (cursor_ == 0 && !looping_) {
      playing_ = false;
      break;
    }
  }
  std::fill(out + taken * channels, out + frames * channels, 0.0f);
  // The tap sees only the rendered frames, after the gain.
  if (tap && *tap && taken > 0) (*tap)(out, taken, channels);
  // Positions the cursor reached: offsets in (from, from + taken bytes].
  const int64_t moved = taken * align;
  for (const TDSBPositionNotify& position : positions_) {
    if (position.dwOffset == DSBPN_OFFSETSTOP) continue;
    const int64_t ahead = (int64_t{position.dwOffset} - from + size_) % size_;
    // Example: from 0 with 104 bytes moved signals a position at 100 but not one at 0, which lies
    // at the open start of the range; a full ring or more signals every position.
    if (moved >= size_ || (ahead > 0 && ahead <= moved)) {
      position.hEventNotify.Signal();
      if (notified) *notified = true;
    }
  }
  if (!playing_) SignalStop();
  return taken;
}

// The event set comes from the positions, and limit, the highest index + 1, covers every position
// but not the stop event above them. With no positions it returns at once; allowed is raised to at
// least 1.
void TDirectSoundBuffer::WaitNotificationsHandled(int allowed, const std::atomic<bool>& give_up) {
  std::shared_ptr<TEventSet> events;
  int limit = 0;
  {
    std::lock_guard lock(mutex_);
    for (const TDSBPositionNotify& position : positions_) {
      if (!events) events = position.hEventNotify.set;
      limit = std::max(limit, position.hEventNotify.index + 1);
    }
  }
  if (events) events->WaitPending(limit, std::max(allowed, 1), give_up);
}
