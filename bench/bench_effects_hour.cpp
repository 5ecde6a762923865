// Every effect of the Operations menu beyond the level effects, and the analyses, on one hour of
// 44.1 kHz stereo 16-bit audio inside the document (loaded once; each effect is undone before
// the next), against the nearest sox or ffmpeg command doing the same file to file in the same
// run. The goal: at most 0.7 × the peer for the level-like effects (fades, loudness, smoothing),
// at most 1.0 × for the filters and dynamics, and the spectrum at size 4096 faster than decoding
// the file.
//
//   build/bench/bench_effects_hour [NAME ...]   (names as printed; all when none are given)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "analysis/freqwindow.h"
#include "analysis/measure.h"
#include "base/synchost.h"
#include "base/tempfiles.h"
#include "benchfiles.h"
#include "effects/effectcommands.h"
#include "engine/viewhooks.h"
#include "engine/wavfile.h"

namespace fs = std::filesystem;

namespace {

using benchfiles::lastCpu;
using benchfiles::Time;

// The same folder bench_effects uses; it holds the peer's output file and, once main sets it, the
// document's temporary files.
const std::string kFolder = "/tmp/corvalent-bench-effects";
const std::string kSource = benchfiles::kHourFolder + "/hour.wav";
// Every peer command writes here, and the file is removed after each case, so no run leaves a full
// hour of output behind.
const std::string kOutput = kFolder + "/peer.wav";

struct Case {
  const char* name;
  double goal;  // largest ratio ours / peer that meets the goal
  std::function<bool(Twavefile&)> ours;
  // Applied to whatever dialog the case's command opens, through the host's onDialog below.
  TParams params;
  const char* peerName;
  std::string peer;  // shell command(s)
};

// Builds "sox -q <hour.wav> <peer.wav> <effect>", so every sox peer reads the same source and
// writes the same output.
std::string Sox(const std::string& effect) {
  return "sox -q " + kSource + " " + kOutput + " " + effect;
}
// -y lets each case overwrite kOutput without asking; the filter is wrapped in single quotes for
// the shell, so it must not contain one.
std::string Ffmpeg(const std::string& filter) {
  return "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + kSource + " -af '" + filter +
         "' " + kOutput;
}

// Thirty-one peaking sections at the equalizer's band centres, 1/3 octave wide, +3 dB at 1 kHz.
// The others get 0.1 dB: sox drops a section without gain, while the equalizer here runs all 31
// (their gains are solved together, so raising one band sets them all).
std::string SoxEqualizer() {
  // The 1-based position of "1k" is 18, which is why the equalizer case below raises band18 by 3
  // dB.
  static const char* const centres[31] = {
      "20",   "25",   "31.5", "40",   "50",   "63",   "80",  "100", "125", "160", "200",
      "250",  "315",  "400",  "500",  "630",  "800",  "1k",  "1.25k", "1.6k", "2k", "2.5k",
      "3.15k", "4k",  "5k",   "6.3k", "8k",   "10k",  "12.5k", "16k", "20k"};
  std::string chain;
  for (const char* c : centres)
    chain += std::string("equalizer ") + c + " 0.33o " + (std::string(c) == "1k" ? "3 " : "0.1 ");
  return Sox(chain);
}

// The lambdas below return this bool to Time; a failed step shows up as a negative time, which is
// checked after each call.
bool Run(const std::string& command) { return benchfiles::Run(command); }

}  // namespace

