#include "effects/forms/silencedialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QVBoxLayout>

#include "engine/editdialogs.h"

namespace {

// A row of the option grid: the radio button and its field; the field is usable only while its
// option is chosen.
void AddOption(QGridLayout* grid, int row, QRadioButton* radio, QLineEdit* field) {
  grid->addWidget(radio, row, 0);
  grid->addWidget(field, row, 1);
  field->setEnabled(radio->isChecked());
  QObject::connect(radio, &QRadioButton::toggled, field, &QWidget::setEnabled);
}

QGridLayout* OptionGrid(QVBoxLayout* group) {
  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  grid->setHorizontalSpacing(8);
  group->addLayout(grid);
  group->addStretch(1);
  return grid;
}

}  // namespace

// ---- Insert silence

Tsilencesettings::Tsilencesettings(QWidget* parent) : TEffectForm(parent) {
  setObjectName("silencesettings");
  setWindowTitle("Insert Silence");
  PreviewButton->hide();
  timeRadioButton = new QRadioButton("Time (hours:min:sec.ms): ", EffectGroup);
  timeRadioButton->setObjectName("timeRadioButton");
  timeEdit = new TTimeField(EffectGroup);
  timeEdit->setObjectName("timeEdit");
  samplesRadioButton = new QRadioButton("Samples count:", EffectGroup);
  samplesRadioButton->setObjectName("samplesRadioButton");
  samplesEdit = new TDigitsField(EffectGroup);
  samplesEdit->setObjectName("samplesEdit");
  timeRadioButton->setChecked(true);
  timeEdit->SetText("000:00:01.000");
  samplesEdit->SetText("1000");
  QGridLayout* grid = OptionGrid(GroupLayout());
  AddOption(grid, 0, timeRadioButton, timeEdit);
  AddOption(grid, 1, samplesRadioButton, samplesEdit);
  SetDesignedSize(396, 127);
}

bool Tsilencesettings::CanApply() {
  TInsertSilenceRequest check;
  check.timeMode = timeRadioButton->isChecked();
  check.timeText = timeEdit->Text();
  check.samplesText = samplesEdit->Text();
  if (ConversionFails([&] {
        if (check.timeMode)
          TimeFieldToMs(check.timeText);
        else
          NumberField(check.samplesText);
      }))
    return false;
  const std::string problem = check.Validate();
  if (!problem.empty()) InformationBox(problem);
  return problem.empty();
}

bool Tsilencesettings::Execute(TDialogRequest& request, TPreviewTarget* preview) {
  auto& settings = dynamic_cast<TInsertSilenceRequest&>(request);
  (settings.timeMode ? timeRadioButton : samplesRadioButton)->setChecked(true);
  timeEdit->SetText(settings.timeText);
  samplesEdit->SetText(settings.samplesText);
  (settings.timeMode ? static_cast<QWidget*>(timeEdit) : samplesEdit)->setFocus();
  const bool applied = ExecWithPreview(preview);
  settings.timeMode = timeRadioButton->isChecked();
  settings.timeText = timeEdit->Text();
  settings.samplesText = samplesEdit->Text();
  return applied;
}

// ---- Split

Tsplitsettings::Tsplitsettings(QWidget* parent) : TEffectForm(parent) {
  setObjectName("splitsettings");
  setWindowTitle("Split file");
  PreviewButton->hide();
  timeRadioButton = new QRadioButton("Time (hours:min:sec.ms): ", EffectGroup);
  timeRadioButton->setObjectName("timeRadioButton");
  timeEdit = new TTimeField(EffectGroup);
  timeEdit->setObjectName("timeEdit");
  samplesRadioButton = new QRadioButton("Samples count:", EffectGroup);
  samplesRadioButton->setObjectName("samplesRadioButton");
  samplesEdit = new TDigitsField(EffectGroup);
  samplesEdit->setObjectName("samplesEdit");
  partsRadioButton = new QRadioButton("Equal parts:", EffectGroup);
  partsRadioButton->setObjectName("partsRadioButton");
  numparts = new TDigitsField(EffectGroup);
  numparts->setObjectName("numparts");
  timeRadioButton->setChecked(true);
  timeEdit->SetText("000:01:00.000");
  samplesEdit->SetText("100000");
  numparts->SetText("2");
  QGridLayout* grid = OptionGrid(GroupLayout());
  AddOption(grid, 0, timeRadioButton, timeEdit);
  AddOption(grid, 1, samplesRadioButton, samplesEdit);
  AddOption(grid, 2, partsRadioButton, numparts);
  SetDesignedSize(396, 169);
}

bool Tsplitsettings::CanApply() {
  TSplitRequest check;
  check.mode = timeRadioButton->isChecked()      ? TSplitRequest::smTime
               : samplesRadioButton->isChecked() ? TSplitRequest::smSamples
                                                 : TSplitRequest::smParts;
  check.timeText = timeEdit->Text();
  check.samplesText = samplesEdit->Text();
  check.partsText = numparts->Text();
  if (ConversionFails([&] {
        if (check.mode == TSplitRequest::smTime)
          TimeFieldToMs(check.timeText);
        else if (check.mode == TSplitRequest::smSamples)
          NumberField(check.samplesText);
        else
          NumberField(check.partsText);
      }))
    return false;
  const std::string problem = check.Validate();
  if (!problem.empty()) InformationBox(problem);
  return problem.empty();
}

bool Tsplitsettings::Execute(TDialogRequest& request, TPreviewTarget* preview) {
  auto& settings = dynamic_cast<TSplitRequest&>(request);
  QRadioButton* radio = settings.mode == TSplitRequest::smTime      ? timeRadioButton
                        : settings.mode == TSplitRequest::smSamples ? samplesRadioButton
                                                                    : partsRadioButton;
  radio->setChecked(true);
  timeEdit->SetText(settings.timeText);
  samplesEdit->SetText(settings.samplesText);
  numparts->SetText(settings.partsText);
  const bool applied = ExecWithPreview(preview);
  settings.mode = timeRadioButton->isChecked()      ? TSplitRequest::smTime
                  : samplesRadioButton->isChecked() ? TSplitRequest::smSamples
                                                    : TSplitRequest::smParts;
  settings.timeText = timeEdit->Text();
  settings.samplesText = samplesEdit->Text();
  settings.partsText = numparts->Text();
  return applied;
}
