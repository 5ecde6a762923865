// Piece-table and peak-index costs: edits against segment count and audio length, sequential
// read throughput against a plain read() of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "engine/largefile.h"

namespace {

// A stereo table of `segments` segments that together span `frames` frames of silence.
std::unique_ptr<TLargeFile> TableWithSegments(int64_t segments, int64_t frames) {
  auto table = std::make_unique<TLargeFile>(2, 44100);
  const int64_t each = frames / segments;
  for (int64_t i = 0; i < segments; ++i) {
    TSampleSource* s = NewSilenceSource(each);
    table->AppendSource(0, s, 0);
    table->AppendSource(1, s, 0);
  }
  table->UpdateSize();
  return table;
}

// args: segments, hours of audio
void BM_BuildDelete(benchmark::State& state) {
  const int64_t frames = state.range(1) * 3600 * 44100;
  auto table = TableWithSegments(state.range(0), frames);
  for (auto _ : state) {
    TLargeFile edited(2, 44100);
    edited.BuildDelete(0x3, *table, frames / 3, frames / 3 + 44100);
    edited.UpdateSize();
    benchmark::DoNotOptimize(edited.Length());
  }
}
BENCHMARK(BM_BuildDelete)
    ->Args({1, 1})->Args({1, 10})->Args({1000, 1})->Args({1000, 10})->Args({100000, 1})
    ->Args({100000, 10})->Unit(benchmark::kMicrosecond);

// A 1 GiB float file, written once and reused.
const std::string& GigabyteFile() {
  static const std::string path = [] {
    const std::string p = "/tmp/corvalent-bench-1gib.raw";
    if (!std::filesystem::exists(p) || std::filesystem::file_size(p) != (1u << 30)) {
      std::vector<float> block(1 << 20, 0.25f);
      FILE* f = std::fopen(p.c_str(), "wb");
      for (int i = 0; i < 256; ++i) std::fwrite(block.data(), 4, block.size(), f);
      std::fclose(f);
    }
    return p;
  }();
  return path;
}

void BM_PlainRead(benchmark::State& state) {
  std::vector<char> buffer(4096 * 8);
  for (auto _ : state) {
    const int fd = ::open(GigabyteFile().c_str(), O_RDONLY);
    int64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += n;
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * (1LL << 30));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadForward(benchmark::State& state) {
  auto* source = new TSampleSource;
  source->kind = skFile;
  source->channels = 2;
  source->stream = new TSampleStream(GigabyteFile());
  source->length = (1LL << 30) / 8;
  source->references = 1;  // keeps the shared file: released by hand below
  TLargeFile table(2, 44100);
  table.AppendSourceAll(source);
  table.UpdateSize();
  std::vector<float> buffer(4096 * 2);
  for (auto _ : state) {
    table.SetRange(0, table.Length());
    table.Seek(0, 0);
    int64_t total = 0;
    for (int64_t n; (n = table.ReadForward(0xFFFF, buffer.data(), 4096)) > 0;) total += n;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * (1LL << 30));
  // The table's destructor drops its two references; the bench's own one keeps the file.
  source->fileName.clear();
}
BENCHMARK(BM_ReadForward)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
