// The audio output layer: a device list, an opened device, looping ring buffers of interleaved
// float frames with a readable play cursor, volume in hundredths of a decibel, lock/unlock of
// byte regions, and position notifications handed to the main thread. The devices are
// PortAudio's; TVirtualDevice (virtualdevice.h) plays the same buffers against a clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// ---- Failures

// A failed call of the output interface, with its 32-bit result code.
class EDirectXError : public std::runtime_error {
 public:
  EDirectXError(const std::string& message, uint32_t code)
      : std::runtime_error(message), code_(code) {}
  uint32_t Code() const { return code_; }

 private:
  uint32_t code_;
};

class EDirectSoundError : public EDirectXError {
 public:
  using EDirectXError::EDirectXError;
};

// A check of this layer's own failed.
class EDirectSoundWrapperError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Result codes.
constexpr uint32_t DS_OK = 0;
constexpr uint32_t DSERR_UNSUPPORTED = 0x80004001;
constexpr uint32_t DSERR_GENERIC = 0x80004005;
constexpr uint32_t DSERR_NOAGGREGATION = 0x80040110;
constexpr uint32_t DSERR_OUTOFMEMORY = 0x8007000E;
constexpr uint32_t DSERR_INVALIDPARAM = 0x80070057;
constexpr uint32_t DSERR_ALLOCATED = 0x8878000A;
constexpr uint32_t DSERR_CONTROLUNAVAIL = 0x8878001E;
constexpr uint32_t DSERR_INVALIDCALL = 0x88780032;
constexpr uint32_t DSERR_PRIOLEVELNEEDED = 0x88780046;
constexpr uint32_t DSERR_BADFORMAT = 0x88780064;
constexpr uint32_t DSERR_NODRIVER = 0x88780078;
constexpr uint32_t DSERR_ALREADYINITIALIZED = 0x88780082;
constexpr uint32_t DSERR_BUFFERLOST = 0x88780096;
constexpr uint32_t DSERR_OTHERAPPHASPRIO = 0x887800A0;
constexpr uint32_t DSERR_UNINITIALIZED = 0x887800AA;

// The readable text of a result code.
std::string DSErrorText(uint32_t result);
// Passes 0; raises EDirectSoundError with the code and its text, followed by `detail` (the
// reason the audio system gave, the device's name) when there is one, for anything else.
void DSCheck(uint32_t result, const std::string& detail = {});

// ---- Formats and buffer descriptions

struct TGuid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  bool operator==(const TGuid& other) const;
};

// {00000003-0000-0010-8000-00AA00389B71}
extern const TGuid KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;

constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
struct TWaveFormatEx {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};

struct TWaveFormatExtensible {
  TWaveFormatEx Format;
  uint16_t wValidBitsPerSample;
  uint32_t dwChannelMask;
  TGuid SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(TWaveFormatEx) == 18 && sizeof(TWaveFormatExtensible) == 40);

constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr uint32_t DSBCAPS_CTRL3D = 0x10;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x80;
constexpr uint32_t DSBCAPS_CTRLPOSITIONNOTIFY = 0x100;
constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr uint32_t DSBPLAY_LOOPING = 0x1;
constexpr uint32_t DSBSTATUS_PLAYING = 0x1;
constexpr uint32_t DSBSTATUS_LOOPING = 0x4;
constexpr uint32_t DSSCL_NORMAL = 1;
constexpr uint32_t DSBPN_OFFSETSTOP = 0xFFFFFFFF;
constexpr int32_t DSBVOLUME_MIN = -10000;
constexpr int32_t DSBVOLUME_MAX = 0;

struct TDSBufferDesc {
  uint32_t dwSize = sizeof(TDSBufferDesc);
  uint32_t dwFlags = 0;
  uint32_t dwBufferBytes = 0;
  uint32_t dwReserved = 0;
  const TWaveFormatEx* lpwfxFormat = nullptr;  // may lead a TWaveFormatExtensible
  TGuid guid3DAlgorithm{};
};
static_assert(sizeof(TDSBufferDesc) == 40);

// ---- Devices

// An output device as the layer finds it again: its host interface and name.
struct TDSGuid {
  std::string hostApi;
  std::string name;
};

