/*
 * Connects the output layer to PortAudio. A device is found by host API and name, or the default
 * output is used, and each buffer gets a stream whose callback pulls frames from the buffer's
 * ring. Every open, start and close holds the session mutex with standard error silenced, and
 * PortAudio failures become the layer's result codes, raised through DSCheck. The stream records
 * when the frames it took reach the converter, so Lag can tell the buffer how many taken frames
 * are not yet heard.
 */
#include "playback/paoutput.h"

#include <algorithm>
#include <mutex>

#include "playback/pasession.h"

namespace {
// Format errors become DSERR_BADFORMAT, a busy device DSERR_ALLOCATED, and a missing device or
// host DSERR_NODRIVER; any code not listed falls to DSERR_GENERIC.
uint32_t ResultOf(PaError error) {
  switch (error) {
    case paNoError: return DS_OK;
    case paInvalidChannelCount:
    case paInvalidSampleRate:
    case paSampleFormatNotSupported:
    case paIncompatibleHostApiSpecificStreamInfo: return DSERR_BADFORMAT;
    case paDeviceUnavailable: return DSERR_ALLOCATED;
    case paInsufficientMemory: return DSERR_OUTOFMEMORY;
    case paNotInitialized:
    case paInvalidDevice:
    case paHostApiNotFound:
    case paInvalidHostApi: return DSERR_NODRIVER;
    default: return DSERR_GENERIC;
  }
}

std::string DeviceName(int device) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  // An index PortAudio does not know, such as paNoDevice, yields the fallback text instead of a
  // null name.
  return info && info->name ? info->name : "the default output";
}

bool IsOutput(const PaDeviceInfo* info) { return info && info->maxOutputChannels > 0; }

// Plays a buffer's ring through a PortAudio stream. The stream runs from the first Play until
// the buffer goes and plays silence while the buffer is stopped, so a pause and a resume join
// without a gap or a repeated frame. The play cursor is the frame at the converter: the frames
// taken from the ring are mapped onto the stream's clock with the time each callback's first
// frame reaches the output.
class TPaStream : public TDSStream {
 public:
  TPaStream(std::shared_ptr<TPaSession> session, int device, TDirectSoundBuffer& buffer)
      : session_(std::move(session)), buffer_(buffer), rate_(buffer.Rate()),
        device_(DeviceName(device)) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    PaStreamParameters out{};
    out.device = device;
    out.channelCount = buffer.Channels();
    out.sampleFormat = paFloat32;
    // Without device info, a tenth of a second is asked for.
    out.suggestedLatency = info ? info->defaultHighOutputLatency : 0.1;
    PaError error;
    {
      std::lock_guard lock(PaSessionMutex());
      TQuietStderr quiet;
      // PortAudio chooses the callback size; clipping and dithering are off, so the ring's floats
      // reach the device as they are.
      error = Pa_OpenStream(&stream_, nullptr, &out, rate_, paFramesPerBufferUnspecified,
                            paClipOff | paDitherOff, &TPaStream::Callback, this);
    }
    if (error != paNoError) {
      // DSCheck raises for any non-zero result, so a failed open ends the constructor here and the
      // finished callback is set only on an open stream.
      stream_ = nullptr;
      DSCheck(ResultOf(error),
              "PortAudio could not open \"" + DeviceName(device) + "\": " + PaReason(error) + ".");
    }
    Pa_SetStreamFinishedCallback(stream_, &TPaStream::Finished);
  }

  ~TPaStream() override {
    // Set before the abort so that Finished, which PortAudio calls when the stream ends, does not
    // report a device loss for a close the layer asked for.
    closing_ = true;
    std::lock_guard lock(PaSessionMutex());
    TQuietStderr quiet;
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
  }

  void Start() override {
    // The stream is started once and then runs until the object goes. Stop below leaves it
    // running, since the buffer renders silence while stopped, so a resume continues on the same
    // stream clock.
    if (started_) return;
    PaError error;
    {
      std::lock_guard lock(PaSessionMutex());
      TQuietStderr quiet;
      error = Pa_StartStream(stream_);
    }
    if (error != paNoError)
      DSCheck(ResultOf(error), "PortAudio could not start \"" + device_ + "\": " +
                                   PaReason(error) + ".");
    started_ = true;
  }

  void Stop() override {}

  int64_t Lag() const override {
    const double now = Pa_GetStreamTime(stream_);
    std::lock_guard lock(timing_);
    // Estimates the frames heard as the last callback's first frame plus the stream time elapsed
    // since that frame reached the output. For example, lastStart_ 1000, lastDac_ 2.000 s and now
    // 2.010 s at 48000 Hz give 1480; with 2000 taken, the lag is 520.
    int64_t heard = lastStart_ + static_cast<int64_t>((now - lastDac_) * rate_);
    // The clamp keeps the count from moving back (a now before lastDac_ would) or running past
    // what was taken; heardFloor_ is mutable so this const call can keep it.
    heard = std::clamp(heard, heardFloor_, taken_);
    heardFloor_ = heard;
    return taken_ - heard;
  }

  void ResetLag() override {
    std::lock_guard lock(timing_);
    // Everything taken counts as heard, so Lag is 0 until the next callback takes more.
    heardFloor_ = taken_;
  }

 private:
  static int Callback(const void*, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags, void* self) {
    static_cast<TPaStream*>(self)->Render(static_cast<float*>(output),
                                          static_cast<int64_t>(frames), time);
    // Always continues; the stream ends only through the abort in the destructor or a failure of
    // the device.
    return paContinue;
  }

  static void Finished(void* self) {
    auto* stream = static_cast<TPaStream*>(self);
    // Only an end the layer did not ask for reaches the buffer, which then stops as if told to.
    if (!stream->closing_) stream->buffer_.DeviceStopped();
  }

  void Render(float* out, int64_t frames, const PaStreamCallbackTimeInfo* time) {
    const int64_t taken = buffer_.Render(out, frames, false, nullptr);
    // A callback that took nothing, because the buffer is stopped, leaves the timing as it was, so
    // the estimate keeps counting from the last real frames.
    if (taken == 0) return;
    double dac = time ? time->outputBufferDacTime : 0;
    // When the host gives no converter time, it is taken as the callback's current time plus the
    // stream's reported output latency.
    if (dac <= 0 && time) {
      const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
      dac = time->currentTime + (info ? info->outputLatency : 0);
    }
    std::lock_guard lock(timing_);
    // lastStart_ takes the count before this callback's frames are added.
    lastStart_ = taken_;
    lastDac_ = dac;
    taken_ += taken;
  }

  std::shared_ptr<TPaSession> session_;
  TDirectSoundBuffer& buffer_;
  double rate_;
  std::string device_;  // its name, for the messages
  PaStream* stream_ = nullptr;
  bool started_ = false;
  std::atomic<bool> closing_{false};

  mutable std::mutex timing_;
  int64_t taken_ = 0;       // frames taken from the ring since the stream opened
  int64_t lastStart_ = 0;   // the first of them in the last callback that took any
  double lastDac_ = 0;      // when that frame reaches the output, on the stream's clock
  mutable int64_t heardFloor_ = 0;
};
}  // namespace

