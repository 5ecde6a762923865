// What a document's crash-recovery journal costs per completed operation on a 10-hour stereo
// document cut into 10,000 segments per channel:
//   BM_JournalEncode       the encoding alone;
//   BM_JournalWriteDurable a journal written and made durable in one go (new file, fsync,
//                          rename, folder fsync): the whole cost of durability, for comparison;
//   BM_DocumentJournal     what the operation's thread pays for a real document: from its
//                          version to the journal in a slot (JournalOf, encoding, writing the
//                          journal over a free slot), while the writer's thread syncs behind.
// The audio is a sparse RF64 file of silence read in place (it costs no disk), the temporary
// folder the real one (its disk's fsyncs).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/journal.h"
#include "base/synchost.h"
#include "base/tempfiles.h"
#include "engine/cache.h"
#include "engine/largefile.h"
#include "engine/recovery.h"
#include "engine/viewhooks.h"
#include "engine/wavfile.h"
#include "benchfiles.h"

namespace {
namespace fs = std::filesystem;

constexpr int64_t kFrames = int64_t{44100} * 3600 * 10;
constexpr int kSegments = 10000;

TJournal LongJournal() {
  TJournal j;
  j.channels = 2;
  j.sampleRate = 44100;
  j.modified = true;
  j.fileName = "/home/someone/recordings/a long session.flac";
  j.tags = {"1", "Session", "Someone", "Live", "Speech", "2026"};
  const int sources = 100;
  for (int s = 0; s < sources; ++s)
    j.sources.push_back({TJournalSourceKind::File, 2, kFrames,
                         "~vq12345-0badc0de-" + std::to_string(100000 + s)});
  j.segments.resize(2);
  const int64_t piece = kFrames / kSegments;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kSegments; ++i)
      j.segments[c].push_back({static_cast<uint32_t>(i % sources), static_cast<uint32_t>(c),
                               i * piece, piece});
  return j;
}

void BM_JournalEncode(benchmark::State& state) {
  const TJournal j = LongJournal();
  std::string bytes;
  for (auto _ : state) {
    EncodeJournal(j, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_JournalEncode)->Unit(benchmark::kMillisecond);

void BM_JournalWriteDurable(benchmark::State& state) {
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
  fs::remove_all(folder);
}
BENCHMARK(BM_JournalWriteDurable)->Unit(benchmark::kMillisecond);

// The 10-hour document, its file's pieces in a shuffled order with a pause after every 100th.
class TLongDocument {
 public:
  TLongDocument() {
    folder_ = (fs::temp_directory_path() / "corvalent-bench-journal").string();
    fs::create_directories(folder_);
    SetTempFolder(RunTempFolder(folder_));
    host_.onMessage = [](auto&&...) { return TMsgResult::OK; };
    view_.SetDocument(&doc);
    doc.AttachView(&view_);
    doc.LoadFile(benchfiles::SparseRf64(folder_ + "/ten-hours.wav", kFrames));
    TSampleSource* file = doc.Table()->Segments(0).front().source;
    auto table = std::make_unique<TLargeFile>(2, 44100u);
    const int64_t piece = kFrames / kSegments;
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < kSegments; ++i) {
        const int64_t at = (static_cast<int64_t>(i) * 7919) % kSegments * piece;
        if (i % 100 == 99)
          table->AppendSegment(c, TSegment{static_cast<uint64_t>(piece), 0, 0,
                                           NewSilenceSource(piece)});
        else
          table->AppendSegment(c, TSegment{static_cast<uint64_t>(piece), at,
                                           static_cast<uint32_t>(c), file});
      }
    doc.RestoreVersion(std::move(table), "/home/someone/a long session.wav", {}, 16);
  }
  ~TLongDocument() {
    view_.SetDocument(nullptr);
    fs::remove_all(folder_);
  }
  Twavefile doc;

 private:
  std::string folder_;
  TSyncHost host_;
  TScopedHost scope_{host_};
  THeadlessView view_;
};

TLongDocument& LongDocument() {
  static TLongDocument document;
  return document;
}

void BM_DocumentJournal(benchmark::State& state) {
  const Twavefile& doc = LongDocument().doc;
  TDocumentJournal journal;
  for (auto _ : state)
    if (!journal.Write(doc)) state.SkipWithError(journal.LastError().c_str());
  journal.Flush();
  state.counters["segments"] = static_cast<double>(doc.Table()->Segments(0).size());
  journal.Remove();
}
BENCHMARK(BM_DocumentJournal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
