// corvalent-scripted-window: the window program under a script, for the tests and benchmarks
// that kill it. It starts as `corvalent` does (an instance claim, journals on, the main window
// with its progress window as the operation host), opens FILE and runs operations through the
// window's own actions, settings dialogs accepted as they stand. On standard output it reports
//   begin I OP          before operation I starts
//   done I OP DIGEST    once it completed (DIGEST: support/documentdigest.h)
//   killing I OP        when it kills itself in the middle of operation I
//   idle                after the last operation; it then waits to be killed
//
//   corvalent-scripted-window --recovered
// recovers each document a killed run left with the engine, prints "recovered ID DIGEST" (or
// "refused ID WHY") for it and discards it.
//
//   corvalent-scripted-window FILE SEED COUNT [KILL-IN]
// SEED 0 runs the fixed sequence (COUNT of it), any other seed COUNT operations drawn at random
// from it. KILL-IN is the number of an effect the program kills itself in, with SIGKILL, while
// the effect runs. Operation 0 is the load of FILE.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/instance.h"
#include "base/synchost.h"
#include "engine/recovery.h"
#include "support/documentdigest.h"
#include "ui/childwin.h"
#include "ui/fileproperties.h"
#include "ui/main.h"
#include "ui/progresswindow.h"
#include "view/waveview.h"

