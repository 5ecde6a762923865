// corvalent: the window program. The main window comes first (it loads the settings), then the
// dialogs, each once for the whole run, then the event loop until the main window closes.
#include <QApplication>
#include <QIcon>

#include "base/instance.h"
#include "ui/childwin.h"
#include "ui/main.h"
#include "ui/progresswindow.h"
#include "ui/qtdialoghost.h"

int main(int argc, char** argv) {
  // Removes what instances that died left in the temporary folders, and marks ours as in use
  // (the folder of the settings, too, once the main window has loaded them).
  TInstanceClaim instance;
  QApplication app(argc, argv);
  QApplication::setApplicationName("Corvalent");
  QApplication::setOrganizationName("Brindlecap");
  QApplication::setApplicationVersion(CORVALENT_VERSION);
  QApplication::setDesktopFileName("corvalent");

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
  const int status = QApplication::exec();
  SetDialogHost(nullptr);
  SetOperationHost(nullptr);
  return status;
}
