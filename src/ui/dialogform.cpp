/*
 * Gives every settings dialog fixed-size, modal window flags, centres a dialog over its owner's
 * main window, and shows the OK-only information box used for validation messages.
 */
#include "ui/dialogform.h"

TDialogForm::TDialogForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setModal(true);
}

// Does nothing when the owner is absent or hidden. adjustSize runs first so the frame size used
// for centring is the final one.
void TDialogForm::CentreOnOwner() {
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  if (!owner || !owner->isVisible()) return;
  adjustSize();
  const QRect outer = owner->frameGeometry();
  const QSize own = frameGeometry().size();
  move(outer.left() + (outer.width() - own.width()) / 2,
       outer.top() + (outer.height() - own.height()) / 2);
}

void TDialogForm::InformationBox(const std::string& text) {
  OperationHost().MessageBox("Information", text, TMsgIcon::Information, mbOK);
}
