/*
 * Builds the Normalization dialog: a percent slider with a linked value edit and two option check
 * boxes. Execute loads a TNormalizeRequest into the widgets, runs the dialog, and stores the
 * widgets' state back into the request.
 */
#include "effects/forms/normalizedialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "effects/normalizeform.h"

Tnormalizesettings::Tnormalizesettings(QWidget* parent) : TEffectForm(parent) {
  setObjectName("normalizesettings");
  setWindowTitle("Normalization");
  PreviewButton->hide();

  auto* label = new QLabel("Volume (%)", EffectGroup);
  PercentBar = new QSlider(Qt::Horizontal, EffectGroup);
  PercentBar->setObjectName("PercentBar");
  PercentBar->setRange(TNormalizeRequest::kMinPercent, TNormalizeRequest::kMaxPercent);
  PercentBar->setPageStep(10);
  PercentBar->setTickPosition(QSlider::TicksBelow);
  PercentBar->setTickInterval(10);
  // The edit shows the slider's value at scale 1.0 with no decimals. Fixing its width at its
  // minimum leaves the row's spare room to the slider, which has stretch 1.
  percentEdit = new TSliderValueEdit(PercentBar, 1.0, 0, EffectGroup);
  percentEdit->setObjectName("percentEdit");
  percentEdit->setFixedWidth(percentEdit->minimumWidth());
  dcoffset = new QCheckBox("Remove DC offset", EffectGroup);
  dcoffset->setObjectName("dcoffset");
  individual = new QCheckBox("Normalize channels independently", EffectGroup);
  individual->setObjectName("individual");

  auto* bar = new QHBoxLayout;
  bar->addWidget(PercentBar, 1);
  bar->addWidget(percentEdit);
  GroupLayout()->addWidget(label);
  GroupLayout()->addLayout(bar);
  GroupLayout()->addWidget(dcoffset);
  GroupLayout()->addWidget(individual);
  GroupLayout()->addStretch(1);
  // Starting position until Execute loads the request's value.
  PercentBar->setValue(95);
  SetDesignedSize(410, 144);
}

bool Tnormalizesettings::Execute(TDialogRequest& request, TPreviewTarget* preview) {
  auto& settings = dynamic_cast<TNormalizeRequest&>(request);
  // QSlider::setValue clamps to kMinPercent..kMaxPercent, so an out-of-range stored value comes
  // back clamped after the dialog.
  PercentBar->setValue(settings.percentBar);
  dcoffset->setChecked(settings.dcoffset);
  individual->setChecked(settings.individual);
  const bool applied = ExecWithPreview(preview);
  // The dialog keeps what was last set, Apply or not.
  settings.percentBar = PercentBar->value();
  settings.dcoffset = dcoffset->isChecked();
  settings.individual = individual->isChecked();
  return applied;
}
