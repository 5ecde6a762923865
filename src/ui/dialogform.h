// The base of every settings dialog the Qt dialog host shows, and what an effect dialog's
// Preview button plays through.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "base/host.h"

// What Preview needs of the document's view: start and stop its playback, and hear when
// playback starts (true) and stops (false), also when it reaches the end by itself.
class TPreviewTarget {
 public:
  virtual ~TPreviewTarget() = default;
  virtual void Play() = 0;
  virtual void Stop() = 0;
  virtual bool Playing() const = 0;
  // The settings changed while playing: what is queued is rendered again with them.
  virtual void Refresh() {}
  // The view's second play-status listener (the one an effect dialog holds while it is open);
  // nullptr removes it.
  virtual void SetPlayStatus2(std::function<void(bool playing)> listener) = 0;
};

// One settings dialog: shows a request's values, lets the person change them and writes them
// back. Forms live for the whole run, so what was last shown carries over.
class TDialogForm : public QDialog {
  Q_OBJECT

 public:
  explicit TDialogForm(QWidget* parent);

  // Shows the dialog modally for `request` (of the type this form is made for); true when it
  // closed through its confirming button. `preview` is the active document's view, or null.
  virtual bool Execute(TDialogRequest& request, TPreviewTarget* preview) = 0;

  // Puts the window in the middle of the main window it belongs to.
  void CentreOnOwner();

 protected:
  // An information box with an OK button (the validation messages).
  static void InformationBox(const std::string& text);
};
