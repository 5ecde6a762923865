// The base of every effect settings dialog: a settings group on the left and a column of
// buttons on the right (Apply, Preview, Cancel, and where a dialog wants them Reset and
// Bypass). While an effect dialog is open with Preview, the document's view plays through the
// effect (the effect has installed its processing as the document's preview hook) and the
// button reads "Stop" for as long as playback runs.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSlider>
#include <functional>
#include <vector>

#include "ui/dialogform.h"

class QVBoxLayout;

class TEffectForm : public TDialogForm {
  Q_OBJECT

 public:
  explicit TEffectForm(QWidget* parent);

  // "Stop" while playing, "Preview" otherwise.
  void SetPreviewState(bool playing);

  QGroupBox* EffectGroup;
  QPushButton* OkButton;
  QPushButton* CancelButton;
  QPushButton* PreviewButton;
  QPushButton* resetButton = nullptr;  // made by AddResetButton
  QCheckBox* bypassBox = nullptr;      // made by AddBypassBox

 protected:
  // Shows the dialog modally with Preview bound to `preview` (when the button is visible and
  // there is a view), `onPreviewStart` run just before playback starts. Afterwards, whatever
  // the answer: the listener goes, playback stops and the button reads "Preview" again.
  // True when the dialog closed through Apply.
  bool ExecWithPreview(TPreviewTarget* preview, std::function<void()> onPreviewStart = nullptr);

  // A setting changed: a running preview renders what it has queued again, so the change is
  // heard at once. Changes that come together are rendered once.
  void PreviewChanged();
  // Just before a running preview renders its queue again.
  virtual void PreviewRewinding() {}

  // Apply closes the dialog only when this agrees (validation; shows its own message).
  virtual bool CanApply() { return true; }

  // Reset and Bypass below the buttons, for dialogs that have them.
  QPushButton* AddResetButton();
  QCheckBox* AddBypassBox();
  // A track bar whose Tag is `tag`: each position change calls `changed` (ParamChanged),
  // and Reset moves it to `ResetDefaults(tag)`.
  void BindTrackBar(QSlider* bar, int tag, std::function<void(int tag, int position)> changed);
  virtual int ResetDefaults(int tag) const { return 0; }
  // Every bound bar to its reset position; each change is reported as usual.
  void ResetClick();

  // The layout inside EffectGroup that derived dialogs fill.
  QVBoxLayout* GroupLayout() const { return groupLayout_; }
  // A framed panel ("Panel1") across the whole width above the settings group and the
  // buttons, holding `plot`, which grows with the dialog.
  class QFrame* SetPlotPanel(QWidget* plot, int minimumHeight);
  // The buttons in one row under the group instead of a column beside it: Preview and Bypass
  // on the left, Reset, Apply and Cancel on the right. Call before AddResetButton/AddBypassBox.
  void PutButtonsAlongBottom();
  // The designed client size: the dialog never gets smaller, only larger where the desktop
  // font needs room.
  void SetDesignedSize(int width, int height);
  void showEvent(QShowEvent* event) override;

 private:
  void OkButtonClick();
  void PreviewClick();

  void FitDesignedSize();

  QSize designed_;
  QVBoxLayout* outer_;
  QVBoxLayout* groupLayout_;
  QVBoxLayout* buttonColumn_;
  class QHBoxLayout* bottomRow_ = nullptr;
  struct TBoundBar {
    QSlider* bar;
    int tag;
  };
  std::vector<TBoundBar> bars_;
  TPreviewTarget* preview_ = nullptr;
  bool refreshQueued_ = false;
  std::function<void()> onPreviewStart_;
};
