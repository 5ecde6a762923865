/*
 * Implements the capture side: a power-of-two ring of interleaved floats whose producer and
 * consumer meet only through two ever-growing atomic counters, the input-device list, and two
 * TCaptureInput kinds that hand frames to a TCaptureTarget. TPaInput opens a PortAudio input
 * stream on the chosen or default device at that device's default rate. Its real-time callback
 * estimates from buffer time stamps how many frames an overflow cost. TVirtualInput runs a thread
 * of its own that generates a signal and paces delivery against a steady clock, optionally
 * dropping one run of frames the way an overflow would. Nothing arrives before Start.
 */
#include "playback/capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "playback/pasession.h"

// ---- Ring

TCaptureRing::TCaptureRing(int channels, int64_t capacityFrames)
    : channels_(std::max(channels, 1)) {
  // Rounds the capacity up to a power of two so positions wrap with a mask rather than a division,
  // e.g. 3000 frames become 4096; a request of 0 or less still gets one frame.
  capacity_ = 1;
  while (capacity_ < capacityFrames) capacity_ <<= 1;
  data_.assign(static_cast<size_t>(capacity_ * channels_), 0.0f);
}

// Only the producer writes head_, so it reads its own value relaxed. The acquire on tail_ ensures
// the consumer has finished copying out of slots before they are overwritten. Frames beyond the
// free space are not copied, and the return value tells the caller how many were.
int64_t TCaptureRing::Push(const float* frames, int64_t count) {
  const int64_t head = head_.load(std::memory_order_relaxed);
  const int64_t tail = tail_.load(std::memory_order_acquire);
  const int64_t n = std::min(count, capacity_ - (head - tail));
  for (int64_t done = 0; done < n;) {
    const int64_t at = (head + done) & (capacity_ - 1);
    // Copies in at most two runs, split where the ring wraps: with capacity 8, head at 6 and 4
    // frames, 2 go to slots 6–7 and 2 to slots 0–1.
    const int64_t run = std::min(n - done, capacity_ - at);
    std::memcpy(&data_[static_cast<size_t>(at * channels_)], frames + done * channels_,
                static_cast<size_t>(run * channels_) * sizeof(float));
    done += run;
  }
  head_.store(head + n, std::memory_order_release);
  return n;
}

// Mirror of Push for the consumer: the acquire on head_ makes the producer's samples visible, and
// the release store of tail_ hands the slots back only after they were copied out.
int64_t TCaptureRing::Pop(float* out, int64_t frames) {
  const int64_t tail = tail_.load(std::memory_order_relaxed);
  const int64_t head = head_.load(std::memory_order_acquire);
  const int64_t n = std::min(frames, head - tail);
  for (int64_t done = 0; done < n;) {
    const int64_t at = (tail + done) & (capacity_ - 1);
    const int64_t run = std::min(n - done, capacity_ - at);
    std::memcpy(out + done * channels_, &data_[static_cast<size_t>(at * channels_)],
                static_cast<size_t>(run * channels_) * sizeof(float));
    done += run;
  }
  tail_.store(tail + n, std::memory_order_release);
  return n;
}

int64_t TCaptureRing::Available() const {
  return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
}

// ---- Devices

namespace {
bool IsInput(const PaDeviceInfo* info) { return info && info->maxInputChannels > 0; }

// Each input holds a session from here for its whole life; a PortAudio start failure becomes an
// ECaptureError with PortAudio's reason.
std::shared_ptr<TPaSession> StartPortAudio() {
  auto session = TPaSession::Acquire();
  if (!session) throw ECaptureError("PortAudio could not start: " + TPaSession::InitError() + ".");
  return session;
}
}  // namespace

void TInputDevices::Enumerate() { items_ = ListPaDevices(true); }

