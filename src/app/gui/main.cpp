// corvalent: the window program. The main window comes first (it loads the settings), then the
// dialogs, each once for the whole run, then the event loop until the main window closes.
#include <QApplication>
#include <QIcon>

#include "ui/main.h"
#include "ui/progresswindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Corvalent");
  QApplication::setOrganizationName("Brindlecap");
  QApplication::setApplicationVersion(CORVALENT_VERSION);
  QApplication::setDesktopFileName("corvalent");

  TEditorForm form;
  QApplication::setWindowIcon(QIcon(":/icons/corvalent.svg"));
  TProgressForm progress(&form);
  SetOperationHost(&progress);

  form.SetStartupFiles(QApplication::arguments().mid(1));
  form.show();
  const int status = QApplication::exec();
  SetOperationHost(nullptr);
  return status;
}