namespace {

// Every settings dialog is accepted with the values it shows.
class TAcceptingDialogs : public TDialogHost {
 public:
  bool ShowDialog(TDialogRequest&) override { return true; }
};

// The operations: edits and effects over a selection, history steps, a tag change.
const std::vector<std::string> kSequence = {
    "delete", "invert", "reverse", "tags",   "silence",   "undo",  "redo",
    "amplify", "paste", "normalize", "fadein", "undo", "cut",
};
const std::vector<std::string> kEffects = {"invert", "reverse", "amplify", "normalize",
                                           "fadein"};

void Report(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class TScript {
 public:
  TScript(TEditorForm& form, TProgressForm& progress, unsigned seed)
      : form_(form), progress_(progress), random_(seed) {}

  // Selects a random stretch (at least a few blocks long when the document allows).
  void SelectSomething() {
    TMDIChild* child = form_.ActiveChild();
    const int64_t length = child->Document().Length();
    const int64_t first = Between(0, length / 2);
    const int64_t last = std::min(length - 1, first + Between(length / 8, length / 3));
    child->View()->SelectAndNotify(first, std::max(first, last), true);
  }

  // Drops the selection and puts the cursor somewhere.
  void PlaceCursor() {
    const int64_t at = Between(0, Length() - 1);
    form_.ActiveChild()->View()->SelectAndNotify(at, at, false);
  }

  // Runs one operation through the main window; false when it cannot run now (nothing to undo).
  bool Run(const std::string& op, int index) {
    auto trigger = [this](const char* action) {
      QAction* a = form_.Action(action);
      if (!a->isEnabled()) return false;
      a->trigger();
      return true;
    };
    if (op == "undo") return trigger("UndoAction");
    if (op == "redo") return trigger("RedoAction");
    if (op == "tags") {
      form_.Action("PropertiesAction")->trigger();
      TPropertiesForm& p = *form_.PropertiesForm();
      p.LV->topLevelItem(1)->child(0)->setText(1, QStringLiteral("Take %1").arg(index));
      p.Button1->click();
      return true;
    }
    if (op == "paste") {
      SelectSomething();
      if (!trigger("CopyAction")) return false;
      PlaceCursor();
      return trigger("PasteAction");
    }
    if (op == "silence") {
      PlaceCursor();
      return trigger("InsertSilenceAction");
    }
    SelectSomething();
    if (op == "delete") return trigger("DeleteAction");
    if (op == "cut") return trigger("CutAction");
    if (op == "invert") return trigger("InvertAction");
    if (op == "reverse") return trigger("ReverseAction");
    if (op == "amplify") return trigger("AplifyAction");
    if (op == "normalize") return trigger("NormalizeAction");
    if (op == "fadein") return trigger("FadeInAction");
    std::fprintf(stderr, "unknown operation %s\n", op.c_str());
    std::exit(2);
  }

  std::string Pick() {
    return kSequence[static_cast<size_t>(Between(0, static_cast<int64_t>(kSequence.size()) - 1))];
  }

  bool Running() const { return progress_.Running(); }

 private:
  int64_t Length() const { return form_.ActiveChild()->Document().Length(); }
  int64_t Between(int64_t low, int64_t high) {
    if (high <= low) return low;
    return std::uniform_int_distribution<int64_t>(low, high)(random_);
  }

  TEditorForm& form_;
  TProgressForm& progress_;
  std::mt19937 random_;
};

int RecoverAll() {
  TInstanceClaim instance;
  TSyncHost host;
  TScopedHost scope(host);
  for (const TRecoverable& r : FindRecoverable()) {
    Twavefile document;
    std::string why;
    if (Recover(r, document, &why))
      Report("recovered " + r.id.Id() + " " + DocumentDigest(document));
    else
      Report("refused " + r.id.Id() + " " + why);
    Discard(r);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--recovered") return RecoverAll();
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FILE SEED COUNT [KILL-IN]\n", argv[0]);
    return 2;
  }
  const QString file = QString::fromLocal8Bit(argv[1]);
  const unsigned seed = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const int count = std::atoi(argv[3]);
  const int killIn = argc > 4 ? std::atoi(argv[4]) : -1;

  // Whatever goes wrong, a script that stops reporting must not leave its reader waiting.
  alarm(120);
  TInstanceClaim instance;
  SetJournalling(true);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Corvalent");
  QApplication::setOrganizationName("Brindlecap");
  TEditorForm form;
  TProgressForm progress(&form);
  progress.onMessage = [](const std::string& caption, const std::string& text, TMsgIcon,
                          unsigned buttons) {
    std::fprintf(stderr, "message: %s: %s\n", caption.c_str(), text.c_str());
    return (buttons & mbOK) ? TMsgResult::OK : TMsgResult::Cancel;
  };
  progress.onException = [](const std::string& text) {
    std::fprintf(stderr, "exception: %s\n", text.c_str());
  };
  SetOperationHost(&progress);
  TAcceptingDialogs dialogs;
  SetDialogHost(&dialogs);
  form.show();

  TScript script(form, progress, seed);
  QTimer::singleShot(0, &form, [&] {
    Report("begin 0 load");
    form.OpenAudioFile(file);
    TMDIChild* child = form.ActiveChild();
    if (!child || !child->Document().Ready()) {
      std::fprintf(stderr, "cannot open %s\n", argv[1]);
      std::exit(2);
    }
    Report("done 0 load " + DocumentDigest(child->Document()));
    for (int i = 1; i <= count; ++i) {
      std::string op = seed == 0 ? kSequence[static_cast<size_t>(i - 1) % kSequence.size()]
                                 : script.Pick();
      if (i == killIn) {
        if (std::find(kEffects.begin(), kEffects.end(), op) == kEffects.end()) op = "normalize";
      }
      // Ticks whenever the event loop turns; the first turn inside the progress window's loop
      // comes while the effect runs, before its result is taken into the document.
      QTimer killer;
      killer.setInterval(0);
      QObject::connect(&killer, &QTimer::timeout, [&script, i, op] {
        if (!script.Running()) return;
        Report("killing " + std::to_string(i) + " " + op);
        ::kill(::getpid(), SIGKILL);
      });
      if (i == killIn) killer.start();
      Report("begin " + std::to_string(i) + " " + op);
      const bool ran = script.Run(op, i);
      if (i == killIn) Report("missed " + std::to_string(i) + " " + op);
      if (!ran) {
        Report("skipped " + std::to_string(i) + " " + op);
        continue;
      }
      Report("done " + std::to_string(i) + " " + op + " " +
             DocumentDigest(form.ActiveChild()->Document()));
    }
    Report("idle");
  });
  const int status = QApplication::exec();
  SetDialogHost(nullptr);
  SetOperationHost(nullptr);
  return status;
}
