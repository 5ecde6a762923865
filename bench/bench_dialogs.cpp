// How long each effect dialog and analysis window takes to open the first time: made, laid
// out, shown and painted once (on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise). Goal: below 100 ms each.
//
//   build/bench/bench_dialogs
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "analysis/forms/frequencyform.h"
#include "analysis/forms/statisticsform.h"
#include "ui/qtdialoghost.h"

namespace {
using Clock = std::chrono::steady_clock;

double OpenMs(const std::function<QWidget*()>& make) {
  const auto start = Clock::now();
  QWidget* window = make();
  window->show();
  window->repaint();
  QApplication::processEvents();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  window->hide();
  return ms;
}
}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  TQtDialogHost host;
  const char* dialogs[] = {"fadesettings",   "filtersettings", "eqsettings",      "ngsettings",
                           "limitersettings", "compsettings",  "dcsettings",      "loudnesssettings",
                           "smoothsettings"};
  for (const char* name : dialogs)
    std::printf("%-18s %6.1f ms\n", name, OpenMs([&] { return host.Form(name); }));
  std::printf("%-18s %6.1f ms\n", "frequency window", OpenMs([] { return new TFrequencyForm(nullptr); }));
  std::printf("%-18s %6.1f ms\n", "statistics window",
              OpenMs([] { return new TStatisticsForm(nullptr); }));
  return 0;
}
