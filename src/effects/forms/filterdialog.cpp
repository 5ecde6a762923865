/*
 * Builds the Biquad Filter dialog over the shared FilterSettings request: a TBiquadViz response
 * plot above a grid with the type combo and the frequency, Q and gain rows. Rebuild is the one
 * update path. Type changes, slider moves and ShowPositions all call it to enable the rows the
 * type uses and redraw the plot from the request.
 */
#include "effects/forms/filterdialog.h"

#include <QGridLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "effects/filterform.h"

Tfiltersettings::Tfiltersettings(QWidget* parent) : TSliderForm(parent, FilterSettings()) {
  EffectGroup->setTitle("  Settings  ");
  BiquadImage = new TBiquadViz(this);
  Panel1 = SetPlotPanel(BiquadImage, 150);

  typeLabel = new QLabel("Filter type", EffectGroup);
  typeBox = new QComboBox(EffectGroup);
  typeBox->setObjectName("typeBox");
  for (const std::string& name : TFilterRequest::TypeNames())
    typeBox->addItem(QString::fromStdString(name));
  // The type goes into the request first, because Rebuild reads it from there; PreviewChanged then
  // re-renders a running preview.
  connect(typeBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    FilterSettings().TypeChange(index);
    Rebuild();
    PreviewChanged();
  });

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(10);
  grid->setColumnStretch(1, 1);
  grid->addWidget(typeLabel, 0, 0);
  grid->addWidget(typeBox, 0, 1, 1, 2, Qt::AlignLeft);
  const char* names[] = {"fcBar", "qBar", "gainBar"};
  for (int i = 0; i < 3; ++i) {
    // Index i follows kFrequency, kQ, kGain, so rows_[i] holds that parameter's controls.
    const TRow row = MakeRow(i, Qt::Horizontal, names[i]);
    row.bar->setMinimumWidth(240);
    row.edit->setMaximumWidth(row.edit->minimumWidth());
    grid->addWidget(row.label, i + 1, 0);
    grid->addWidget(row.bar, i + 1, 1);
    grid->addWidget(row.edit, i + 1, 2);
  }
  fcLabel = rows_[0].label, qLabel = rows_[1].label, gainLabel = rows_[2].label;
  fcBar = rows_[0].bar, qBar = rows_[1].bar, gainBar = rows_[2].bar;
  fcEdit = rows_[0].edit, qEdit = rows_[1].edit, gainEdit = rows_[2].edit;
  fcEdit->setObjectName("fcEdit");
  qEdit->setObjectName("qEdit");
  gainEdit->setObjectName("gainEdit");
  fcBar->setPageStep(500);
  GroupLayout()->addLayout(grid);
  SetDesignedSize(508, 431);
  ShowPositions();
}

void Tfiltersettings::ShowPositions() {
  TSliderForm::ShowPositions();
  // Blocked so that showing the stored type does not call TypeChange or PreviewChanged; Rebuild
  // below updates the display.
  const QSignalBlocker quiet(typeBox);
  typeBox->setCurrentIndex(FilterSettings().typeBox);
  Rebuild();
}

void Tfiltersettings::PositionChanged(int) { Rebuild(); }

void Tfiltersettings::Rebuild() {
  const TFilterRequest& request = FilterSettings();
  const int type = request.typeBox;
  // Peak passes both tests, so it enables both the Q and gain rows.
  const bool q = TFilterRequest::UsesQ(type), gain = TFilterRequest::UsesGain(type);
  for (QWidget* w : {static_cast<QWidget*>(qBar), static_cast<QWidget*>(qLabel),
                     static_cast<QWidget*>(qEdit)})
    w->setEnabled(q);
  for (QWidget* w : {static_cast<QWidget*>(gainBar), static_cast<QWidget*>(gainLabel),
                     static_cast<QWidget*>(gainEdit)})
    w->setEnabled(gain);
  // Q is passed as its scaled Value (0.1..10.0), while frequency and gain pass their raw
  // positions.
  BiquadImage->Rebuild(type, request.SampleRate,
                       request.Position(TFilterRequest::kFrequency),
                       request.Value(TFilterRequest::kQ), request.Position(TFilterRequest::kGain));
}