int main(int argc, char** argv) {
  // Names from the command line; an empty set runs everything, and a name that matches no case
  // simply selects nothing.
  std::set<std::string> only(argv + 1, argv + argc);
  fs::create_directories(kFolder);
  if (!benchfiles::MakeHourFiles()) {
    std::fprintf(stderr, "could not make the test files (sox and ffmpeg are needed)\n");
    return 1;
  }
  SetTempFolder(RunTempFolder(kFolder));

  TSyncHost host;
  TScopedHost scope(host);
  // Points at the running case's params only while our command runs; otherwise dialogs receive an
  // empty TParams and keep their own values.
  const TParams* params = nullptr;
  host.onDialog = [&](TDialogRequest& request) {
    request.ApplyParams(params ? *params : TParams{});
    return true;
  };
  THeadlessView view;
  Twavefile doc;
  view.SetDocument(&doc);
  doc.AttachView(&view);
  // Loaded once; every case edits this same document and is undone afterwards, so loading is
  // reported once and kept out of the ratios.
  const double load = Time([&] {
    doc.LoadFile(kSource);
    return doc.Ready() && doc.Length() > 0;
  });
  std::printf("one hour, 44.1 kHz stereo 16-bit (%s); loading it took %.2fs\n", kSource.c_str(),
              load);
  std::printf("wall-clock seconds, processor seconds in brackets; ratio = ours / peer (wall, cpu)\n");
  std::printf("%-11s %17s   %-42s %17s  %11s  %s\n", "effect", "ours", "peer", "peer", "ratio",
              "goal (wall)");

  using C = bool (*)(Twavefile&, bool, int64_t, int64_t);
  // Fixes the trailing arguments (false, 0, 0) so that every command fits Case::ours.
  auto whole = [](C command) { return [command](Twavefile& d) { return command(d, false, 0, 0); }; };
  // A measuring pass only: ebur128 output goes to ffmpeg's null muxer, so the loudness peer costs
  // one analysis pass plus one volume pass.
  const std::string ebur128 =
      "ffmpeg -nostdin -hide_banner -nostats -i " + kSource + " -af ebur128 -f null -";
  // The gate peer's 0.0316 is the linear form of -30 dB (10^(-30/20) ≈ 0.0316), and the limiter
  // peer's level_in=2 (+6 dB) into limit=1 matches a -6 dB threshold.
  const std::vector<Case> cases = {
      {"fade-in", 0.7, whole(FadeInCommand), {{"curve", "1"}}, "sox fade q 3600", Sox("fade q 3600")},
      {"fade-out", 0.7, whole(FadeOutCommand), {{"curve", "1"}}, "sox fade q 0 3600 3600",
       Sox("fade q 0 3600 3600")},
      {"filter", 1.0, whole(FilterCommand), {{"type", "high-pass"}, {"frequency", "1000"}},
       "sox highpass 1000", Sox("highpass 1000")},
      {"peak", 1.0, whole(FilterCommand), {{"type", "peak"}, {"frequency", "1000"}, {"gain", "6"}},
       "sox equalizer 1000 0.7q 6", Sox("equalizer 1000 0.7q 6")},
      {"equalizer", 1.0, whole(EqualizerCommand), {{"band18", "3"}}, "sox 31 x equalizer",
       SoxEqualizer()},
      {"gate", 1.0, whole(NoiseGateCommand), {{"threshold", "-30"}}, "ffmpeg agate",
       Ffmpeg("agate=threshold=0.0316")},
      {"limiter", 1.0, whole(LimiterCommand), {{"threshold", "-6"}}, "ffmpeg alimiter",
       Ffmpeg("alimiter=level_in=2:limit=1")},
      {"compressor", 1.0, whole(CompressorCommand), {{"threshold", "-20"}, {"ratio", "4"}},
       "sox compand", Sox("compand 0.03,0.15 6:-70,-70,-20,-20,0,-15 0 -90 0")},
      {"loudness", 0.7, whole(LoudnessCommand), {{"target", "-23"}},
       "ffmpeg ebur128 pass, then ffmpeg volume",
       ebur128 + " >/dev/null 2>&1 && " + Ffmpeg("volume=-3dB")},
      {"declick", 1.0, whole(DeclickerCommand), {}, "ffmpeg adeclick", Ffmpeg("adeclick")},
      {"smooth", 0.7, whole(SmoothCommand), {}, "sox lowpass -1 5000", Sox("lowpass -1 5000")},
  };
  // Any failed step throws, which ends the program with status 1 and no further rows.
  try {
    for (const Case& c : cases) {
      if (!only.empty() && !only.count(c.name)) continue;
      params = &c.params;
      const double ours = Time([&] { return c.ours(doc); });
      // Read right away, because the next Time call replaces lastCpu.
      const double oursCpu = lastCpu;
      params = nullptr;
      if (ours < 0) throw std::runtime_error(std::string(c.name) + " failed");
      // Returns the document to the loaded hour so that the next case starts from the same audio;
      // the undo is not timed.
      doc.Undo();
      // RUSAGE_CHILDREN takes the processor time from the peer's child processes rather than from
      // this process.
      const double peer = Time([&] { return Run(c.peer); }, RUSAGE_CHILDREN);
      if (peer < 0) throw std::runtime_error(std::string(c.peerName) + " failed");
      fs::remove(kOutput);
      // The goal column compares the wall-clock ratio only; the processor ratio is printed for
      // information.
      std::printf("%-11s %7.2fs (%6.2fs)   %-42s %7.2fs (%6.2fs)  %4.2f, %4.2f  %s %.1f\n", c.name,
                  ours, oursCpu, c.peerName, peer, lastCpu, ours / peer, oursCpu / lastCpu,
                  ours / peer <= c.goal ? "met, <=" : "MISSED, >", c.goal);
      std::fflush(stdout);
    }
    if (only.empty() || only.count("spectrum")) {
      // Set directly on the shared frequency settings, because the analysis below receives no case
      // params through the dialog.
      FrequencySettings().ApplyParams({{"size", "4096"}, {"window", "hanning"}});
      TSpectrum spectrum;
      // One analysis of the document is timed once and set against decoding each of the three
      // encodings of the same hour.
      const double ours = Time([&] { return FrequencyAnalysisCommand(doc, spectrum, false, 0, 0); });
      const double oursCpu = lastCpu;
      for (const char* file : {"hour.wav", "hour.flac", "hour.mp3"}) {
        const std::string path = benchfiles::kHourFolder + "/" + file;
        const double decode = Time(
            [&] {
              // Decoding to f32le into /dev/null measures decoding alone, without writing samples
              // to disk.
              return Run("ffmpeg -nostdin -hide_banner -loglevel error -i " + path +
                         " -f f32le -y /dev/null");
            },
            RUSAGE_CHILDREN);
        std::printf("%-11s %7.2fs (%6.2fs)   %-42s %7.2fs (%6.2fs)  %4.2f, %4.2f  %s\n", "spectrum",
                    ours, oursCpu, (std::string("ffmpeg decoding ") + file + " to float").c_str(),
                    decode, lastCpu, ours / decode, oursCpu / lastCpu,
                    ours < decode ? "met, faster than decoding" : "MISSED");
      }
    }
    if (only.empty() || only.count("measure")) {
      TMeasurement m;
      const double ours = Time([&] { return MeasureCommand(doc, m, false, 0, 0); });
      const double oursCpu = lastCpu;
      // Both peer commands must succeed, and && skips sox when ffmpeg fails; this row prints no
      // goal.
      const double peer = Time(
          [&] {
            return Run("ffmpeg -nostdin -hide_banner -nostats -i " + kSource +
                       " -af ebur128=peak=true -f null - >/dev/null 2>&1") &&
                   Run("sox " + kSource + " -n stats 2>/dev/null");
          },
          RUSAGE_CHILDREN);
      std::printf("%-11s %7.2fs (%6.2fs)   %-42s %7.2fs (%6.2fs)  %4.2f, %4.2f\n", "measure", ours,
                  oursCpu, "ffmpeg ebur128=peak=true, then sox stats", peer, lastCpu, ours / peer,
                  oursCpu / lastCpu);
    }
  } catch (const std::exception& e) {
    // The message names the case or the peer that failed.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
