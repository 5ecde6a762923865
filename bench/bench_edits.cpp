// Cut, paste and undo on long documents: the cost must not grow with the audio's length.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "base/synchost.h"
#include "base/tempfiles.h"
#include "engine/wavfile.h"

namespace {

struct LongDocument {
  TSyncHost host;
  TScopedHost scope{host};
  THeadlessView view;
  Twavefile doc;

  // A stereo document of `hours` of audio (silence: an edit's cost does not depend on what the
  // segments hold, only on their number and on the peak index, which grows with the length).
  explicit LongDocument(int64_t hours) {
    host.onMessage = [](auto&&...) { return TMsgResult::OK; };
    view.SetDocument(&doc);
    doc.AttachView(&view);
    doc.SetUndoLevels(100);
    doc.NewDocument("long", 44100, 2);
    doc.InsertSilenceFrames(0, hours * 3600 * 44100);
  }
};

void BM_CutPasteUndo(benchmark::State& state) {
  SetTempFolder(RunTempFolder(std::filesystem::temp_directory_path() / "corvalent-bench-edits"));
  LongDocument d(state.range(0));
  const int64_t middle = d.doc.Length() / 2;
  for (auto _ : state) {
    d.doc.Cut(middle, middle + 44099);
    d.doc.Paste(middle / 2, middle / 2, pvInsert);
    d.doc.Undo();
    d.doc.Undo();
  }
  state.counters["ms_per_edit"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 4, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  InternalClipboard().reset();
}
BENCHMARK(BM_CutPasteUndo)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
