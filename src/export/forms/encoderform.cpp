#include "export/forms/encoderform.h"

#include <QHBoxLayout>
#include <QLayoutItem>
#include <algorithm>
#include <QVBoxLayout>

TEncoderForm::TEncoderForm(QWidget* parent, const QString& caption, const QString& groupCaption,
                           int width, int height, bool cancelFirst, const QString& okText)
    : TDialogForm(parent), designed_(width, height) {
  setWindowTitle(caption);
  Group = new QGroupBox(groupCaption, this);
  Group->setObjectName("GroupBox1");
  Rows = new QFormLayout(Group);
  Rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  Rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Rows->setVerticalSpacing(10);
  OkButton = new QPushButton(okText, this);
  OkButton->setObjectName("OkButton");
  OkButton->setDefault(true);
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("CancelButton");
  CancelButton->setAutoDefault(false);
  for (QPushButton* b : {OkButton, CancelButton}) b->setMinimumWidth(75);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancelFirst ? CancelButton : OkButton);
  buttons->addWidget(cancelFirst ? OkButton : CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(Group, 1);
  layout->addLayout(buttons);
}

QComboBox* TEncoderForm::AddList(const QString& label, const char* name,
                                 const std::vector<std::string>& items) {
  auto* list = new QComboBox(Group);
  list->setObjectName(name);
  list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  for (const std::string& item : items) list->addItem(QString::fromStdString(item));
  Rows->addRow(label, list);
  return list;
}

QSlider* TEncoderForm::NewTrackBar(const char* name, int low, int high) {
  auto* bar = new QSlider(Qt::Horizontal, Group);
  bar->setObjectName(name);
  bar->setRange(low, high);
  bar->setPageStep(1);
  bar->setTickInterval(1);
  bar->setTickPosition(QSlider::TicksBelow);
  // A thumb 20 pixels long at 96 dpi: Qt's logical pixels already follow the screen's scale.
  bar->setMinimumHeight(20);
  return bar;
}

TSliderValueEdit* TEncoderForm::AddTrackBarRow(const QString& label, QSlider* bar,
                                               const char* editName) {
  auto* edit = new TSliderValueEdit(bar, 1.0, 0, Group);
  edit->setObjectName(editName);
  edit->setFixedWidth(edit->minimumWidth());
  auto* row = new QHBoxLayout;
  row->addWidget(bar, 1);
  row->addWidget(edit);
  Rows->addRow(label, row);
  return edit;
}

void TEncoderForm::Fill(QComboBox* list, const std::vector<std::string>& items, int selected) {
  list->clear();
  for (const std::string& item : items) list->addItem(QString::fromStdString(item));
  if (selected >= 0 && selected < list->count()) list->setCurrentIndex(selected);
}

void TEncoderForm::AlignLabels() {
  // Rows on the notebook's pages sit in layouts of their own, and rows that a mode hides would
  // narrow the label column: one width for every label keeps the controls in one line whatever
  // is shown.
  std::vector<QWidget*> labels;
  for (QFormLayout* rows : Group->findChildren<QFormLayout*>())
    for (int row = 0; row < rows->rowCount(); ++row)
      if (QLayoutItem* item = rows->itemAt(row, QFormLayout::LabelRole))
        if (item->widget()) labels.push_back(item->widget());
  int width = 0;
  for (QWidget* label : labels) width = std::max(width, label->sizeHint().width());
  for (QWidget* label : labels) label->setMinimumWidth(width);
}

bool TEncoderForm::Run() {
  ensurePolished();
  AlignLabels();
  layout()->invalidate();
  // Wider than designed when a list's longest entry or a larger font needs it, so no choice is
  // shown cut off.
  const QSize size = designed_.expandedTo(sizeHint());
  setMinimumSize(size);
  resize(size);
  CentreOnOwner();
  return exec() == QDialog::Accepted;
}
