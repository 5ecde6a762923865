// The editor's figures, on the offscreen platform:
//   bench_editor              start-up to an idle main window (median of runs, no file and the
//                             hour file), memory when idle, and the event loop's longest gap
//                             while the hour is normalized behind the progress window.
// Each start-up is a fresh process (this program in its child mode), timed from before the
// process starts to its report that the window is idle.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/host.h"
#include "benchfiles.h"
#include "effects/effectcommands.h"
#include "ui/childwin.h"
#include "ui/main.h"
#include "ui/progresswindow.h"

namespace {

// Settings dialogs take their values as they stand.
class TAcceptDialogs : public TDialogHost {
 public:
  bool ShowDialog(TDialogRequest&) override { return true; }
};

long RssKiB() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

// Child: the program's start as main() does it; prints "idle <rss KiB>" once the loop is idle
// with the window shown and the command-line file loaded, then ends.
int Child(int argc, char** argv) {
  QApplication app(argc, argv);
  TEditorForm form;
  TProgressForm progress(&form);
  SetOperationHost(&progress);
  TAcceptDialogs dialogs;
  SetDialogHost(&dialogs);
  form.SetStartupFiles(QApplication::arguments().mid(2));
  form.show();
  QTimer::singleShot(0, [&] {
    std::printf("idle %ld\n", RssKiB());
    std::fflush(stdout);
    form.close();
    QApplication::quit();
  });
  const int status = QApplication::exec();
  SetDialogHost(nullptr);
  SetOperationHost(nullptr);
  return status;
}

struct TStart {
  double ms;
  long rss;
};

TStart StartOnce(const QString& self, const QStringList& files) {
  QProcess child;
  QElapsedTimer clock;
  clock.start();
  child.start(self, QStringList{"--child"} + files);
  child.waitForReadyRead(600000);
  const double ms = clock.nsecsElapsed() / 1e6;
  const QByteArray line = child.readLine();
  child.waitForFinished(600000);
  return {ms, line.startsWith("idle ") ? line.mid(5).trimmed().toLong() : -1};
}

void Startup(const QString& self, const QStringList& files, const char* label) {
  std::vector<double> times;
  long rss = 0;
  for (int i = 0; i < 7; ++i) {
    const TStart s = StartOnce(self, files);
    times.push_back(s.ms);
    rss = s.rss;
  }
  std::sort(times.begin(), times.end());
  std::printf("start-up to idle, %s: median %.0f ms (min %.0f, max %.0f, 7 runs); RSS %.1f MiB\n",
              label, times[times.size() / 2], times.front(), times.back(), rss / 1024.0);
}

// The longest time the event loop went without running a 5 ms timer while the whole hour was
// normalized with the progress window up.
void Latency(int argc, char** argv, const std::string& hour) {
  QApplication app(argc, argv);
  TEditorForm form;
  TProgressForm progress(&form);
  SetOperationHost(&progress);
  TAcceptDialogs dialogs;
  SetDialogHost(&dialogs);
  form.show();
  form.OpenAudioFile(QString::fromStdString(hour));
  TMDIChild* child = form.ActiveChild();
  if (!child || !child->Document().Ready()) {
    std::printf("could not open %s\n", hour.c_str());
    return;
  }
  std::printf("idle with the hour open: RSS %.1f MiB\n", RssKiB() / 1024.0);
  QElapsedTimer since;
  qint64 worst = 0;
  QTimer tick;
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    worst = std::max(worst, since.nsecsElapsed());
    since.restart();
  });
  since.start();
  tick.start();
  QElapsedTimer run;
  run.start();
  const bool ok = NormalizeCommand(child->Document(), false, 0, 0);
  tick.stop();
  std::printf(
      "normalize the hour: %s in %.1f s; longest event-loop gap %.1f ms (timer every 5 ms)\n",
      ok ? "done" : "FAILED", run.elapsed() / 1000.0, worst / 1e6);
  form.close();
  SetDialogHost(nullptr);
  SetOperationHost(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The runs keep their settings to themselves.
  qputenv("XDG_CONFIG_HOME", "/tmp/corvalent-bench-config");
  if (argc > 1 && std::string(argv[1]) == "--child") return Child(argc, argv);
  if (!benchfiles::MakeHourFiles()) return 1;
  const std::string hour = benchfiles::kHourFolder + "/hour.wav";
  const QString self = QString::fromLocal8Bit(argv[0]);
  {
    QCoreApplication app(argc, argv);
    Startup(self, {}, "no file");
    Startup(self, {QString::fromStdString(hour)}, "the hour file (44.1 kHz stereo WAV)");
  }
  Latency(argc, argv, hour);
  return 0;
}
