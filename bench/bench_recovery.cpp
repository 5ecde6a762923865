// How soon a start offers what ended runs left unsaved, with five recoverable documents: five
// killed programs each left a five-minute stereo document (decoded from FLAC into sample files)
// cut into about 2,000 segments per channel.
//   bench_recovery
// prints the median of runs of
//   - the question itself: OfferRecovery from its call until the question is on screen
//     (finding the documents, reading their journals, checking their audio, the text, the box);
//   - the window program's start until the question is on screen, each a fresh process (this
//     program in its child mode, starting as corvalent does), timed from before the process
//     starts; and the same start with nothing to recover, until the window is idle.
// "Later" answers every question, so the documents stay for the next run.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/instance.h"
#include "base/synchost.h"
#include "base/tempfiles.h"
#include "benchfiles.h"
#include "engine/recovery.h"
#include "engine/wavfile.h"
#include "ui/main.h"
#include "ui/progresswindow.h"
#include "ui/recoveryquestion.h"

namespace {

constexpr int kDocuments = 5;
constexpr int kCuts = 2000;

class TAcceptDialogs : public TDialogHost {
 public:
  bool ShowDialog(TDialogRequest&) override { return true; }
};

// A program that dies with a long-edited document open: a forked child with an instance claim.
void KilledEditing(const std::string& flac, int which) {
  const pid_t child = fork();
  if (child == 0) {
    TInstanceClaim claim;
    auto* host = new TSyncHost;
    new TScopedHost(*host);
    auto* doc = new Twavefile;  // still open when the process dies
    doc->LoadFile(flac);
    // The cuts go unjournalled; the last one writes the journal of them all.
    for (int i = 0; i < kCuts; ++i) {
      if (i == kCuts - 1) SetJournalling(true);
      const int64_t at = doc->Length() / kCuts * i / 2 + which;
      doc->DeleteRange(at, at + 99);
    }
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

// Calls `then` once the recovery question is on screen, and answers it with Later.
void AnswerWhenShown(const std::function<void()>& then) {
  auto* poll = new QTimer;
  poll->setInterval(0);
  QObject::connect(poll, &QTimer::timeout, [poll, then] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->objectName() != "RecoveryQuestion" || !box->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    then();
    box->findChild<QPushButton*>("Later")->click();
  });
  poll->start();
}

// Child: the program's start as corvalent's main() makes it; prints "question" once the
// recovery question shows (or "idle" when there is nothing to ask), then ends.
int Child(int argc, char** argv) {
  TInstanceClaim instance;
  SetJournalling(true);
  QApplication app(argc, argv);
  TEditorForm form;
  TProgressForm progress(&form);
  SetOperationHost(&progress);
  TAcceptDialogs dialogs;
  SetDialogHost(&dialogs);
  form.show();
  AnswerWhenShown([] {
    std::printf("question\n");
    std::fflush(stdout);
  });
  QTimer::singleShot(0, &form, [&form] {
    if (OfferRecovery(form) == TRecoveryAnswer::None) {
      std::printf("idle\n");
      std::fflush(stdout);
    }
    form.close();
    QApplication::quit();
  });
  const int status = QApplication::exec();
  SetDialogHost(nullptr);
  SetOperationHost(nullptr);
  return status;
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// From before a child process starts until it reports; `tmpdir` holds its temporary folder.
void TimeStarts(const QString& self, const std::string& tmpdir, const char* expected,
                const char* label) {
  std::vector<double> times;
  for (int i = 0; i < 7; ++i) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", QString::fromStdString(tmpdir));
    // The settings remember the temporary folder: each case keeps its own.
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(tmpdir + "/config"));
    child.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    child.start(self, {"--child"});
    child.waitForReadyRead(600000);
    times.push_back(clock.nsecsElapsed() / 1e6);
    const QByteArray line = child.readLine().trimmed();
    child.waitForFinished(600000);
    if (line != expected) {
      std::printf("%s: the child said \"%s\"\n", label, line.constData());
      std::fflush(stdout);
      return;
    }
  }
  if (times.empty()) return;
  std::printf("%s: median %.0f ms (min %.0f, max %.0f, %zu runs)\n", label, Median(times),
              *std::min_element(times.begin(), times.end()),
              *std::max_element(times.begin(), times.end()), times.size());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc > 1 && std::string(argv[1]) == "--child") return Child(argc, argv);

  std::string root = "/tmp/corvalent-bench-recovery-XXXXXX";
  if (!mkdtemp(root.data())) return 1;
  setenv("TMPDIR", root.c_str(), 1);
  // Settings of its own, so that the temporary folder is the one of TMPDIR.
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  SetTempFolder("");
  const std::string flac = root + "/take.flac";
  if (!benchfiles::Run("sox -n -r 44100 -c 2 -b 16 '" + flac + "' synth 300 sine 440 sine 660"))
    return 1;
  // Prepared before Qt starts any thread, so the forks copy a process with one thread.
  for (int i = 0; i < kDocuments; ++i) KilledEditing(flac, i);
  std::printf("%d documents prepared\n", kDocuments);
  std::fflush(stdout);
  const std::string empty = root + "/empty";
  std::filesystem::create_directory(empty);

  const QString self = QString::fromLocal8Bit(argv[0]);
  {
    QApplication app(argc, argv);
    TimeStarts(self, empty, "idle", "start to an idle window, nothing to recover");
    TimeStarts(self, root, "question", "start to the question with 5 recoverable documents");
    TEditorForm form;
    form.show();
    std::vector<double> times;
    size_t found = 0;
    for (int i = 0; i < 9; ++i) {
      QElapsedTimer clock;
      AnswerWhenShown([&] { times.push_back(clock.nsecsElapsed() / 1e6); });
      clock.start();
      OfferRecovery(form);
      found = FindRecoverable().size();
      ReleaseRecoverable();
    }
    if (times.empty()) {
      std::printf("the question did not show (%zu recoverable documents)\n", found);
      return 1;
    }
    std::printf("the question with %zu recoverable documents, from the call until shown: "
                "median %.1f ms (min %.1f, max %.1f, %zu runs)\n",
                found, Median(times), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), times.size());
    form.close();
  }

  {
    // What the runs left: the killed programs' documents.
    TInstanceClaim claim;
    for (const TRecoverable& r : FindRecoverable()) Discard(r);
  }
  std::filesystem::remove_all(root);
  return 0;
}
