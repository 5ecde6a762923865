// Level and format effects on one hour of 44.1 kHz stereo 16-bit audio, through the document as
// the program runs them, against the sox tool doing the same file to file:
//   normalization   ours: load, normalize (analysis + processing), save as 16-bit WAV
//                   sox:  sox in.wav out.wav gain -n
//   44.1 -> 48 kHz  ours: load, convert, save as 16-bit WAV
//                   sox:  sox in.wav -r 48000 out.wav rate -v   (and rate -h, the quality class
//                         of the program's resampler)
// The source file is made once in /tmp and kept for later runs. Every step runs twice; the faster
// run counts.
//
//   build/bench/bench_effects
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "effects/effectcommands.h"
#include "effects/normalizeform.h"
#include "base/synchost.h"
#include "base/tempfiles.h"
#include "engine/viewhooks.h"
#include "engine/wavfile.h"
#include "benchfiles.h"

namespace fs = std::filesystem;

namespace {

const std::string kFolder = "/tmp/corvalent-bench-effects";
const std::string kSource = benchfiles::kHourFolder + "/hour.wav";
const std::string kOutput = kFolder + "/out.wav";
constexpr int kRuns = 2;

using benchfiles::Run;

double Seconds(const std::function<bool()>& step) {
  const auto start = std::chrono::steady_clock::now();
  if (!step()) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Timings {
  double load = 1e30, effect = 1e30, save = 1e30, sox = 1e30, soxHigh = 1e30;
  void Keep(double& best, double value) {
    if (value < 0) throw std::runtime_error("a step failed");
    best = std::min(best, value);
  }
};

// One document: load, the effect, save as 16-bit WAV. The document and its temporary files go
// before the next run.
void RunOurs(Timings& t, const std::function<bool(Twavefile&)>& effect) {
  TSyncHost host;
  TScopedHost scope(host);
  host.onDialog = [](TDialogRequest& request) {
    if (request.DialogName() == "normalizesettings") request.ApplyParams({{"percent", "100"}});
    return true;  // the WAV dialog starts on 16-bit PCM
  };
  THeadlessView view;
  Twavefile doc;
  view.SetDocument(&doc);
  doc.AttachView(&view);
  t.Keep(t.load, Seconds([&] {
           doc.LoadFile(kSource);
           return doc.Ready() && doc.Length() > 0;
         }));
  t.Keep(t.effect, Seconds([&] { return effect(doc); }));
  t.Keep(t.save, Seconds([&] {
           doc.SaveAs(kOutput);
           return doc.Saved();
         }));
  fs::remove(kOutput);
}

void Report(const char* name, const Timings& t, const char* soxName, const char* soxHighName) {
  const double ours = t.load + t.effect + t.save;
  std::printf("%s\n", name);
  std::printf("  load %.2fs  effect %.2fs  save %.2fs  total %.2fs\n", t.load, t.effect, t.save,
              ours);
  std::printf("  %-36s %.2fs   effect/sox %.2f   load+effect/sox %.2f   total/sox %.2f\n", soxName,
              t.sox, t.effect / t.sox, (t.load + t.effect) / t.sox, ours / t.sox);
  if (soxHighName)
    std::printf("  %-36s %.2fs   effect/sox %.2f   load+effect/sox %.2f   total/sox %.2f\n",
                soxHighName, t.soxHigh, t.effect / t.soxHigh, (t.load + t.effect) / t.soxHigh,
                ours / t.soxHigh);
}

}  // namespace

int main() {
  fs::create_directories(kFolder);
  if (!benchfiles::MakeHourFiles()) {
    std::fprintf(stderr, "could not make the test files (sox and ffmpeg are needed)\n");
    return 1;
  }
  SetTempFolder(RunTempFolder(kFolder));
  const std::string sox = "sox -q " + kSource + " ";
  Timings normalize, convert;
  try {
    for (int run = 0; run < kRuns; ++run) {
      RunOurs(normalize, [](Twavefile& doc) { return NormalizeCommand(doc, false, 0, 0); });
      normalize.Keep(normalize.sox, Seconds([&] { return Run(sox + kOutput + " gain -n"); }));
      RunOurs(convert, [](Twavefile& doc) {
        doc.ConvertFormatTo(48000, 2);
        return doc.LastOperationOk() && doc.SampleRate() == 48000;
      });
      convert.Keep(convert.sox,
                   Seconds([&] { return Run(sox + "-r 48000 " + kOutput + " rate -v"); }));
      convert.Keep(convert.soxHigh,
                   Seconds([&] { return Run(sox + "-r 48000 " + kOutput + " rate -h"); }));
      fs::remove(kOutput);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("one hour, 44.1 kHz stereo 16-bit; best of %d runs; ratio below 1: ours is faster\n",
              kRuns);
  Report("normalization (100 %)", normalize, "sox gain -n", nullptr);
  Report("conversion 44.1 -> 48 kHz", convert, "sox rate -v", "sox rate -h");
  return 0;
}
