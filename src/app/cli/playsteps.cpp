// Steps that list the output devices and play the document through the player the editor uses.
// Nothing here starts the audio system unless one of these steps runs.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <thread>

#include "app/cli/session.h"
#include "playback/capture.h"
#include "playback/playunit.h"

namespace {
constexpr int64_t kMaxPasses = 1000000;

void PreparePlay(TStep& step) {
  for (const auto& [key, value] : step.params)
    if (key != "loop" && key != "device" && key != "volume")
      throw EUsageError("unknown setting '" + key + "' (loop=N, device=INDEX, volume=1..10000)");
  WholeSetting(step.params, "loop", 1, 1, kMaxPasses, "a number of passes from 1 on");
  WholeSetting(step.params, "device", 0, 0, 1 << 30, "a device index from the devices step");
  WholeSetting(step.params, "volume", 10000, 1, 10000, "a volume bar position from 1 to 10000");
}

// The layer's messages break lines with a carriage return; a terminal wants a line feed.
void ShowError(const std::exception& e) {
  std::string text = e.what();
  std::replace(text.begin(), text.end(), '\r', '\n');
  std::cerr << "Error: " << text << std::endl;
}

// The outputs, then the inputs, each numbered from 0 as play and record take them.
TStatus Devices(TSession&, const TStep&) {
  TDSDevices outputs;
  outputs.Enumerate();
  TInputDevices inputs;
  inputs.Enumerate();
  std::string line;
  const auto list = [&line](const auto& devices, const char* type) {
    for (int i = 0; i < devices.Count(); ++i)
      line += std::string(line.empty() ? "" : ",") + "{\"index\":" + std::to_string(i) +
              ",\"name\":" + JsonString(devices.Item(i).Description) + ",\"type\":\"" + type +
              "\"}";
  };
  list(outputs, "output");
  list(inputs, "input");
  std::cout << "[" << line << "]" << std::endl;
  return TStatus::Ok;
}

// Watches a playback from its own thread: Ctrl+C (or kill, or a hang-up) reaches the main loop
// as a stop request, and so does an output that stops taking frames, which would otherwise
// leave the step waiting for an end that never comes. A request that arrives after the loop has
// ended finds the player gone and does nothing.
class TPlaybackWatch {
 public:
  static constexpr auto kStall = std::chrono::seconds(10);

  explicit TPlaybackWatch(TPlayer& player) : player_(std::make_shared<TPlayer*>(&player)) {
    Alive();
    thread_ = std::thread([this, target = player_] {
      while (!done_) {
        const bool interrupted = g_interruptSignal != 0;
        if (interrupted || Clock::now() - Clock::time_point(Clock::duration(alive_)) > kStall) {
          stalled_ = !interrupted;
          OperationHost().Post([target] {
            if (*target) (*target)->Stop(false);
          });
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  // On the main thread, after the loop.
  ~TPlaybackWatch() {
    done_ = true;
    thread_.join();
    *player_ = nullptr;
  }
  // The player reported progress (main thread).
  void Alive() { alive_ = Clock::now().time_since_epoch().count(); }
  bool Stalled() const { return stalled_; }

 private:
  using Clock = std::chrono::steady_clock;
  std::shared_ptr<TPlayer*> player_;
  std::atomic<Clock::rep> alive_{0};
  std::atomic<bool> stalled_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TStatus Play(TSession& s, const TStep& step) {
  Twavefile& doc = s.Doc();
  const TViewState view = s.Selection();
  // The selection with both ends, or from the cursor to the end.
  const int64_t start = view.hasSelection ? view.selStart : s.View().Cursor();
  const int64_t count = view.hasSelection ? view.selEnd - view.selStart + 1 : doc.Length() - start;
  if (!doc.Ready() || count <= 0) {
    TSession::Note(step, "nothing to play");
    return TStatus::Ok;
  }
  const int passes = static_cast<int>(WholeSetting(step.params, "loop", 1, 1, kMaxPasses, ""));
  const int volume = static_cast<int>(WholeSetting(step.params, "volume", 10000, 1, 10000, ""));

  std::unique_ptr<TPlayer> player;
  std::exception_ptr failure;
  try {
    const TDSGuid* device = nullptr;
    TDSDevices devices;
    if (step.params.count("device")) {
      const int64_t index = WholeSetting(step.params, "device", 0, 0, 1 << 30, "");
      devices.Enumerate();
      // Without any device the layer itself reports that there is no sound output.
      if (devices.Count() > 0 && index >= devices.Count())
        return s.Refuse("There is no output device " + std::to_string(index) +
                        "; the devices step lists them.");
      if (devices.Count() > 0) device = devices.Item(static_cast<int>(index)).Id();
    }
    player = std::make_unique<TPlayer>(device);
    player->SetVolume(VolumeBarToVolume(volume));
    player->Prepare(doc, start, count, TPlayer::FloatFormat(doc.SampleRate(), doc.Channels()),
                    passes > 1, passes);
  } catch (const EDirectXError& e) {
    ShowError(e);
    return TStatus::Failed;
  } catch (const EDirectSoundWrapperError& e) {
    ShowError(e);
    return TStatus::Failed;
  }

  // The main loop runs the player's refills until playback has ended.
  player->OnStatus = [](bool playing) {
    if (!playing) OperationHost().CloseModal();
  };
  TModalOperation op;
  op.start = [&] {
    try {
      player->Start();
    } catch (...) {
      failure = std::current_exception();
      OperationHost().CloseModal();
    }
  };
  op.requestCancel = [&] { player->Stop(false); };
  bool stalled = false;
  {
    TPlaybackWatch watch(*player);
    // Every notification shows that the output still takes frames (this step never pauses).
    player->OnPosition = [&watch](int64_t) { watch.Alive(); };
    OperationHost().RunModal("Playing", op);
    player->OnPosition = nullptr;
    stalled = watch.Stalled();
  }
  player->OnStatus = nullptr;
  if (stalled) {
    // Closing an output that no longer answers waits for the audio system's own time-outs
    // (a minute for PulseAudio); the run ends here, so the player is left to the process's end.
    // Its notifications stop first: they would be handed to the session's host, which goes.
    if (TDirectSoundBuffer* buffer = player->Buffer()) buffer->EndNotifications();
    player.release();
    std::cerr << "Error: The output device stopped taking audio; playback was ended." << std::endl;
    return TStatus::Failed;
  }
  player->Stop(true);
  player.reset();
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      ShowError(e);
    }
    return TStatus::Failed;
  }
  return g_interruptSignal != 0 ? TStatus::Interrupted : TStatus::Ok;
}
}  // namespace

TStepGroup PlaybackSteps() {
  using enum TDocumentUse;
  return {"Playback",
          {
              {"devices", "", 0, 0, "", "list the output and input devices as JSON (index 0 of each: the default)", kNone,
               nullptr, Devices},
              {"play", "", 0, 0, "[loop=N] [device=INDEX] [volume=1..10000]",
               "play the selection (or from the cursor) to its end, N times", kNeeds, PreparePlay,
               Play},
          }};
}
