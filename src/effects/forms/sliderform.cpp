#include "effects/forms/sliderform.h"

#include <QGridLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

TSliderForm::TSliderForm(QWidget* parent, TSliderRequest& request)
    : TEffectForm(parent), request_(request) {
  setObjectName(QString::fromStdString(request.DialogName()));
  setWindowTitle(QString::fromStdString(request.caption));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setColumnStretch(1, 1);
  for (int i = 0; i < request.Count(); ++i) {
    const TSliderDef& def = request.Sliders()[i];
    TRow row;
    row.label = new QLabel(def.label, EffectGroup);
    row.bar = new QSlider(Qt::Horizontal, EffectGroup);
    row.bar->setRange(def.min, request.Maximum(i));
    row.bar->setPageStep(std::max(1, (def.max - def.min) / 20));
    row.bar->setMinimumWidth(200);
    row.edit = new QLineEdit(EffectGroup);
    row.edit->setReadOnly(true);
    row.edit->setAlignment(Qt::AlignRight);
    row.edit->setFixedWidth(64);
    grid->addWidget(row.label, i, 0);
    grid->addWidget(row.bar, i, 1);
    grid->addWidget(row.edit, i, 2);
    QLineEdit* edit = row.edit;
    BindTrackBar(row.bar, def.tag, [this, i, edit](int, int position) {
      request_.SetPosition(i, position);
      edit->setText(QString::fromStdString(request_.ValueText(i)));
    });
    rows_.push_back(row);
  }
  GroupLayout()->addLayout(grid);
  GroupLayout()->addStretch(1);
  AddResetButton();
  if (request.hasBypass) {
    AddBypassBox();
    connect(bypassBox, &QCheckBox::clicked, this,
            [this](bool ticked) { request_.BypassClick(ticked); });
  }
  ShowPositions();
}

int TSliderForm::ResetDefaults(int tag) const {
  for (const TSliderDef& def : request_.Sliders())
    if (def.tag == tag) return def.reset;
  return 0;
}

void TSliderForm::ShowPositions() {
  for (int i = 0; i < request_.Count(); ++i) {
    const QSignalBlocker quiet(rows_[i].bar);
    rows_[i].bar->setMaximum(request_.Maximum(i));
    rows_[i].bar->setValue(request_.Position(i));
    rows_[i].edit->setText(QString::fromStdString(request_.ValueText(i)));
  }
  if (bypassBox) bypassBox->setChecked(request_.bypass);
}

bool TSliderForm::Execute(TDialogRequest&, TPreviewTarget* preview) {
  ShowPositions();
  return ExecWithPreview(preview, [this] { request_.PreviewStarting(); });
}
