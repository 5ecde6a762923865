// What a document's crash-recovery journal costs per completed operation: a 10-hour stereo
// document cut into 10,000 segments per channel over 100 sample files, encoded, written into a
// new file, synced, renamed over a slot and the folder synced (the real temporary folder's disk).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "base/journal.h"
#include "base/tempfiles.h"

namespace {

TJournal LongJournal() {
  TJournal j;
  j.channels = 2;
  j.sampleRate = 44100;
  j.modified = true;
  j.fileName = "/home/someone/recordings/a long session.flac";
  j.tags = {"1", "Session", "Someone", "Live", "Speech", "2026"};
  const int64_t frames = int64_t{44100} * 3600 * 10;
  const int sources = 100;
  const int segments = 10000;
  for (int s = 0; s < sources; ++s)
    j.sources.push_back({TJournalSourceKind::File, 2, frames,
                         "~vq12345-0badc0de-" + std::to_string(100000 + s)});
  j.segments.resize(2);
  const int64_t piece = frames / segments;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < segments; ++i)
      j.segments[c].push_back({static_cast<uint32_t>(i % sources), static_cast<uint32_t>(c),
                               i * piece, piece});
  return j;
}

void BM_JournalEncode(benchmark::State& state) {
  const TJournal j = LongJournal();
  for (auto _ : state) benchmark::DoNotOptimize(EncodeJournal(j));
  state.counters["bytes"] = static_cast<double>(EncodeJournal(j).size());
}
BENCHMARK(BM_JournalEncode)->Unit(benchmark::kMillisecond);

void BM_JournalWrite(benchmark::State& state) {
  std::string folder = SystemTempFolder() + "/corvalent-bench-XXXXXX";
  if (!mkdtemp(folder.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const TJournalId id{folder + "/", "1-00000001", 1};
  TJournal j = LongJournal();
  for (auto _ : state) {
    ++j.sequence;
    WriteJournal(id, j);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_JournalWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
