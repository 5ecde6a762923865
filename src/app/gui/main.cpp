// corvalent: the window program. The main window comes first (it loads the settings), then the
// dialogs, each once for the whole run, then the event loop until the main window closes.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <string_view>

#include "base/instance.h"
#include "engine/recovery.h"
#include "ui/childwin.h"
#include "ui/main.h"
#include "ui/progresswindow.h"
#include "ui/qtdialoghost.h"
#include "ui/recoveryquestion.h"

namespace {

// Written by the signal handler, read by the event loop: the only safe way out of a handler.
int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_endingSignal = 0;

// A main thread that is busy for long cannot read the pipe: the signal then takes its usual
// effect after a grace period, leaving the files to the next start as before.
void OnGraceOver(int) {
  std::signal(g_endingSignal, SIG_DFL);
  std::raise(g_endingSignal);
}

void OnTerminationSignal(int signal) {
  if (g_endingSignal == 0) {
    g_endingSignal = signal;
    alarm(5);
  }
  const char number = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = write(g_signalPipe[1], &number, 1);
}

// A termination signal (logout, kill, Ctrl+C in the terminal) ends the program at once, as
// the signal's default would, but first removes its temporary files, which can be gigabytes,
// instead of leaving them to the next start. Nobody is there to answer questions about unsaved
// changes, and the document windows cannot be closed in order while a worker thread may be
// writing, so the files go and the process ends at once.
void EndOnTerminationSignals(TInstanceClaim& instance, QObject* parent) {
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, [&instance] {
    char number = 0;
    if (read(g_signalPipe[0], &number, 1) != 1) return;
    instance.RemoveFilesBeforeExit();
    std::signal(number, SIG_DFL);
    std::raise(number);
    _exit(128 + number);
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal, &action, nullptr);
  action.sa_handler = OnGraceOver;
  sigaction(SIGALRM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("corvalent %s\n", CORVALENT_VERSION);
    return 0;
  }
  // Answered before any window system is needed, so it works without a display too.
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::printf(
        "Usage: corvalent [FILE...]\n"
        "       corvalent --help | --version\n"
        "\n"
        "The Corvalent audio editor. Each FILE (any audio file it can read) opens in a\n"
        "window of its own; a file that is already open is brought to the front.\n"
        "\n"
        "  -h, --help   show this text and exit\n"
        "  --version    show the program's version and exit\n"
        "\n"
        "corvalent-cli edits and converts files without a window.\n");
    return 0;
  }
  // Removes what instances that died left in the temporary folders, and marks ours as in use
  // (the folder of the settings, too, once the main window has loaded them).
  TInstanceClaim instance;
  // Documents with unsaved changes keep a journal, so a crash or a kill loses none of them.
  SetJournalling(true);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Corvalent");
  QApplication::setOrganizationName("Brindlecap");
  QApplication::setApplicationVersion(CORVALENT_VERSION);
  QApplication::setDesktopFileName("org.corvalent.Corvalent");

  EndOnTerminationSignals(instance, &app);
  TEditorForm form;
  QApplication::setWindowIcon(QIcon(":/icons/corvalent.svg"));
  TProgressForm progress(&form);
  SetOperationHost(&progress);
  // Each settings dialog is made on its first use and kept for the run; effect previews play
  // through the active document's view.
  TQtDialogHost dialogs(&form);
  dialogs.activeView = [&form]() -> TWaveView* {
    TMDIChild* child = form.ActiveChild();
    return child ? child->View() : nullptr;
  };
  SetDialogHost(&dialogs);

  form.SetStartupFiles(QApplication::arguments().mid(1));
  form.show();
  // Once the window is up: what ended runs left unsaved.
  QTimer::singleShot(0, &form, [&form] { OfferRecovery(form); });
  // Asked in the background: the answer comes through the event loop, never delaying the start.
  form.StartQuietUpdateCheck();
  const int status = QApplication::exec();
  SetDialogHost(nullptr);
  SetOperationHost(nullptr);
  return status;
}
