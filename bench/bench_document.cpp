// Loading and saving whole documents. One hour of 44.1 kHz stereo audio in WAV, FLAC and MP3 is
// loaded through Twavefile::LoadFile (decode, temporary sample file, peak index) and compared
// with the ffmpeg tool decoding the same file to float in a file; the loaded hour is then saved
// as 16-bit WAV. The process's peak resident memory is shown after each step: a 10-minute file
// is loaded first, so an hour that needs no more memory than it shows that loading streams.
//
// The hour files are shared with bench_import (/tmp/corvalent-bench-import, made there with sox
// and ffmpeg when missing); this program keeps its own files in /tmp/corvalent-bench-document.
// Each timed step runs twice; the faster run counts.
//
//   build/bench/bench_document
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "benchfiles.h"
#include "base/synchost.h"
#include "base/tempfiles.h"
#include "engine/wavfile.h"

namespace fs = std::filesystem;

namespace {

using benchfiles::Seconds;
const std::string& kShared = benchfiles::kHourFolder;
const std::string kOwn = "/tmp/corvalent-bench-document";

bool MakeFiles() {
  fs::create_directories(kOwn);
  return benchfiles::MakeHourFiles() &&
         (fs::exists(kOwn + "/tenmin.wav") ||
          benchfiles::Run("sox " + kShared + "/hour.wav " + kOwn + "/tenmin.wav trim 0 600"));
}

double PeakMiB(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// A document with a windowless host that answers the WAV dialog with 16-bit PCM.
struct Session {
  TSyncHost host;
  TScopedHost scope{host};
  Twavefile doc;
  bool failed = false;
  Session() {
    host.onMessage = [this](const std::string& caption, const std::string& text, TMsgIcon,
                            unsigned) {
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
      failed = true;
      return TMsgResult::OK;
    };
    host.onException = [this](const std::string& text) {
      std::fprintf(stderr, "Error: %s\n", text.c_str());
      failed = true;
    };
    host.onDialog = [](TDialogRequest& request) {
      request.ApplyParams({{"codec", "pcm16"}});
      return true;
    };
  }
};

// Loads `path` into a new document; returns seconds (or -1) and the loaded length.
double TimeLoad(const std::string& path, int64_t* frames) {
  Session s;
  const auto start = std::chrono::steady_clock::now();
  s.doc.LoadFile(path);
  const double seconds = Seconds(start);
  *frames = s.doc.Length();
  return s.failed || !s.doc.Ready() ? -1 : seconds;  // the temporary files go with the document
}

double TimeTool(const std::string& path) {
  return benchfiles::DecodeWithTool(path, kOwn + "/out.raw");
}

// Loads the WAV hour once, then saves it as 16-bit WAV twice; returns the faster save.
double TimeSave(const std::string& path) {
  Session s;
  s.doc.LoadFile(path);
  if (!s.doc.Ready()) return -1;
  const std::string out = kOwn + "/saved.wav";
  double best = 1e30;
  for (int run = 0; run < 2; ++run) {
    const auto start = std::chrono::steady_clock::now();
    s.doc.SaveAs(out);
    const double seconds = Seconds(start);
    if (s.failed || !s.doc.Saved()) return -1;
    best = std::min(best, seconds);
  }
  fs::remove(out);
  return best;
}

}  // namespace

int main() {
  if (!MakeFiles()) {
    std::fprintf(stderr, "could not make the test files (sox and ffmpeg are needed)\n");
    return 1;
  }
  SetTempFolder(RunTempFolder(kOwn + "/engine"));

  std::printf("%-12s %11s %10s %13s %7s %12s\n", "file", "frames", "LoadFile", "ffmpeg->file",
              "ratio", "peak RSS");
  const std::string files[] = {kOwn + "/tenmin.wav", kShared + "/hour.wav", kShared + "/hour.flac",
                               kShared + "/hour.mp3"};
  for (const std::string& path : files) {
    int64_t frames = 0;
    double ours = 1e30, tool = 1e30;
    for (int run = 0; run < 2; ++run) {
      const double a = TimeLoad(path, &frames);
      const double b = TimeTool(path);
      if (a < 0 || b < 0) return 1;
      ours = std::min(ours, a);
      tool = std::min(tool, b);
    }
    std::printf("%-12s %11lld %9.2fs %12.2fs %7.2f %9.1f MiB\n", fs::path(path).filename().c_str(),
                static_cast<long long>(frames), ours, tool, ours / tool, PeakMiB(RUSAGE_SELF));
  }
  std::printf("ratio = LoadFile time / ffmpeg time (goal: at most 1.0)\n\n");

  const double save = TimeSave(kShared + "/hour.wav");
  if (save < 0) return 1;
  const double mib = 44100.0 * 3600 * 2 * 2 / (1024 * 1024);
  std::printf("save hour.wav as 16-bit WAV: %.2fs (%.0f MiB/s written), peak RSS %.1f MiB\n", save,
              mib / save, PeakMiB(RUSAGE_SELF));
  std::printf("ffmpeg children peak RSS: %.1f MiB\n", PeakMiB(RUSAGE_CHILDREN));
  return 0;
}
