// Saving one hour of 44.1 kHz stereo (48 kHz for Opus, the only rates it takes) in every lossy
// and lossless format, against the format's own command-line encoder with the same settings in
// the same run. Both ends use the same encoder libraries, so the ratio shows what our layer costs
// (float store to the encoder's input, our own Ogg paging, the temporary file and its rename).
// The goal: at most 1.1 × the peer. Peak memory is printed after six-minute saves of every
// format and again after the hour saves: if saving kept anything per second of audio, the
// second figure would be far above the first.
//
//   build/bench/bench_writers_hour [EXT ...]   (mp3 ogg opus flac m4a wma; all when none given)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/synchost.h"
#include "base/tempfiles.h"
#include "benchfiles.h"
#include "engine/viewhooks.h"
#include "engine/wavfile.h"

namespace fs = std::filesystem;

namespace {

using benchfiles::lastCpu;
using benchfiles::Time;

const std::string kFolder = "/tmp/corvalent-bench-writers";
const std::string kSource = benchfiles::kHourFolder + "/hour.wav";
const std::string kSource48 = benchfiles::kHourFolder + "/hour48.wav";

struct Case {
  const char* ext;
  TParams params;
  std::string peerName;
  std::string peer;  // shell command writing kFolder/peer.EXT
};

long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

struct Document {
  THeadlessView view;
  Twavefile doc;
  explicit Document(const std::string& path) {
    view.SetDocument(&doc);
    doc.AttachView(&view);
    doc.LoadFile(path);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::set<std::string> only(argv + 1, argv + argc);
  fs::create_directories(kFolder);
  if (!benchfiles::MakeHourFiles() ||
      (!fs::exists(kSource48) &&
       !benchfiles::Run("sox " + kSource + " -r 48000 " + kSource48))) {
    std::fprintf(stderr, "could not make the test files (sox and ffmpeg are needed)\n");
    return 1;
  }
  SetTempFolder(RunTempFolder(kFolder));

  TSyncHost host;
  TScopedHost scope(host);
  const TParams* params = nullptr;
  host.onDialog = [&](TDialogRequest& request) {
    request.ApplyParams(params ? *params : TParams{});
    return true;
  };
  host.onMessage = [](const std::string& caption, const std::string& text, TMsgIcon, unsigned) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return TMsgResult::OK;
  };

  const std::string out = kFolder + "/peer.";
  const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + kSource + " ";
  const std::vector<Case> cases = {
      {"mp3", {{"mode", "cbr"}, {"bitrate", "192"}}, "lame -m s -b 192 -q 5",
       "lame --quiet --cbr -m s -b 192 -q 5 " + kSource + " " + out + "mp3"},
      {"ogg", {{"quality", "5"}}, "oggenc -q 5", "oggenc -Q -q 5 -o " + out + "ogg " + kSource},
      {"opus", {{"mode", "vbr"}, {"bitrate", "128"}}, "opusenc --vbr --bitrate 128",
       "opusenc --quiet --vbr --bitrate 128 " + kSource48 + " " + out + "opus"},
      {"flac", {{"depth", "16"}, {"level", "5"}}, "flac -5",
       "flac -s -f -5 -o " + out + "flac " + kSource},
      {"m4a", {{"bitrate", "128"}}, "ffmpeg -c:a aac -b:a 128k",
       ffmpeg + "-c:a aac -b:a 128k " + out + "m4a"},
      {"wma", {{"codec", "wmav2"}, {"format", "128"}}, "ffmpeg -c:a wmav2 -b:a 128k",
       ffmpeg + "-c:a wmav2 -b:a 128k " + out + "wma"},
  };

  Document hour(kSource), hour48(kSource48);
  if (!hour.doc.Ready() || !hour48.doc.Ready()) {
    std::fprintf(stderr, "could not load the hour\n");
    return 1;
  }
  auto docFor = [&](const Case& c) -> Twavefile& {
    return std::string(c.ext) == "opus" ? hour48.doc : hour.doc;
  };
  const long loaded = PeakMegabytes();

  // Six minutes of every format first: the peak memory saving needs at that length.
  for (const Case& c : cases) {
    if (!only.empty() && !only.count(c.ext)) continue;
    Twavefile& doc = docFor(c);
    params = &c.params;
    doc.SaveSelection(kFolder + "/six." + c.ext, 0, int64_t(doc.SampleRate()) * 360 - 1);
    params = nullptr;
    fs::remove(kFolder + "/six." + c.ext);
  }
  const long sixMinutes = PeakMegabytes();

  std::printf("one hour of 44.1 kHz stereo (Opus: 48 kHz), saved from the document / encoded by "
              "the peer from the 16-bit WAV\n");
  std::printf("wall-clock seconds, processor seconds in brackets; ratio = ours / peer\n");
  std::printf("%-5s %17s   %-30s %17s  %s\n", "ext", "ours", "peer", "peer", "ratio wall, cpu");
  for (const Case& c : cases) {
    if (!only.empty() && !only.count(c.ext)) continue;
    Twavefile& doc = docFor(c);
    const std::string ours = kFolder + "/ours." + c.ext;
    params = &c.params;
    const double wall = Time([&] {
      doc.SaveSelection(ours, 0, doc.Length() - 1);
      return fs::exists(ours);
    });
    const double cpu = lastCpu;
    params = nullptr;
    const double peer = Time([&] { return benchfiles::Run(c.peer); }, RUSAGE_CHILDREN);
    const double peerCpu = lastCpu;
    const auto oursSize = wall >= 0 ? fs::file_size(ours) : 0;
    const auto peerSize = peer >= 0 ? fs::file_size(out + c.ext) : 0;
    fs::remove(ours);
    fs::remove(out + c.ext);
    if (wall < 0 || peer < 0) {
      std::fprintf(stderr, "%s failed\n", wall < 0 ? "saving" : c.peer.c_str());
      return 1;
    }
    std::printf("%-5s %7.2fs (%6.2fs)   %-30s %7.2fs (%6.2fs)  %4.2f, %4.2f  %s  (%.0f / %.0f MB)\n",
                c.ext, wall, cpu, c.peerName.c_str(), peer, peerCpu, wall / peer, cpu / peerCpu,
                cpu / peerCpu <= 1.1 ? "met" : "MISSED", oursSize / 1e6, peerSize / 1e6);
    std::fflush(stdout);
  }
  std::printf("peak memory: %ld MB after loading, %ld MB after the six-minute saves, %ld MB after "
              "the hour saves\n",
              loaded, sixMinutes, PeakMegabytes());
  return 0;
}
