#include "ui/focusreturn.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>

TFocusReturn::TFocusReturn(QWidget* mainWindow, std::function<QWidget*()> documentFocus)
    : QObject(mainWindow), main_(mainWindow), documentFocus_(std::move(documentFocus)) {
  qApp->installEventFilter(this);
}

bool TFocusReturn::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType())
    return false;
  auto* dialog = qobject_cast<QDialog*>(watched);
  if (!dialog || !dialog->isWindow()) return false;
  if (type == QEvent::Show) {
    // Only a field typed into keeps the focus; anything else of the main window gives it to
    // the document.
    // (The main window's own focus child: it is kept while another window is active.)
    QWidget* focus = main_->focusWidget();
    field_ = qobject_cast<QLineEdit*>(focus) ? focus : nullptr;
    return false;
  }
  // Several windows may close in a row (a settings dialog, then the progress of the save):
  // the focus moves once the last of them is gone.
  if (!pending_) {
    pending_ = true;
    QTimer::singleShot(0, this, &TFocusReturn::Return);
  }
  return false;
}

void TFocusReturn::Return() {
  pending_ = false;
  if (QApplication::activeModalWidget() || !main_->isVisible()) return;
  // Another window of the program the person is working in (an analysis window) keeps it.
  // (The window just closed may still count as active until the desktop says otherwise.)
  QWidget* active = QApplication::activeWindow();
  if (active && !active->isVisible()) active = nullptr;
  if (active && active != main_) return;
  QWidget* target = field_ && field_->isVisible() && field_->isEnabled() ? field_.data() : nullptr;
  if (!target) target = documentFocus_ ? documentFocus_() : nullptr;
  if (!target || !target->isVisible()) return;
  if (!active) main_->activateWindow();
  target->setFocus(Qt::ActiveWindowFocusReason);
}