// An entry without a Guid stands for the system default and matches only a request without one;
// otherwise name and host API must both match.
int TInputDevices::Find(const std::optional<TDSGuid>& guid) const {
  for (int i = 0; i < Count(); ++i) {
    const auto& id = items_[i].Guid;
    if (id.has_value() != guid.has_value()) continue;
    if (!id || (id->name == guid->name && id->hostApi == guid->hostApi)) return i;
  }
  return -1;
}

// ---- PortAudio input

namespace {
class TPaInput : public TCaptureInput {
 public:
  // session_ is the first member, so PortAudio is running before the stream opens and is still
  // running when the destructor body closes it. The stream runs at the device's default rate, or
  // at 44100 Hz when the device reports none. Channels are clamped to 1..min(2, device inputs), so
  // a mono device gives 1 whatever was asked.
  TPaInput(const TDSGuid* guid, int channels, TCaptureTarget& target)
      : session_(StartPortAudio()), target_(target) {
    const PaDeviceIndex device = FindDevice(guid);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    name_ = info->name;
    rate_ = info->defaultSampleRate > 0 ? info->defaultSampleRate : 44100;
    channels_ = std::clamp(channels, 1, std::min(2, info->maxInputChannels));
    PaStreamParameters in{};
    in.device = device;
    in.channelCount = channels_;
    in.sampleFormat = paFloat32;
    // A generous latency lets the device hold more before it overflows while the system is busy.
    in.suggestedLatency = info->defaultHighInputLatency;
    PaError error;
    {
      std::lock_guard lock(PaSessionMutex());
      TQuietStderr quiet;
      error = Pa_OpenStream(&stream_, &in, nullptr, rate_, paFramesPerBufferUnspecified,
                            paClipOff | paDitherOff, &TPaInput::Callback, this);
    }
    if (error != paNoError) {
      stream_ = nullptr;
      throw ECaptureError("PortAudio could not open \"" + name_ +
                          "\" for recording: " + PaReason(error) + ".");
    }
  }

  // The stream is aborted and closed in the destructor body, before the members, the target
  // reference among them, go away.
  ~TPaInput() override {
    std::lock_guard lock(PaSessionMutex());
    TQuietStderr quiet;
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
  }

  void Start() override {
    PaError error;
    {
      std::lock_guard lock(PaSessionMutex());
      TQuietStderr quiet;
      error = Pa_StartStream(stream_);
    }
    if (error != paNoError)
      throw ECaptureError("PortAudio could not start \"" + name_ +
                          "\" for recording: " + PaReason(error) + ".");
  }

  double Rate() const override { return rate_; }
  int Channels() const override { return channels_; }
  std::string Name() const override { return name_; }

 private:
  // With a guid, the device must be an input whose name and host API both match, or opening fails.
  // Without one, the default input is used; when that is not an input device, the loop replaces it
  // with the first device that has inputs and stops there.
  static PaDeviceIndex FindDevice(const TDSGuid* guid) {
    if (guid) {
      for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (IsInput(info) && info->name == guid->name && PaHostApiName(info) == guid->hostApi)
          return i;
      }
      throw ECaptureError("The recording device \"" + guid->name + "\" (" + guid->hostApi +
                          ") is not present.");
    }
    PaDeviceIndex device = Pa_GetDefaultInputDevice();
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount() && !IsInput(Pa_GetDeviceInfo(device)); ++i)
      if (IsInput(Pa_GetDeviceInfo(i))) device = i;
    if (!IsInput(Pa_GetDeviceInfo(device)))
      throw ECaptureError("There is no input device to record from.");
    return device;
  }

  static int Callback(const void* input, void*, unsigned long frames,
                      const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags,
                      void* self) {
    static_cast<TPaInput*>(self)->Deliver(static_cast<const float*>(input),
                                          static_cast<int64_t>(frames), time, flags);
    return paContinue;
  }

  // The device says when it overflowed, not how much; the time stamps of the buffers around the
  // gap tell it, when the host gives them.
  void Deliver(const float* input, int64_t frames, const PaStreamCallbackTimeInfo* time,
               PaStreamCallbackFlags flags) {
    // Example: the previous buffer held 512 frames stamped at 1.000 s and this one is stamped
    // 1.100 s at 44100 Hz; 4410 frames of time passed, so 3898 were lost. Without usable stamps,
    // or with a gap under half a frame, the loss stays -1, meaning unknown.
    const double adc = time ? time->inputBufferAdcTime : 0;
    int64_t lost = 0;
    if (flags & paInputOverflow) {
      lost = -1;
      if (adc > 0 && lastAdc_ > 0) {
        const double gap = (adc - lastAdc_) * rate_ - static_cast<double>(lastFrames_);
        if (gap >= 0.5) lost = static_cast<int64_t>(std::llround(gap));
      }
    }
    lastAdc_ = adc;
    lastFrames_ = frames;
    if (input) target_.Captured(input, frames, lost);
  }

  std::shared_ptr<TPaSession> session_;
  TCaptureTarget& target_;
  std::string name_;
  double rate_ = 44100;
  int channels_ = 2;
  PaStream* stream_ = nullptr;
  double lastAdc_ = 0;
  int64_t lastFrames_ = 0;
};

