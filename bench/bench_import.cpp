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

#include "benchfiles.h"
#include "import/ffdecoder.h"

namespace fs = std::filesystem;

namespace {

using benchfiles::Seconds;
const std::string& kFolder = benchfiles::kHourFolder;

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

}  // namespace

int main() {
  if (!benchfiles::MakeHourFiles()) {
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
      const double b = benchfiles::DecodeWithTool(path, kFolder + "/out.raw");
      const double c = benchfiles::DecodeWithTool(path, "/dev/null");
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