struct TDSDevice {
  std::optional<TDSGuid> Guid;  // none: the system's default output
  std::string Description;
  std::string Module;
  const TDSGuid* Id() const { return Guid ? &*Guid : nullptr; }
};

// The output devices: the system's default first, then every output device. Empty on a machine
// without sound output.
class TDSDevices {
 public:
  void Enumerate();
  int Count() const { return static_cast<int>(items_.size()); }
  const TDSDevice& Item(int index) const { return items_.at(index); }

 private:
  std::vector<TDSDevice> items_;
};

// ---- Events and notifications

// A set of up to 64 events waited for together: auto-reset events signalled from any thread,
// and one manual-reset event (the last) that wakes the waiter for good.
class TEventSet {
 public:
  explicit TEventSet(int count);  // count events; the last one is manual-reset
  void Signal(int index);
  // The lowest signalled event, resetting it unless it is the manual-reset one; taking an
  // auto-reset event makes the waiter busy until SetBusy(false).
  int WaitAny();
  void SetBusy(bool busy);
  // Waits until fewer than `allowed` events below `limit` are signalled or being worked on, or
  // `give_up` becomes true (checked every millisecond). Returns whether that happened.
  bool WaitPending(int limit, int allowed, const std::atomic<bool>& give_up);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t signalled_ = 0;
  uint64_t manual_;
  bool busy_ = false;
};

struct TEventHandle {
  std::shared_ptr<TEventSet> set;
  int index = -1;
  void Signal() const {
    if (set) set->Signal(index);
  }
};

struct TDSBPositionNotify {
  uint32_t dwOffset;
  TEventHandle hEventNotify;
};

class TDirectSoundBuffer;

// Waits for a buffer's position events on its own thread and runs the callback of each on the
// main thread (through the operation host), blocking until it has run.
class TNotifyThread {
 public:
  using TCallback = std::function<void(int index)>;
  TNotifyThread(TDirectSoundBuffer& buffer, TCallback callback, int count, const uint32_t* offsets);
  ~TNotifyThread();
  TNotifyThread(const TNotifyThread&) = delete;
  TNotifyThread& operator=(const TNotifyThread&) = delete;
  // The position index of the last notification.
  int Index() const { return index_; }
  const std::shared_ptr<TEventSet>& Events() const { return events_; }

 private:
  // What the thread and the calls it hands to the main thread share; a call that runs after the
  // thread has gone does nothing.
  struct TShared {
    std::mutex mutex;
    std::condition_variable done;
    bool terminated = false;
    bool running = false;
    TCallback callback;
  };
  void Execute();

  std::shared_ptr<TShared> shared_;
  std::shared_ptr<TEventSet> events_;
  int count_;
  std::atomic<int> index_{-1};
  std::thread thread_;
};

// ---- Device and buffers

// The device side of one buffer: whatever takes frames out of the ring.
class TDSStream {
 public:
  virtual ~TDSStream() = default;
  virtual void Start() = 0;  // the buffer began to play
  virtual void Stop() = 0;   // the buffer stopped
  // Frames already taken from the ring that are not yet heard.
  virtual int64_t Lag() const { return 0; }
  // The cursor was moved: everything taken so far counts as heard.
  virtual void ResetLag() {}
};

class TDirectSound {
 public:
  // Opens the device (none: the system's default output). Raises EDirectSoundError, with
  // DSERR_NODRIVER when there is no such device or no output at all.
  explicit TDirectSound(const TDSGuid* guid, uint32_t extraFlags = 0);
  virtual ~TDirectSound();
  TDirectSound(const TDirectSound&) = delete;
  TDirectSound& operator=(const TDirectSound&) = delete;

  void SetCooperativeLevel(void* window, uint32_t level);
  TDirectSoundBuffer& PrimaryBuffer() { return *primary_; }
  const std::vector<TDirectSoundBuffer*>& Buffers() const { return buffers_; }
  // The device side for a new buffer; raises EDirectSoundError.
  virtual std::unique_ptr<TDSStream> OpenStream(TDirectSoundBuffer& buffer);

 protected:
  // A device without PortAudio behind it (the virtual device).
  struct TOwnDevice {};
  TDirectSound(TOwnDevice, uint32_t extraFlags);

