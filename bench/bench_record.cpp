// Recording: the processor time of recording stereo 44.1 kHz in real time, the frames lost while
// the main thread is kept busy, and how soon a captured frame shows in the level meter and in
// the document's waveform (the window polls both every 40 ms). The input is the virtual one, so
// the figures are those of our own path from the callback on; a real device adds its own buffer
// (PortAudio's reported input latency).
//   build/bench/bench_record [SECONDS]   (default 20; the long run is 600)
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/tempfiles.h"
#include "engine/wavfile.h"
#include "playback/recorder.h"

namespace {
using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Silence with a loud frame once a second; the input thread notes when it handed each over.
struct TPulses {
  static constexpr int64_t kEvery = 44100;
  std::atomic<int64_t> handed{-1};
  std::vector<Clock::time_point> when = std::vector<Clock::time_point>(4096);
};
}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  TPulses pulses;
  TVirtualInputOptions options;
  options.chunkFrames = 441;  // 10 ms, as a sound card's period
  options.signal = [&pulses](int64_t frame, int) {
    if (frame % TPulses::kEvery != 0) return 0.0f;
    const int64_t n = frame / TPulses::kEvery;
    if (n < static_cast<int64_t>(pulses.when.size()))
      pulses.when[static_cast<size_t>(n)] = Clock::now();
    pulses.handed = n;
    return 0.9f;
  };
  const auto factory = [&options](const TDSGuid*, double, int, TCaptureTarget& target) {
    return OpenVirtualInput(options, target);
  };

  Twavefile doc;
  doc.NewDocument("bench", 44100, 2);
  TRecorder recorder(nullptr, 44100, 2, factory);
  doc.BeginRecording(0, 0, false);
  recorder.Record();

  // A busy main thread: it spins, and every 40 ms it does what the window does (meter, growing
  // waveform) and notes when a pulse first shows in each.
  TFilter live(2);
  std::vector<double> meterDelay, viewDelay;
  int64_t meterSeen = -1, viewSeen = -1;
  const double cpuStart = CpuSeconds();
  const Clock::time_point start = Clock::now();
  Clock::time_point nextTick = start;
  volatile double sink = 0;
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    for (int i = 0; i < 20000; ++i) sink = sink + std::sqrt(static_cast<double>(i));
    if (Clock::now() < nextTick) continue;
    nextTick += std::chrono::milliseconds(40);
    const Clock::time_point now = Clock::now();
    float peaks[2];
    recorder.TakePeaks(peaks);
    const int64_t handed = pulses.handed;
    if (peaks[0] > 0.5f && handed > meterSeen && handed < 4096) {
      meterSeen = handed;
      meterDelay.push_back(
          std::chrono::duration<double, std::milli>(now - pulses.when[handed]).count());
    }
    const int64_t frames = recorder.TakeLiveBlocks(live);
    doc.ShowRecording(recorder.Source(), frames, live);
    const int64_t shown = frames / TPulses::kEvery;
    if (frames > 0 && shown > viewSeen && shown <= handed && shown < 4096) {
      viewSeen = shown;
      if (shown > 0)
        viewDelay.push_back(
            std::chrono::duration<double, std::milli>(now - pulses.when[shown]).count());
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  recorder.Stop();
  doc.EndRecording(recorder.Source(), recorder.Index());
  const double cpu = CpuSeconds() - cpuStart;

  // The processor time of recording alone, without the busy loop: a second, quiet run.
  TRecorder quiet(nullptr, 44100, 2, factory);
  quiet.Record();
  const double quietStart = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 20.0)));
  quiet.Stop();
  const double quietCpu = CpuSeconds() - quietStart;
  const double quietWall = std::min(seconds, 20.0);

  const auto mean = [](const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0.0 : s / static_cast<double>(v.size());
  };
  const auto worst = [](const std::vector<double>& v) {
    double m = 0;
    for (double x : v) m = std::max(m, x);
    return m;
  };
  std::printf(
      "recorded %.1f s of stereo 44.1 kHz with a busy main thread (%.1f s of processor "
      "time in all, the busy loop included)\n",
      static_cast<double>(doc.Length()) / 44100, cpu);
  std::printf(
      "places where frames were lost: %lld%s\n", static_cast<long long>(recorder.Lost().size()),
      recorder.LostWarning().empty() ? " (none)" : (" - " + recorder.LostWarning()).c_str());
  std::printf("recording alone: %.3f s of processor time in %.1f s = %.2f%% of one core\n",
              quietCpu, quietWall, 100.0 * quietCpu / quietWall);
  std::printf("capture to meter: mean %.1f ms, worst %.1f ms (%zu pulses)\n", mean(meterDelay),
              worst(meterDelay), meterDelay.size());
  std::printf("capture to waveform: mean %.1f ms, worst %.1f ms (%zu pulses)\n", mean(viewDelay),
              worst(viewDelay), viewDelay.size());
  (void)wall;
  return 0;
}
