// The waveform view on a 10-hour stereo document, offscreen, 1920 × 600: a full repaint zoomed
// to the whole file (peak index), a full repaint at 1000 frames per column (sample scan),
// scrolling by a page and by 10 columns at an unchanged zoom (the shift-and-reuse path), a
// cursor move and one step of a selection drag, each including the copy to the window. Goals:
// full repaint under 16 ms, scroll under 5 ms, cursor move under 1 ms. Last, the memory the view
// holds for a one-minute and for the 10-hour document.
//
// The document is one minute of music-like audio pasted after itself until it lasts 10 hours,
// so every column reads real samples from a file, as a long recording would.
//
//   build/bench/bench_view
#include <sndfile.h>
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/synchost.h"
#include "base/tempfiles.h"
#include "engine/wavfile.h"
#include "playback/virtualdevice.h"
#include "view/atscroll.h"
#include "view/waveview.h"

namespace fs = std::filesystem;

namespace {

const std::string kFolder = "/tmp/corvalent-bench-view";
constexpr int kRate = 44100;

// One minute of decaying notes with overtones over a drone, as float WAV.
bool MakeMinute(const std::string& path) {
  if (fs::exists(path)) return true;
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  static const double notes[] = {220.0, 277.18, 329.63, 440.0, 329.63, 277.18};
  std::vector<float> block(4096 * 2);
  for (int64_t start = 0; start < 60 * kRate; start += 4096) {
    for (int64_t i = 0; i < 4096; ++i) {
      const double t = static_cast<double>(start + i) / kRate;
      const double inNote = std::fmod(t, 0.5);
      const double env = std::min(1.0, inNote * 200) * std::exp(-inNote * 5);
      const double f = notes[static_cast<int>(t / 0.5) % 6];
      for (int c = 0; c < 2; ++c) {
        const double g = f * (c ? 1.0 : 1.0015);
        const double v = std::sin(2 * M_PI * g * t) + 0.4 * std::sin(4 * M_PI * g * t) +
                         0.15 * std::sin(2 * M_PI * 55.0 * t);
        block[static_cast<size_t>(2 * i + c)] = static_cast<float>(0.55 * env * v);
      }
    }
    sf_writef_float(file, block.data(), 4096);
  }
  sf_close(file);
  return true;
}

double Ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// This thread's processor time in milliseconds: what a step costs when other work shares the
// machine (wall times then include waiting for a core).
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Medians of `runs` timed calls of `step`, wall and processor time, and the fastest wall time.
void Measure(const char* name, int runs, const std::function<void(int)>& step, double goal) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < runs; ++i) {
    const double cpuStart = CpuMs();
    const auto start = std::chrono::steady_clock::now();
    step(i);
    wall.push_back(Ms(start));
    cpu.push_back(CpuMs() - cpuStart);
  }
  const double w = Median(wall), c = Median(cpu);
  const double best = *std::min_element(wall.begin(), wall.end());
  std::printf("%-44s %8.3f ms %8.3f ms %8.3f ms   < %4.1f ms  %s\n", name, w, c, best, goal,
              std::min(w, c) < goal ? "ok" : "MISSED");
}

double RssMiB() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4096.0 / (1024 * 1024);
}

// What the view itself holds: three layers and the two point lists.
double ViewMiB(TWaveView& view) {
  const TGBackend& g = view.Backend();
  double bytes = 3.0 * g.ScreenLayer().sizeInBytes();
  for (const auto& row : view.Points()) bytes += row.capacity() * sizeof(QPoint);
  return bytes / (1024 * 1024);
}

struct Shown {
  Twavefile doc;
  TATScroll scroll;
  TWaveView view;
  Shown() {
    view.SetScrollBar(&scroll);
    scroll.OnChange = [this](TATScroll&) { view.ScrollChanged(); };
    doc.AttachView(&view);
    doc.SetUndoLevels(1);
    view.resize(1920, 600);
    view.show();
  }
  ~Shown() { doc.AttachView(nullptr); }
  void Settle() { QApplication::processEvents(); }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  fs::create_directories(kFolder);
  SetTempFolder(RunTempFolder(kFolder + "/temp"));
  TSyncHost host;
  host.onMessage = [](auto&&...) { return TMsgResult::OK; };
  TScopedHost scope(host);
  // Nothing plays here: the views' players open a virtual device rather than the sound card.
  TWaveView::SetPlayerDeviceFactory(
      [](const TDSGuid*) { return std::make_unique<TVirtualDevice>(); });
  const std::string minute = kFolder + "/minute.wav";
  if (!MakeMinute(minute)) {
    std::fprintf(stderr, "cannot write %s\n", minute.c_str());
    return 1;
  }

