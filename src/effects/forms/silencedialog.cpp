/*
 * TLengthForm lays out a grid of radio-and-field pairs, and each field is enabled only while its
 * radio is checked. The silence and split dialogs derive from it; split adds an equal-parts
 * option. Each CanApply copies the fields into a scratch request, runs the chosen field's
 * conversion through ConversionFails, then calls the request's Validate and shows any problem it
 * returns. Execute loads the request into the widgets, runs the dialog, and writes the widgets
 * back whether or not it was applied.
 */
#include "effects/forms/silencedialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QVBoxLayout>

#include "engine/editdialogs.h"

TLengthForm::TLengthForm(QWidget* parent, const char* name, const char* caption, const char* time,
                         const char* samples)
    : TEffectForm(parent) {
  setObjectName(name);
  setWindowTitle(caption);
  PreviewButton->hide();
  // Column 1, which holds the fields, takes the spare width.
  grid_ = new QGridLayout;
  grid_->setColumnStretch(1, 1);
  grid_->setHorizontalSpacing(8);
  GroupLayout()->addLayout(grid_);
  GroupLayout()->addStretch(1);
  timeRadioButton = new QRadioButton("Time (hours:min:sec.ms): ", EffectGroup);
  timeRadioButton->setObjectName("timeRadioButton");
  // Checked before AddOption runs, so the time field starts enabled and the samples field
  // disabled.
  timeRadioButton->setChecked(true);
  timeEdit = new TTimeField(EffectGroup);
  timeEdit->setObjectName("timeEdit");
  timeEdit->SetText(time);
  samplesRadioButton = new QRadioButton("Samples count:", EffectGroup);
  samplesRadioButton->setObjectName("samplesRadioButton");
  samplesEdit = new TDigitsField(EffectGroup);
  samplesEdit->setObjectName("samplesEdit");
  samplesEdit->SetText(samples);
  AddOption(timeRadioButton, timeEdit);
  AddOption(samplesRadioButton, samplesEdit);
}

void TLengthForm::AddOption(QRadioButton* radio, QLineEdit* field) {
  // Each call puts its option below the ones already added, so the rows follow call order: time,
  // samples, then parts.
  const int row = grid_->rowCount();
  grid_->addWidget(radio, row, 0);
  grid_->addWidget(field, row, 1);
  // This sets the starting state once; the connection then keeps the field in step, because
  // toggled fires on both the newly checked radio and the one it unchecks.
  field->setEnabled(radio->isChecked());
  connect(radio, &QRadioButton::toggled, field, &QWidget::setEnabled);
}

// ---- Insert silence

Tsilencesettings::Tsilencesettings(QWidget* parent)
    : TLengthForm(parent, "silencesettings", "Insert Silence", "000:00:01.000", "1000") {
  SetDesignedSize(396, 127);
}

bool Tsilencesettings::CanApply() {
  TInsertSilenceRequest check;
  check.timeMode = timeRadioButton->isChecked();
  check.timeText = timeEdit->Text();
  check.samplesText = samplesEdit->Text();
  // Only the text of the chosen mode is converted. A failure has already been reported by
  // ConversionFails, so returning false keeps the dialog open without a second message.
  if (ConversionFails([&] {
        if (check.timeMode)
          TimeFieldToMs(check.timeText);
        else
          NumberField(check.samplesText);
      }))
    return false;
  // An empty string from Validate means the values are acceptable; any other text is shown and
  // applying is refused.
  const std::string problem = check.Validate();
  if (!problem.empty()) InformationBox(problem);
  return problem.empty();
}

bool Tsilencesettings::Execute(TDialogRequest& request, TPreviewTarget* preview) {
  auto& settings = dynamic_cast<TInsertSilenceRequest&>(request);
  (settings.timeMode ? timeRadioButton : samplesRadioButton)->setChecked(true);
  timeEdit->SetText(settings.timeText);
  samplesEdit->SetText(settings.samplesText);
  const bool applied = ExecWithPreview(preview);
  settings.timeMode = timeRadioButton->isChecked();
  settings.timeText = timeEdit->Text();
  settings.samplesText = samplesEdit->Text();
  return applied;
}

// ---- Split

Tsplitsettings::Tsplitsettings(QWidget* parent)
    : TLengthForm(parent, "splitsettings", "Split file", "000:01:00.000", "100000") {
  partsRadioButton = new QRadioButton("Equal parts:", EffectGroup);
  partsRadioButton->setObjectName("partsRadioButton");
  numparts = new TDigitsField(EffectGroup);
  numparts->setObjectName("numparts");
  numparts->SetText("2");
  AddOption(partsRadioButton, numparts);
  SetDesignedSize(396, 169);
}

bool Tsplitsettings::CanApply() {
  TSplitRequest check;
  // Parts is the mode when neither the time nor the samples radio is checked.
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
  // Checking the radio also enables its field and disables the others through the toggled
  // connections.
  radio->setChecked(true);
  timeEdit->SetText(settings.timeText);
  samplesEdit->SetText(settings.samplesText);
  numparts->SetText(settings.partsText);
  const bool applied = ExecWithPreview(preview);
  // Stored back whatever the outcome, so the dialog reopens with the last choices.
  settings.mode = timeRadioButton->isChecked()      ? TSplitRequest::smTime
                  : samplesRadioButton->isChecked() ? TSplitRequest::smSamples
                                                    : TSplitRequest::smParts;
  settings.timeText = timeEdit->Text();
  settings.samplesText = samplesEdit->Text();
  settings.partsText = numparts->Text();
  return applied;
}
