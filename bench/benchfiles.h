// What the whole-file benchmarks share: one hour of 44.1 kHz stereo audio made once in /tmp and
// kept for later runs, a shell runner, and the ffmpeg tool's own decode timed for comparison.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace benchfiles {

inline const std::string kHourFolder = "/tmp/corvalent-bench-import";

inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

inline double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

}  // namespace benchfiles