  Shown small;
  small.doc.LoadFile(minute);
  small.view.SetDocument(&small.doc);
  small.view.ZoomFull();
  small.Settle();
  const double smallViewMiB = ViewMiB(small.view);

  std::printf("building a 10-hour stereo document ...\n");
  const double rssBefore = RssMiB();
  Shown s;
  s.doc.LoadFile(minute);
  const int64_t target = int64_t{10} * 3600 * kRate;
  while (s.doc.Length() < target) {
    const int64_t length = s.doc.Length();
    s.doc.Copy(0, std::min(length, target - length) - 1);
    s.doc.Paste(length, length, pvInsert);
  }
  InternalClipboard().reset();
  s.view.SetDocument(&s.doc);
  std::printf("document: %.2f hours, %lld frames, %d channels, %d index blocks\n",
              s.doc.Length() / double(kRate) / 3600, static_cast<long long>(s.doc.Length()),
              s.doc.Channels(), s.doc.Index().BlockCount());
  s.Settle();
  TWaveView& v = s.view;
  std::printf("view %dx%d device pixels, plot %d columns\n\n", v.Backend().Width(),
              v.Backend().Height(), v.PlotWidth());
  std::printf("%-44s %11s %11s %11s   %s\n", "step", "wall", "processor", "best wall", "goal");

  auto fullRepaint = [&](int) {
    v.InvalidateEnvelope();
    v.Repaint();
    v.repaint();  // the blit to the window, now
  };
  v.ZoomFull();
  Measure("full repaint, whole file (peak index)", 30, fullRepaint, 16);

  const int64_t visible = int64_t{1000} * v.PlotWidth() + 1;
  const int64_t middle = s.doc.Length() / 2;
  s.scroll.SetPageSize(visible);
  v.SetVisible(middle, middle + visible - 1, visible);
  v.Repaint();
  std::printf("(samples per pixel now %.1f)\n", v.SamplesPerPixel());
  Measure("full repaint, 1000 frames per column", 30, fullRepaint, 16);

  int64_t position = middle;
  auto scrollBy = [&](int64_t frames) {
    return [&, frames](int i) {
      position += (i % 2 ? -frames : frames);
      s.scroll.SetPosition(position);  // ScrollChanged: the view repaints
      v.repaint();
    };
  };
  Measure("scroll by one page, 1000 frames per column", 30, scrollBy(visible), 16);
  Measure("scroll by 10 columns, 1000 frames per column", 50, scrollBy(10 * 1000), 5);
  // Half the file in view: the peak index path scrolled by 10 columns.
  const int64_t half = s.doc.Length() / 2;
  s.scroll.SetPageSize(half);
  v.SetVisible(0, half - 1, half);
  v.Repaint();
  position = 0;
  Measure("scroll by 10 columns, half the file in view", 50,
          scrollBy(static_cast<int64_t>(10 * v.SamplesPerPixel())), 5);

  s.scroll.SetPosition(middle);
  v.Repaint();
  s.Settle();
  Measure(
      "cursor move", 200,
      [&](int i) {
        v.SetCursorPos(v.ViewStart() + (i % 2 ? 300 : 900) * 1000);
        s.Settle();
      },
      1);

  // A selection drag: press once, then every step is one mouse move.
  const QPointF at(400, 300);
  QMouseEvent press(QEvent::MouseButtonPress, at, v.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&v, &press);
  Measure(
      "selection drag step", 100,
      [&](int i) {
        const QPointF to(600 + (i % 50) * 7, 300);
        QMouseEvent move(QEvent::MouseMove, to, v.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&v, &move);
        s.Settle();
      },
      16);
  QMouseEvent release(QEvent::MouseButtonRelease, at, v.mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&v, &release);

  v.ZoomFull();
  std::printf("\nview memory (layers + point lists): one minute %.2f MiB, 10 hours %.2f MiB\n",
              smallViewMiB, ViewMiB(v));
  std::printf("process memory: %.1f MiB before the 10-hour document, %.1f MiB after all steps\n",
              rssBefore, RssMiB());
  return 0;
}
