// The GUI's dialog host: shows the settings form that matches each request. Each form is made
// once, on its first use, and kept for the rest of the run, so its values carry over.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/host.h"
#include "ui/dialogform.h"

class TWaveView;

// Preview through a waveform view: its playback and its second play-status listener.
class TWaveViewPreview : public TPreviewTarget {
 public:
  explicit TWaveViewPreview(TWaveView& view) : view_(view) {}
  void Play() override;
  void Stop() override;
  bool Playing() const override;
  void Refresh() override;
  void SetPlayStatus2(std::function<void(bool playing)> listener) override;

 private:
  TWaveView& view_;
};

class TQtDialogHost : public TDialogHost {
 public:
  using TFormFactory = std::function<TDialogForm*(QWidget* owner)>;

  // `owner` is the main window the forms belong to and centre on (may be null in tests).
  explicit TQtDialogHost(QWidget* owner = nullptr);
  ~TQtDialogHost() override;
  TQtDialogHost(const TQtDialogHost&) = delete;
  TQtDialogHost& operator=(const TQtDialogHost&) = delete;

  // Shows the form registered under the request's DialogName. A request without a form is a
  // fault of the program: it is reported and answered as cancelled.
  bool ShowDialog(TDialogRequest& request) override;

  // Adds (or replaces) the form for a dialog name.
  void Register(const std::string& dialogName, TFormFactory factory);
  // The form for a dialog name, made on first use; nullptr when none is registered.
  TDialogForm* Form(const std::string& dialogName);

  // The active document window's view, which effect dialogs preview through; null when there
  // is none (Preview is then unavailable).
  std::function<TWaveView*()> activeView;
  // Another preview target in place of the view (when activeView gives none).
  std::function<TPreviewTarget*()> previewTarget;

 private:
  QWidget* owner_;
  std::map<std::string, TFormFactory> factories_;
  std::map<std::string, QPointer<TDialogForm>> forms_;
  // Forms without an owner window belong to the host.
  std::vector<std::unique_ptr<TDialogForm>> ownedForms_;
};

// Registers the forms of the dialogs this program has.
void RegisterStandardForms(TQtDialogHost& host);