 private:
  friend class TDirectSoundBuffer;
  class TPortAudioDevice;
  void CreatePrimary(uint32_t extraFlags);
  void Register(TDirectSoundBuffer* buffer) { buffers_.push_back(buffer); }
  void Unregister(TDirectSoundBuffer* buffer);

  std::unique_ptr<TPortAudioDevice> device_;
  std::unique_ptr<TDirectSoundBuffer> primary_;
  std::vector<TDirectSoundBuffer*> buffers_;
};

// A looping ring of interleaved 32-bit float frames.
class TDirectSoundBuffer {
 public:
  TDirectSoundBuffer(TDirectSound& device, const TDSBufferDesc& desc);
  ~TDirectSoundBuffer();
  TDirectSoundBuffer(const TDirectSoundBuffer&) = delete;
  TDirectSoundBuffer& operator=(const TDirectSoundBuffer&) = delete;

  // The play cursor: the byte offset of the frame being heard.
  uint32_t GetCurrentPosition() const;
  // The byte offset of the next frame the output will take from the ring: everything from
  // here up to what was written last may still be rewritten.
  uint32_t GetWriteCursor() const;
  void SetCurrentPosition(uint32_t bytes);
  uint32_t GetStatus() const;
  // Hundredths of a decibel: 0 the unchanged level, -10000 silence.
  void SetVolume(int32_t volume);
  int32_t GetVolume() const;
  void Play(uint32_t flags);
  void Stop();
  // Two regions of the ring from `offset` on; the second is empty unless the first reaches the
  // ring's end.
  void Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2);
  void Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2);
  // Arms notifications at the offsets (DSBPN_OFFSETSTOP: when the buffer stops), replacing a
  // running notify thread.
  void SetNotifications(int count, const uint32_t* offsets);
  // Ends the notify thread; the output itself keeps running. For a buffer that is abandoned
  // rather than closed, so that nothing is handed to a host that is about to go.
  void EndNotifications() { notify_.reset(); }
  std::function<void(TDirectSoundBuffer& sender, int index)> OnNotify;

  // The notification interface the notify thread arms; absent without
  // DSBCAPS_CTRLPOSITIONNOTIFY.
  bool HasNotify() const { return (flags_ & DSBCAPS_CTRLPOSITIONNOTIFY) != 0; }
  uint32_t SetNotificationPositions(int count, const TDSBPositionNotify* positions);

  // ---- The device side
  const TWaveFormatExtensible& Format() const { return format_; }
  uint32_t Size() const { return size_; }
  int Channels() const { return format_.Format.nChannels; }
  uint32_t Rate() const { return format_.Format.nSamplesPerSec; }
  bool IsPrimary() const { return (flags_ & DSBCAPS_PRIMARYBUFFER) != 0; }
  // Takes up to `frames` frames at the cursor into `out` (silence past what is played), with the
  // volume applied, hands them to `tap` and then signals the notifications the cursor reached.
  // With `stopAtNotification` it stops right after the first position it reaches. Returns the
  // frames taken from the ring (0 when the buffer is not playing).
  using TTap = std::function<void(const float* frames, int64_t count, int channels)>;
  int64_t Render(float* out, int64_t frames, bool stopAtNotification, bool* notified,
                 const TTap* tap = nullptr);
  // Waits until fewer than `allowed` position notifications wait for or run on the main thread
  // (1: all handled), or `give_up` becomes true.
  void WaitNotificationsHandled(int allowed, const std::atomic<bool>& give_up);
  // The device lost the stream: the buffer stops as if told to.
  void DeviceStopped();

 private:
  friend class TDirectSound;
  void Release();
  void SignalStop();

  TDirectSound* device_;
  uint32_t flags_;
  uint32_t size_ = 0;
  TWaveFormatExtensible format_{};
  std::vector<uint8_t> ring_;
  std::unique_ptr<TDSStream> stream_;
  std::unique_ptr<TNotifyThread> notify_;

  mutable std::mutex mutex_;  // everything the device side shares with the calls above
  uint32_t cursor_ = 0;       // next byte to take
  bool playing_ = false;
  bool looping_ = false;
  std::vector<TDSBPositionNotify> positions_;
  std::atomic<float> gain_{1.0f};
  int32_t volume_ = 0;
  std::atomic<uint32_t> written_{0};  // unlock count: publishes what was written to the ring
};
