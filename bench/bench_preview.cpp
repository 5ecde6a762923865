// Live preview: how soon a change of an effect's settings is heard while the preview plays.
//
// Twenty seconds of noise play through a preview hook that runs the 31-band equalizer and then
// a gain; every half second the gain's sign flips and the player renders its queued audio again
// (what a slider movement does). For each change the benchmark reports how much audio is heard
// before the changed audio (the player's own account: the output's latency and the margin) and
// how long the rendering took on the main thread. (tests/playback checks the account against
// what the device took and what a PulseAudio sink recorded.)
//
//   build/bench/bench_preview            the virtual device
//   build/bench/bench_preview --portaudio   the default PortAudio output (for example a
//                                        PulseAudio null sink)
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "base/synchost.h"
#include "base/tempfiles.h"
#include "dsp/audiodsp.h"
#include "engine/wavfile.h"
#include "playback/playunit.h"
#include "playback/virtualdevice.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;

std::string NoiseFile() {
  const std::string path = (std::filesystem::temp_directory_path() / "corvalent-preview.wav").string();
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  std::vector<float> block(2 * 4096);
  for (int i = 0; i < 20 * kRate / 4096; ++i) {
    for (float& v : block) v = noise(random);
    sf_writef_float(file, block.data(), 4096);
  }
  sf_close(file);
  return path;
}

void Report(const char* what, std::vector<double> values) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  std::printf("%s: median %.1f ms, max %.1f ms (%zu changes)\n", what, values[values.size() / 2],
              values.back(), values.size());
}

}  // namespace

int main(int argc, char** argv) {
  const bool portaudio = argc > 1 && std::strcmp(argv[1], "--portaudio") == 0;
  SetTempFolder(RunTempFolder(std::filesystem::temp_directory_path() / "corvalent-bench-preview"));
  TSyncHost host;
  TScopedHost scope(host);
  Twavefile doc;
  doc.LoadFile(NoiseFile());
  if (!doc.Ready()) return 1;

  audiodsp::Handle<audiodsp::EQ> eq(NewEQ(kRate, 2));
  for (int band = 1; band <= 31; ++band) EQ_setparam(eq.get(), band, band % 2 ? 3.0f : -3.0f);
  std::atomic<float> gain{1.0f};
  doc.PreviewHook = [&](float* src, float* dst, int32_t frames) {
    EQ_process(eq.get(), src, dst, frames);
    const float g = gain;
    for (int32_t i = 0; i < frames * 2; ++i) dst[i] *= g;
    return frames;
  };

  TPlayer::TDeviceFactory factory;
  if (!portaudio)
    factory = [&](const TDSGuid*) {
      TVirtualOptions options;
      options.speed = 1;
      options.notificationsAhead = 8;
      return std::unique_ptr<TDirectSound>(std::make_unique<TVirtualDevice>(options));
    };
  TPlayer player(nullptr, factory);
  player.SetVolume(0);
  std::vector<double> heardMs, renderMs;
  int notifications = 0;
  player.OnPosition = [&](int64_t) {
    if (++notifications % 10 != 0) return;
    gain = -gain;
    const auto start = Clock::now();
    const int64_t latency = player.Rerender();
    renderMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (latency >= 0) heardMs.push_back(latency * 1000.0 / kRate);
  };
  player.OnStatus = [&](bool playing) {
    if (!playing) host.CloseModal();
  };
  player.Prepare(doc, 0, doc.Length(), TPlayer::FloatFormat(kRate, 2), false);
  TModalOperation op;
  op.start = [&] { player.Start(); };
  host.RunModal("play", op);
  player.OnStatus = nullptr;
  player.OnPosition = nullptr;
  std::printf("%s\n", portaudio ? "PortAudio default output" : "virtual device, real time");
  Report("Change heard after (the player's account)", heardMs);
  Report("Rendering the queue again (main thread)", renderMs);
  return 0;
}
