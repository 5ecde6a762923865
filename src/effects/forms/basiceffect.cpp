/*
 * Builds the common frame of effect dialogs and runs them modally with preview. The constructor
 * places the settings group beside a button column. Helpers can move the buttons to a bottom row,
 * add Reset and Bypass, insert a plot panel above, and bind sliders for Reset. ExecWithPreview
 * binds a preview target only for the length of exec, turning its play status into the button
 * text. PreviewChanged merges bursts of changes into one refresh. FitDesignedSize keeps the window
 * at least its designed size and its layout's minimum.
 */
#include "effects/forms/basiceffect.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

TEffectForm::TEffectForm(QWidget* parent) : TDialogForm(parent) {
  setWindowTitle("Options");
  EffectGroup = new QGroupBox("  Settings    ", this);
  EffectGroup->setObjectName("EffectGroup");
  groupLayout_ = new QVBoxLayout(EffectGroup);

  OkButton = new QPushButton("Apply", this);
  OkButton->setObjectName("OkButton");
  // Apply is the default, so Enter applies. The other buttons turn off autoDefault, so focusing
  // them does not take Enter away.
  OkButton->setDefault(true);
  PreviewButton = new QPushButton("Preview", this);
  PreviewButton->setObjectName("PreviewButton");
  PreviewButton->setAutoDefault(false);
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("CancelButton");
  CancelButton->setAutoDefault(false);
  for (QPushButton* b : {OkButton, PreviewButton, CancelButton}) b->setMinimumWidth(75);
  connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(PreviewButton, &QPushButton::clicked, this, [this] { PreviewClick(); });

  buttonColumn_ = new QVBoxLayout;
  buttonColumn_->setSpacing(6);
  buttonColumn_->addWidget(OkButton);
  buttonColumn_->addWidget(PreviewButton);
  buttonColumn_->addWidget(CancelButton);
  buttonColumn_->addStretch(1);

  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(8, 6, 8, 8);
  outer_->setSpacing(8);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  row->addWidget(EffectGroup, 1);
  row->addLayout(buttonColumn_);
  outer_->addLayout(row, 0);
  SetDesignedSize(359, 122);
  OkButton->setFocus();
}

void TEffectForm::SetDesignedSize(int width, int height) {
  designed_ = QSize(width, height);
  FitDesignedSize();
}

void TEffectForm::FitDesignedSize() {
  // Sizes are known only once the widgets have their style and font.
  ensurePolished();
  layout()->invalidate();
  // The larger of each side wins: designed 359x122 with a layout minimum of 400x100 gives 400x122.
  const QSize size = designed_.expandedTo(layout()->totalMinimumSize());
  setMinimumSize(size);
  // The window only grows, and a side the user made larger is kept.
  if (width() < size.width() || height() < size.height()) resize(size.expandedTo(this->size()));
}

void TEffectForm::showEvent(QShowEvent* event) {
  FitDesignedSize();
  TDialogForm::showEvent(event);
  // Some sizes settle only once the window is on the screen (the group boxes' contents): fit
  // again then, so no text is cut off.
  QTimer::singleShot(0, this, [this] { FitDesignedSize(); });
}

void TEffectForm::SetPreviewState(bool playing) {
  PreviewButton->setText(playing ? "Stop" : "Preview");
}

void TEffectForm::PreviewChanged() {
  // refreshQueued_ allows one pending timer, so several changes in the same event-loop pass cause
  // one refresh.
  if (!preview_ || refreshQueued_) return;
  refreshQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    refreshQueued_ = false;
    // These are checked again when the timer fires, because the dialog may have closed or playback
    // stopped in between.
    if (!preview_ || !preview_->Playing()) return;
    PreviewRewinding();
    preview_->Refresh();
  });
}

void TEffectForm::OkButtonClick() {
  if (CanApply()) accept();
}

void TEffectForm::PreviewClick() {
  if (!preview_) return;
  // The button text stands for the play state, since SetPreviewState sets it from the target's
  // status.
  if (PreviewButton->text() == "Preview") {
    if (onPreviewStart_) onPreviewStart_();
    preview_->Play();
  } else {
    preview_->Stop();
  }
}

