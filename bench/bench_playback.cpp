// Playback: how fast the player refills its ring from a document, and how soon it starts.
//
// Refill throughput: an hour of 44.1 kHz stereo is played through TPlayer on the virtual device
// running as fast as the notifications are handled, so every segment goes through the whole
// path (notification, hand-over to the main thread, Fill pulling from the document). The figure
// is the hour's duration over the wall time: multiples of real time. It is measured for the
// hour as loaded (one segment) and for an hour made of 10,000 segments taken from scattered
// places of the same file.
//
// Start latency: from Start to the first frame the virtual device (at real-time pace) takes
// out of the ring, over repeated starts.
//
// The hour is shared with the other benchmarks (/tmp/corvalent-bench-import/hour.wav, made with
// sox when missing).
//
//   build/bench/bench_playback
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/synchost.h"
#include "base/tempfiles.h"
#include "benchfiles.h"
#include "engine/wavfile.h"
#include "playback/playunit.h"
#include "playback/virtualdevice.h"

namespace {
using Clock = std::chrono::steady_clock;
using benchfiles::Seconds;

struct Host {
  TSyncHost host;
  TScopedHost scope{host};
  Host() {
    host.onMessage = [](const std::string& caption, const std::string& text, TMsgIcon, unsigned) {
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
      return TMsgResult::OK;
    };
  }
};

TPlayer::TDeviceFactory Virtual(double speed, std::function<void(int64_t)> taken = nullptr) {
  return [speed, taken](const TDSGuid*) {
    TVirtualOptions options;
    options.speed = speed;
    // The device may run half a ring ahead of the main thread, as a sound card would.
    options.notificationsAhead = 8;
    if (taken) options.tap = [taken](const float*, int64_t count, int) { taken(count); };
    return std::unique_ptr<TDirectSound>(std::make_unique<TVirtualDevice>(options));
  };
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Plays the whole document at full speed; prints multiples of real time of the wall time and of
// the main thread's processor time (the refills, the part that shares the GUI's thread).
void Throughput(Host& h, Twavefile& doc, const char* what) {
  std::atomic<int64_t> frames{0};
  TPlayer player(nullptr, Virtual(0, [&](int64_t n) { frames += n; }));
  player.SetVolume(0);
  player.Prepare(doc, 0, doc.Length(), TPlayer::FloatFormat(doc.SampleRate(), doc.Channels()),
                 false);
  player.OnStatus = [&](bool playing) {
    if (!playing) h.host.CloseModal();
  };
  const auto start = Clock::now();
  const double cpu = ThreadSeconds();
  TModalOperation op;
  op.start = [&] { player.Start(); };
  h.host.RunModal("play", op);
  const double mainThread = ThreadSeconds() - cpu;
  const double seconds = Seconds(start);
  player.OnStatus = nullptr;
  if (frames < doc.Length())
    std::fprintf(stderr, "only %lld frames played\n", static_cast<long long>(frames.load()));
  const double duration = static_cast<double>(doc.Length()) / doc.SampleRate();
  std::printf("Fill throughput, %s (%zu segments): %.0fx real time (wall), %.0fx (main thread)\n",
              what, doc.Table()->Segments(0).size(), duration / seconds, duration / mainThread);
}

// An hour of `segments` pieces of the loaded hour, from scattered places, in a new document.
bool BuildEdited(Host&, Twavefile& hour, Twavefile& edited, int segments) {
  edited.SetUndoLevels(1);
  edited.NewDocument("edited", hour.SampleRate(), hour.Channels());
  const int64_t piece = hour.Length() / segments;
  for (int i = 0; i < segments; ++i) {
    const int64_t from = static_cast<int64_t>((static_cast<int64_t>(i) * 7919) % segments) * piece;
    hour.Copy(from, from + piece - 1);
    edited.Paste(edited.Length(), edited.Length(), pvInsert);
    if (!edited.LastOperationOk()) return false;
  }
  return true;
}

void Latency(Host& h, Twavefile& doc) {
  std::vector<double> ms;
  for (int i = 0; i < 30; ++i) {
    std::atomic<bool> first{false};
    Clock::time_point at{};
    TPlayer player(nullptr, Virtual(1, [&](int64_t) {
                     if (!first.exchange(true)) at = Clock::now();
                   }));
    player.SetVolume(0);
    player.Prepare(doc, 44100 * i, 44100, TPlayer::FloatFormat(doc.SampleRate(), doc.Channels()),
                   false);
    const auto start = Clock::now();
    player.Start();
    while (!first) std::this_thread::yield();
    ms.push_back(std::chrono::duration<double, std::milli>(at - start).count());
    player.Stop(true);
    // The notifications that were on their way find the player stopped.
    TModalOperation op;
    op.start = [&] { h.host.CloseModal(); };
    h.host.RunModal("drain", op);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("Start to first frame (virtual device, %zu starts): median %.3f ms, max %.3f ms\n",
              ms.size(), ms[ms.size() / 2], ms.back());
}
}  // namespace

int main() {
  if (!benchfiles::MakeHourFiles()) return 1;
  SetTempFolder(RunTempFolder(std::filesystem::temp_directory_path() / "corvalent-bench-playback"));
  Host h;
  Twavefile hour;
  hour.LoadFile(benchfiles::kHourFolder + "/hour.wav");
  if (!hour.Ready()) return 1;
  Throughput(h, hour, "unedited hour");

  const auto built = Clock::now();
  Twavefile edited;
  if (!BuildEdited(h, hour, edited, 10000)) return 1;
  std::printf("(built the edited hour in %.1f s)\n", Seconds(built));
  Throughput(h, edited, "edited hour");

  Latency(h, hour);
  InternalClipboard().reset();
  return 0;
}
