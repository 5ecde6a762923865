// What the whole-file benchmarks share: one hour of 44.1 kHz stereo audio made once in /tmp and
// kept for later runs, a shell runner, and the ffmpeg tool's own decode timed for comparison.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace benchfiles {

inline const std::string kHourFolder = "/tmp/corvalent-bench-import";

inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

inline double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor seconds (user + system) of this process's threads or of its finished children.
inline double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The machine may be shared, so processor time is kept beside the wall-clock time: it shows the
// work done whatever else runs.
inline double lastCpu = 0;

// Wall-clock seconds of `step` (-1 when it fails); lastCpu gets its processor seconds (`who`:
// RUSAGE_SELF for our own work, RUSAGE_CHILDREN for a tool's).
inline double Time(const std::function<bool()>& step, int who = RUSAGE_SELF) {
  const double cpu = CpuSeconds(who);
  const auto start = std::chrono::steady_clock::now();
  if (!step()) return -1;
  const double wall = Seconds(start);
  lastCpu = CpuSeconds(who) - cpu;
  return wall;
}

// hour.wav (16-bit; pink noise with a tone: realistic work for codecs and effects, unlike
// silence or a plain sine), hour.flac and hour.mp3 in kHourFolder; made with sox and ffmpeg
// when missing.
inline bool MakeHourFiles() {
  namespace fs = std::filesystem;
  fs::create_directories(kHourFolder);
  const std::string wav = kHourFolder + "/hour.wav";
  const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + wav + " ";
  if (!fs::exists(wav)) {
    std::printf("making %s ...\n", wav.c_str());
    if (!Run("sox -n -r 44100 -c 2 -b 16 " + wav +
             " synth 3600 pinknoise synth 3600 sine mix 440 vol 0.3"))
      return false;
  }
  if (!fs::exists(kHourFolder + "/hour.flac") &&
      !Run(ffmpeg + "-c:a flac " + kHourFolder + "/hour.flac"))
    return false;
  if (!fs::exists(kHourFolder + "/hour.mp3") &&
      !Run(ffmpeg + "-c:a libmp3lame -b:a 192k " + kHourFolder + "/hour.mp3"))
    return false;
  return true;
}

// Seconds the ffmpeg tool takes to decode `path` to float into `raw` (removed afterwards unless
// it is /dev/null); -1 when it fails.
inline double DecodeWithTool(const std::string& path, const std::string& raw) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok =
      Run("ffmpeg -nostdin -hide_banner -loglevel error -i " + path + " -f f32le -y " + raw);
  const double seconds = Seconds(start);
  if (raw != "/dev/null") std::filesystem::remove(raw);
  return ok ? seconds : -1;
}

// A 16-bit stereo 44.1 kHz RF64 file of `frames` frames of silence, sparse (it costs no disk).
inline std::string SparseRf64(const std::string& path, uint64_t frames) {
  const uint64_t bytes = frames * 4;
  std::string h;
  auto put = [&](uint64_t v, int size) {
    for (int i = 0; i < size; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  h += "RF64";
  put(0xFFFFFFFF, 4);
  h += "WAVEds64";
  put(28, 4);
  put(bytes + 72, 8);
  put(bytes, 8);
  put(frames, 8);
  put(0, 4);
  h += "fmt ";
  put(16, 4);
  put(1, 2);
  put(2, 2);
  put(44100, 4);
  put(44100 * 4, 4);
  put(4, 2);
  put(16, 2);
  h += "data";
  put(0xFFFFFFFF, 4);
  std::ofstream(path, std::ios::binary).write(h.data(), static_cast<std::streamsize>(h.size()));
  std::filesystem::resize_file(path, h.size() + bytes);
  return path;
}

}  // namespace benchfiles
