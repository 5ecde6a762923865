/*
 * Builds the Change Volume dialog, a percent slider with a value edit, and ties it to a
 * TAmplifyRequest while the dialog runs. Execute attaches the request only after loading its
 * stored value. From then on, each slider move reaches the request through PercentBarChange. The
 * final position is written back whether Apply or Cancel closed the dialog.
 */
#include "effects/forms/amplifydialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "effects/amplifyform.h"

Tamplifysettings::Tamplifysettings(QWidget* parent) : TEffectForm(parent) {
  setObjectName("amplifysettings");
  setWindowTitle("Change Volume");
  // The live gain serves a preview, but this dialog offers none.
  PreviewButton->hide();

  auto* label = new QLabel("Volume (%)", EffectGroup);
  PercentBar = new QSlider(Qt::Horizontal, EffectGroup);
  PercentBar->setObjectName("PercentBar");
  PercentBar->setRange(TAmplifyRequest::kMinPercent, TAmplifyRequest::kMaxPercent);
  PercentBar->setPageStep(10);
  PercentBar->setTickPosition(QSlider::TicksBelow);
  PercentBar->setTickInterval(20);
  PercentBar->setValue(100);
  percentEdit = new TSliderValueEdit(PercentBar, 1.0, 0, EffectGroup);
  percentEdit->setObjectName("percentEdit");
  // The edit is fixed at its minimum width, so the slider takes all spare width in the row.
  percentEdit->setFixedWidth(percentEdit->minimumWidth());
  connect(PercentBar, &QSlider::valueChanged, this, [this] { PercentBarChange(); });

  auto* bar = new QHBoxLayout;
  bar->addWidget(label);
  bar->addWidget(PercentBar, 1);
  bar->addWidget(percentEdit);
  GroupLayout()->addLayout(bar);
  GroupLayout()->addStretch(1);
  SetDesignedSize(410, 85);
}

void Tamplifysettings::PercentBarChange() {
  // request_ is null outside exec, so moves made while loading or after closing are not forwarded.
  if (request_) request_->PercentBarChange(PercentBar->value());
}

bool Tamplifysettings::Execute(TDialogRequest& request, TPreviewTarget* preview) {
  auto& settings = dynamic_cast<TAmplifyRequest&>(request);
  request_ = nullptr;  // showing the stored value is no change
  PercentBar->setValue(settings.percentBar);
  request_ = &settings;
  // The preview target is ignored here because ExecWithPreview binds none while the Preview button
  // is hidden.
  const bool applied = ExecWithPreview(preview);
  request_ = nullptr;
  settings.percentBar = PercentBar->value();
  return applied;
}