void TDSDevices::Enumerate() { items_ = ListPaDevices(false); }

TDirectSound::TPortAudioDevice::TPortAudioDevice(const TDSGuid* guid)
    : session_(TPaSession::Acquire()) {
  // Acquire returns null when Pa_Initialize failed; InitError gives the reason from that attempt.
  if (!session_) {
    DSCheck(DSERR_NODRIVER, "PortAudio could not start: " + TPaSession::InitError() + ".");
  }
  if (!guid) {
    device_ = Pa_GetDefaultOutputDevice();
    // When there is no default (paNoDevice is negative), the first device with output channels is
    // taken.
    if (!IsOutput(Pa_GetDeviceInfo(device_)))
      for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount() && device_ < 0; ++i)
        if (IsOutput(Pa_GetDeviceInfo(i))) device_ = i;
  } else {
    device_ = -1;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      // A device is found again by name and host API, both as ListPaDevices records them; the
      // first match wins.
      if (IsOutput(info) && info->name == guid->name && PaHostApiName(info) == guid->hostApi) {
        device_ = i;
        break;
      }
    }
  }
  if (device_ < 0 || !IsOutput(Pa_GetDeviceInfo(device_))) {
    // DSCheck raises here, so the general message is reached only for the default device.
    if (guid)
      DSCheck(DSERR_NODRIVER, "The device \"" + guid->name + "\" (" + guid->hostApi +
                                  ") is not present.");
    DSCheck(DSERR_NODRIVER, "PortAudio lists no output device.");
  }
}

TDirectSound::TPortAudioDevice::~TPortAudioDevice() = default;

std::unique_ptr<TDSStream> TDirectSound::TPortAudioDevice::OpenStream(TDirectSoundBuffer& buffer) {
  return std::make_unique<TPaStream>(session_, device_, buffer);
}

TDirectSound::TDirectSound(const TDSGuid* guid, uint32_t extraFlags)
    : device_(std::make_unique<TPortAudioDevice>(guid)) {
  CreatePrimary(extraFlags);
}

std::unique_ptr<TDSStream> TDirectSound::OpenStream(TDirectSoundBuffer& buffer) {
  // A device made without PortAudio behind it has nothing to open here and fails with
  // DSERR_UNINITIALIZED.
  if (!device_) DSCheck(DSERR_UNINITIALIZED);
  return device_->OpenStream(buffer);
}