bool TEffectForm::ExecWithPreview(TPreviewTarget* preview, std::function<void()> onPreviewStart) {
  // A hidden Preview button means the dialog offers no preview, so the target is dropped.
  const bool previewing = preview && !PreviewButton->isHidden();
  preview_ = previewing ? preview : nullptr;
  onPreviewStart_ = std::move(onPreviewStart);
  // Preview is disabled only when it is visible and has no target.
  PreviewButton->setEnabled(preview_ != nullptr || PreviewButton->isHidden());
  SetPreviewState(false);
  if (preview_) preview_->SetPlayStatus2([this](bool playing) { SetPreviewState(playing); });
  CentreOnOwner();
  OkButton->setFocus();
  const bool applied = exec() == QDialog::Accepted;
  // For Apply and Cancel alike, the listener is removed and playback stopped. SetPreviewState then
  // resets the text directly, since no listener is left.
  if (preview_) {
    preview_->SetPlayStatus2(nullptr);
    preview_->Stop();
  }
  SetPreviewState(false);
  preview_ = nullptr;
  onPreviewStart_ = nullptr;
  return applied;
}

QFrame* TEffectForm::SetPlotPanel(QWidget* plot, int minimumHeight) {
  auto* panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(1, 1, 1, 1);
  plot->setParent(panel);
  plot->setMinimumHeight(minimumHeight);
  layout->addWidget(plot);
  // Index 0 puts the panel above the group-and-buttons row, and stretch 1 gives it the extra
  // height.
  outer_->insertWidget(0, panel, 1);
  return panel;
}

void TEffectForm::PutButtonsAlongBottom() {
  if (bottomRow_) return;
  // The buttons leave the column's layout but keep the dialog as parent, and are then re-added to
  // the row.
  for (QWidget* w : {static_cast<QWidget*>(OkButton), static_cast<QWidget*>(PreviewButton),
                     static_cast<QWidget*>(CancelButton)})
    buttonColumn_->removeWidget(w);
  bottomRow_ = new QHBoxLayout;
  bottomRow_->setSpacing(8);
  bottomRow_->addWidget(PreviewButton);
  bottomRow_->addStretch(1);
  bottomRow_->addWidget(OkButton);
  bottomRow_->addWidget(CancelButton);
  outer_->addLayout(bottomRow_);
}

QPushButton* TEffectForm::AddResetButton() {
  if (!resetButton) {
    resetButton = new QPushButton("Reset", this);
    resetButton->setObjectName("resetButton");
    resetButton->setAutoDefault(false);
    resetButton->setMinimumWidth(75);
    // Reset goes just left of Apply in the row. In the column it goes at index 3, after the three
    // buttons and before the stretch.
    if (bottomRow_)
      bottomRow_->insertWidget(bottomRow_->indexOf(OkButton), resetButton);
    else
      buttonColumn_->insertWidget(3, resetButton);
    connect(resetButton, &QPushButton::clicked, this, [this] { ResetClick(); });
  }
  return resetButton;
}

QCheckBox* TEffectForm::AddBypassBox() {
  if (!bypassBox) {
    bypassBox = new QCheckBox("Bypass", this);
    bypassBox->setObjectName("bypassBox");
    if (bottomRow_)
      bottomRow_->insertWidget(1, bypassBox);
    else
      buttonColumn_->insertWidget(resetButton ? 4 : 3, bypassBox);
  }
  return bypassBox;
}

void TEffectForm::BindTrackBar(QSlider* bar, int tag,
                               std::function<void(int tag, int position)> changed) {
  bar->setProperty("Tag", tag);
  bars_.push_back({bar, tag});
  connect(bar, &QSlider::valueChanged, this,
          [tag, changed = std::move(changed)](int position) { changed(tag, position); });
}

void TEffectForm::ResetClick() {
  // setValue emits valueChanged, so each moved bar reports through its bound handler. A bar
  // already at its default emits nothing.
  for (const TBoundBar& b : bars_) b.bar->setValue(ResetDefaults(b.tag));
}
