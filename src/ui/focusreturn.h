// Gives the keyboard focus back after a dialog, message box or progress window closes. Window
// managers (and Qt with them) activate the main window again but not always the widget in it
// that had the focus, and then the view's keys and the window's shortcuts go nowhere until the
// person clicks the document.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class TFocusReturn : public QObject {
  Q_OBJECT

 public:
  // `documentFocus` names the active document's view (or null when no document is open).
  TFocusReturn(QWidget* mainWindow, std::function<QWidget*()> documentFocus);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Return();

  QWidget* main_;
  std::function<QWidget*()> documentFocus_;
  // A field of the main window that had the focus when a dialog opened (the selection fields):
  // it gets it back instead of the view.
  QPointer<QWidget> field_;
  bool pending_ = false;
};
