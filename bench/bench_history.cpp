// Edits and history steps on 10 and 100 hours of 44.1 kHz stereo: cut, paste, delete, undo and
// redo, each timed on its own, with the growth of the temporary folder and of the process's
// memory per step. The audio is a sparse RF64 file of silence (it costs no disk), read in place,
// so the document holds a real file source with its own peak blocks, as an opened WAV does.
// Usage: bench_history [HOURS...]   (default 10 100)
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/synchost.h"
#include "base/tempfiles.h"
#include "engine/wavfile.h"
#include "benchfiles.h"

namespace {
namespace fs = std::filesystem;

std::string SparseRf64(const std::string& folder, int64_t hours) {
  return benchfiles::SparseRf64(folder + "/long-" + std::to_string(hours) + "h.wav",
                                static_cast<uint64_t>(hours) * 3600 * 44100);
}

uint64_t FolderBytes(const std::string& folder) {
  uint64_t total = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file(ec)) total += e.file_size(ec);
  return total;
}

uint64_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<uint64_t>(resident) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

double CpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A step's wall time, and the processor time all threads spent on it: on a busy machine a
// step that waits for a core shows a long wall time with little processor time.
struct TStepTime {
  double wall = 0;
  double cpu = 0;
};

TStepTime Ms(const std::function<void()>& step) {
  const double cpu = CpuMs();
  const auto start = std::chrono::steady_clock::now();
  step();
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
          CpuMs() - cpu};
}

void Run(int64_t hours, const std::string& folder) {
  const std::string file = SparseRf64(folder, hours);
  TSyncHost host;
  TScopedHost scope(host);
  host.onMessage = [](auto&&...) { return TMsgResult::OK; };
  THeadlessView view;
  Twavefile doc;
  view.SetDocument(&doc);
  doc.AttachView(&view);
  doc.SetUndoLevels(1000);
  const double open = Ms([&] { doc.LoadFile(file); }).wall;
  std::printf("%3lld h: open (index of %lld frames built) %.0f ms\n", static_cast<long long>(hours),
              static_cast<long long>(doc.Length()), open);

  constexpr int kRounds = 20;
  std::vector<TStepTime> cut, paste, del, undo, redo;
  const uint64_t tempBefore = FolderBytes(TempFolder());
  const uint64_t memBefore = ResidentBytes();
  int steps = 0;
  for (int r = 0; r < kRounds; ++r) {
    const int64_t length = doc.Length();
    const int64_t at = length / 2 + r * 44100;
    cut.push_back(Ms([&] { doc.Cut(at, at + 44099); }));
    paste.push_back(Ms([&] { doc.Paste(length / 4 + r, length / 4 + r, pvInsert); }));
    del.push_back(Ms([&] { doc.DeleteRange(length / 8 * 7 - r, length / 8 * 7 - r + 44099); }));
    undo.push_back(Ms([&] { doc.Undo(); }));
    redo.push_back(Ms([&] { doc.Redo(); }));
    steps += 5;
  }
  const uint64_t tempAfter = FolderBytes(TempFolder());
  const uint64_t memAfter = ResidentBytes();
  auto report = [](const char* name, const std::vector<TStepTime>& steps) {
    std::vector<double> wall, cpu;
    for (const TStepTime& t : steps) {
      wall.push_back(t.wall);
      cpu.push_back(t.cpu);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("      %-6s median %7.3f ms, worst %7.3f ms; processor time median %7.3f ms, worst %7.3f ms\n",
                name, wall[wall.size() / 2], wall.back(), cpu[cpu.size() / 2], cpu.back());
  };
  report("cut", cut);
  report("paste", paste);
  report("delete", del);
  report("undo", undo);
  report("redo", redo);
  std::printf("      temporary folder: %+lld bytes over %d steps (%.1f bytes per step)\n",
              static_cast<long long>(tempAfter - tempBefore), steps,
              static_cast<double>(tempAfter - tempBefore) / steps);
  std::printf("      memory: %+.1f KiB over %d steps (%.1f KiB per step)\n",
              (static_cast<double>(memAfter) - static_cast<double>(memBefore)) / 1024, steps,
              (static_cast<double>(memAfter) - static_cast<double>(memBefore)) / 1024 / steps);
  InternalClipboard().reset();
  fs::remove(file);
}
}  // namespace

int main(int argc, char** argv) {
  const std::string folder = (fs::temp_directory_path() / "corvalent-bench-history").string();
  fs::create_directories(folder);
  SetTempFolder(RunTempFolder(folder));
  std::vector<int64_t> hours;
  for (int i = 1; i < argc; ++i) hours.push_back(std::stoll(argv[i]));
  if (hours.empty()) hours = {10, 100};
  for (const int64_t h : hours) Run(h, folder);
  fs::remove_all(folder);
}
