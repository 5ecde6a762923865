/*
 * Builds the Trim Silence dialog: a threshold slider in hundredths of a dB with a linked value
 * edit, a masked keep-time field, and three trim-mode radios in a button group. CanApply converts
 * the keep time and validates a scratch request. Execute loads the request, runs the dialog, and
 * stores the widgets back whatever the outcome.
 */
#include "effects/forms/trimsilencedialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/editdialogs.h"

Ttrimsilencesettings::Ttrimsilencesettings(QWidget* parent) : TEffectForm(parent) {
  setObjectName("trimsilencesettings");
  setWindowTitle("Trim Silence");
  PreviewButton->hide();

  auto* thresholdLabel = new QLabel("Threshold (dB):", EffectGroup);
  PercentBar = new QSlider(Qt::Horizontal, EffectGroup);
  PercentBar->setObjectName("PercentBar");
  // Positions are hundredths of a dB: -9000..0 covers -90 to 0 dB, a single step is 0.1 dB, a page
  // 5 dB, and the start is -40 dB.
  PercentBar->setRange(-9000, 0);
  PercentBar->setSingleStep(10);
  PercentBar->setPageStep(500);
  PercentBar->setTickPosition(QSlider::TicksBelow);
  PercentBar->setTickInterval(1000);
  PercentBar->setValue(-4000);
  // ThresholdText formats the edit's text from the slider position; e.g. -4000 shows as -40.
  thresholdEdit = new TSliderValueEdit(PercentBar, 0.01, 2, EffectGroup, &ThresholdText);
  thresholdEdit->setObjectName("thresholdEdit");
  thresholdEdit->setFixedWidth(std::max(64, thresholdEdit->minimumWidth()));
  auto* keepLabel = new QLabel("Silence to keep(s) :", EffectGroup);
  keepEdit = new TTimeField(EffectGroup);
  keepEdit->setObjectName("keepEdit");
  keepEdit->SetText("000:00:00.100");

  trimgroup = new QGroupBox(" Trim ", EffectGroup);
  trimgroup->setObjectName("trimgroup");
  trimButtons = new QButtonGroup(this);
  auto* trimRow = new QHBoxLayout(trimgroup);
  const char* names[] = {"Leading silence", "Trailing silence", "Both"};
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(names[i], trimgroup);
    // The id is the radio's index, so checkedId gives 0 for leading, 1 for trailing and 2 for
    // both, which is the request's modeIndex.
    trimButtons->addButton(radio, i);
    trimRow->addWidget(radio);
  }
  SetTrimIndex(2);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->addWidget(thresholdLabel, 0, 0);
  grid->addWidget(PercentBar, 0, 1);
  grid->addWidget(thresholdEdit, 0, 2);
  grid->addWidget(keepLabel, 1, 0);
  grid->addWidget(keepEdit, 1, 1, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  GroupLayout()->addLayout(grid);
  GroupLayout()->addWidget(trimgroup);
  GroupLayout()->addStretch(1);
  SetDesignedSize(410, 195);
}

QString Ttrimsilencesettings::ThresholdText(int position) {
  // Four significant digits: -4025 gives -40.25, and -9000 gives -90.
  return QString::number(position / 100.0, 'g', 4);
}

void Ttrimsilencesettings::SetTrimIndex(int index) {
  // No mode at all can only come from outside; show it as no choice made.
  trimButtons->setExclusive(false);
  for (QAbstractButton* b : trimButtons->buttons()) b->setChecked(trimButtons->id(b) == index);
  trimButtons->setExclusive(true);
}

bool Ttrimsilencesettings::CanApply() {
  TTrimSilenceRequest check;
  check.keepText = keepEdit->Text();
  // This is -1 when no mode is checked; Validate receives it as it is.
  check.modeIndex = trimButtons->checkedId();
  // Only the keep time needs converting; the threshold comes straight from the slider.
  if (ConversionFails([&] { TimeFieldToMs(check.keepText); })) return false;
  const std::string problem = check.Validate();
  if (!problem.empty()) InformationBox(problem);
  return problem.empty();
}

bool Ttrimsilencesettings::Execute(TDialogRequest& request, TPreviewTarget* preview) {
  auto& settings = dynamic_cast<TTrimSilenceRequest&>(request);
  PercentBar->setValue(settings.percentBar);
  keepEdit->SetText(settings.keepText);
  SetTrimIndex(settings.modeIndex);
  const bool applied = ExecWithPreview(preview);
  settings.percentBar = PercentBar->value();
  settings.keepText = keepEdit->Text();
  // Stored whether or not the dialog was applied, so the dialog reopens with the last choices.
  settings.modeIndex = trimButtons->checkedId();
  return applied;
}
