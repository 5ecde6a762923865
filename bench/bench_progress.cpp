// How responsive the GUI stays while an hour-long operation runs under the progress window:
// loads the hour of stereo audio, then normalizes it, each with the real progress window on the
// offscreen platform, while a 10 ms timer measures how late the event loop serves it.
// Prints the wall time, the number of progress updates shown and the event-loop latency.
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/synchost.h"
#include "base/tempfiles.h"
#include "benchfiles.h"
#include "effects/effectcommands.h"
#include "engine/wavfile.h"
#include "ui/progresswindow.h"

namespace {

struct TLatency {
  std::vector<double> lateMs;
  double worstAt = 0;  // seconds from the start
  int updates = 0;
};

// Runs `operation` while a 10 ms timer records how late each tick comes.
template <class F>
TLatency Measure(TProgressForm& form, F operation, double& seconds) {
  TLatency result;
  QElapsedTimer clock;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(10);
  qint64 last = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (last) {
      const double late = std::max(0.0, (now - last) / 1e6 - 10.0);
      if (result.lateMs.empty() ||
          late > *std::max_element(result.lateMs.begin(), result.lateMs.end()))
        result.worstAt = now / 1e9;
      result.lateMs.push_back(late);
    }
    last = now;
  });
  auto counter = QObject::connect(form.ProgressBar, &QProgressBar::valueChanged,
                                  [&](int) { ++result.updates; });
  clock.start();
  tick.start();
  operation();
  tick.stop();
  seconds = clock.nsecsElapsed() / 1e9;
  QObject::disconnect(counter);
  return result;
}

void Report(const char* what, const TLatency& l, double seconds) {
  std::vector<double> late = l.lateMs;
  std::sort(late.begin(), late.end());
  auto at = [&](double q) {
    return late.empty() ? 0.0 : late[std::min(late.size() - 1, size_t(q * late.size()))];
  };
  std::printf(
      "%-10s %6.2f s  %4d bar updates  latency median %.1f ms, p99 %.1f ms, max %.1f ms (at %.2f "
      "s)\n",
      what, seconds, l.updates, at(0.5), at(0.99), late.empty() ? 0.0 : late.back(), l.worstAt);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  if (!benchfiles::MakeHourFiles()) return 1;
  TProgressForm form;
  SetOperationHost(&form);
  TSyncHost dialogs;  // Normalization answers Apply with its defaults
  SetDialogHost(&dialogs);

  Twavefile doc;
  THeadlessView view(&doc);
  doc.AttachView(&view);
  double seconds = 0;
  const TLatency load = Measure(
      form, [&] { doc.LoadFile(benchfiles::kHourFolder + "/hour.wav"); }, seconds);
  if (!doc.Ready()) return 1;
  Report("load", load, seconds);
  const TLatency normalize = Measure(
      form, [&] { NormalizeCommand(doc, false, 0, 0); }, seconds);
  Report("normalize", normalize, seconds);
  SetOperationHost(nullptr);
  SetDialogHost(nullptr);
  return 0;
}
