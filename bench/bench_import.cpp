// Decoding speed of TFFDecoder against the ffmpeg tool on one hour of 44.1 kHz stereo audio in
// WAV, FLAC and MP3. The files are made once in /tmp (with sox and ffmpeg) and kept for later
// runs. Each side runs twice; the faster run counts.
//
//   build/bench/bench_import
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "import/ffdecoder.h"

namespace fs = std::filesystem;

namespace {

const std::string kFolder = "/tmp/corvalent-bench-import";

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Pink noise with a tone: realistic work for the compressors, unlike pure silence or a sine.
bool MakeFiles() {
  fs::create_directories(kFolder);
  const std::string wav = kFolder + "/hour.wav";
  const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + wav + " ";
  if (!fs::exists(wav)) {
    std::printf("making %s ...\n", wav.c_str());
    if (!Run("sox -n -r 44100 -c 2 -b 16 " + wav +
             " synth 3600 pinknoise synth 3600 sine mix 440 vol 0.3"))
      return false;
  }
  if (!fs::exists(kFolder + "/hour.flac")) {
    std::printf("making hour.flac ...\n");
    if (!Run(ffmpeg + "-c:a flac " + kFolder + "/hour.flac")) return false;
  }
  if (!fs::exists(kFolder + "/hour.mp3")) {
    std::printf("making hour.mp3 ...\n");
    if (!Run(ffmpeg + "-c:a libmp3lame -b:a 192k " + kFolder + "/hour.mp3")) return false;
  }
  return true;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads the whole file the way the loading worker does; returns seconds, or -1 on failure.
double DecodeWithDecoder(const std::string& path, int64_t* frames) {
  const auto start = std::chrono::steady_clock::now();
  TFFDecoder decoder(path);
  if (!decoder.Ok()) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), decoder.LastError().c_str());
    return -1;
  }
  std::vector<float> block(TFFDecoder::kBlockFrames * decoder.Channels());
  double checksum = 0;  // keeps the reads from being optimised away
  int n = 0, permille = 0;
  *frames = 0;
  decoder.ResetPosition();
  while ((n = decoder.ReadBlock(block.data(), TFFDecoder::kBlockFrames, &permille)) > 0) {
    *frames += n;
    checksum += block[0];
  }
  if (n < 0) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), decoder.LastError().c_str());
    return -1;
  }
  const double seconds = Seconds(start);
  if (checksum == 12345.678) std::printf(" ");
  return seconds;
}

// The ffmpeg tool decoding to float, into a file (`raw`) or into /dev/null when raw is empty.
double DecodeWithTool(const std::string& path, bool toFile) {
  const std::string raw = toFile ? kFolder + "/out.raw" : "/dev/null";
  const auto start = std::chrono::steady_clock::now();
  const bool ok =
      Run("ffmpeg -nostdin -hide_banner -loglevel error -i " + path + " -f f32le -y " + raw);
  const double seconds = Seconds(start);
  if (toFile) fs::remove(raw);
  return ok ? seconds : -1;
}

}  // namespace

int main() {
  if (!MakeFiles()) {
    std::fprintf(stderr, "could not make the test files (sox and ffmpeg are needed)\n");
    return 1;
  }
  std::printf("%-6s %11s %11s %13s %8s %14s %8s\n", "file", "frames", "TFFDecoder", "ffmpeg->file",
              "ratio", "ffmpeg->null", "ratio");
  for (const std::string name : {"wav", "flac", "mp3"}) {
    const std::string path = kFolder + "/hour." + name;
    int64_t frames = 0;
    double ours = 1e30, toFile = 1e30, toNull = 1e30;
    for (int run = 0; run < 2; ++run) {
      const double a = DecodeWithDecoder(path, &frames);
      const double b = DecodeWithTool(path, true);
      const double c = DecodeWithTool(path, false);
      if (a < 0 || b < 0 || c < 0) return 1;
      ours = std::min(ours, a);
      toFile = std::min(toFile, b);
      toNull = std::min(toNull, c);
    }
    std::printf("%-6s %11lld %10.2fs %12.2fs %8.2f %13.2fs %8.2f\n", name.c_str(),
                static_cast<long long>(frames), ours, toFile, ours / toFile, toNull, ours / toNull);
  }
  std::printf("ratio = TFFDecoder time / ffmpeg time (below 1: TFFDecoder is faster)\n");
  return 0;
}