// ---- Virtual input

class TVirtualInput : public TCaptureInput {
 public:
  TVirtualInput(const TVirtualInputOptions& options, TCaptureTarget& target)
      : options_(options), target_(target) {}
  ~TVirtualInput() override {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void Start() override {
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  double Rate() const override { return options_.rate; }
  int Channels() const override { return options_.channels; }
  std::string Name() const override { return "Virtual input"; }

 private:
  // The signal follows done, which counts dropped frames too, while pacing follows clock, which
  // does not, so a drop skips signal without delaying delivery. The drop fires at the first chunk
  // starting at or after dropAt; done then moves past the window, so it fires only once.
  void Run() {
    using Clock = std::chrono::steady_clock;
    const int64_t chunk = std::max<int64_t>(options_.chunkFrames, 1);
    const int channels = options_.channels;
    std::vector<float> block(static_cast<size_t>(chunk * channels));
    const double rate = options_.rate * options_.speed;
    const Clock::time_point start = Clock::now();
    int64_t done = 0;
    int64_t clock = 0;  // frames due so far, delivered or dropped
    while (!quit_) {
      int64_t lost = 0;
      if (options_.dropFrames > 0 && options_.dropAt >= 0 && done >= options_.dropAt &&
          done - options_.dropAt < chunk) {
        lost = options_.dropFrames;
        done += lost;
      }
      for (int64_t f = 0; f < chunk; ++f)
        for (int c = 0; c < channels; ++c)
          block[static_cast<size_t>(f * channels + c)] =
              options_.signal ? options_.signal(done + f, c) : 0.0f;
      // Each chunk is due when its last frame would have been captured in real time, measured from
      // start so sleeps do not add up: at 44100 Hz, speed 2 and 256-frame chunks, the first is due
      // after about 2.9 ms. A rate of 0 or less delivers without pausing.
      if (rate > 0) {
        const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>((clock + chunk) / rate));
        std::this_thread::sleep_until(due);
      }
      // Checked again after the sleep so that a destructor already waiting in join gets no further
      // delivery.
      if (quit_) break;
      target_.Captured(block.data(), chunk, lost);
      done += chunk;
      clock += chunk;
    }
  }

  TVirtualInputOptions options_;
  TCaptureTarget& target_;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};
}  // namespace

std::unique_ptr<TCaptureInput> OpenPortAudioInput(const TDSGuid* device, double, int channels,
                                                  TCaptureTarget& target) {
  return std::make_unique<TPaInput>(device, channels, target);
}

std::unique_ptr<TCaptureInput> OpenVirtualInput(const TVirtualInputOptions& options,
                                                TCaptureTarget& target) {
  return std::make_unique<TVirtualInput>(options, target);
}
