/*
 * Lays out the equalizer dialog over the shared EQSettings request. A grid holds a dB scale in
 * column 0, then one vertical bar per band with the band's name below it, and the buttons run
 * along the bottom. MakeRow creates each band's bar, label and edit. ShowPositions at the end
 * loads the stored positions into the bars.
 */
#include "effects/forms/eqdialog.h"

#include <QGridLayout>

#include "effects/eqform.h"

Teqsettings::Teqsettings(QWidget* parent) : TSliderForm(parent, EQSettings()) {
  EffectGroup->setTitle("  Settings  ");
  PutButtonsAlongBottom();
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  auto scaleLabel = [this](const char* text, Qt::Alignment align) {
    auto* label = new QLabel(text, EffectGroup);
    label->setAlignment(Qt::AlignRight | align);
    return label;
  };
  // The three scale labels share cell (0,0), aligned top, centre and bottom, so they line up with
  // the bars' ends and middle.
  grid->addWidget(scaleLabel("+12", Qt::AlignTop), 0, 0);
  grid->addWidget(scaleLabel("0dB", Qt::AlignVCenter), 0, 0);
  grid->addWidget(scaleLabel("-12", Qt::AlignBottom), 0, 0);
  grid->setColumnMinimumWidth(0, 30);
  for (int k = 0; k < TEQRequest::kBands; ++k) {
    const std::string name = "b" + std::to_string(k + 1) + "Bar";
    const TRow row = MakeRow(k, Qt::Vertical, name.c_str());
    // Position -120 (+12 dB) at the top, as the labels say.
    row.bar->setInvertedAppearance(true);
    row.bar->setInvertedControls(true);
    row.bar->setTickPosition(QSlider::TicksBothSides);
    row.bar->setTickInterval(120);
    row.bar->setPageStep(10);
    row.bar->setMinimumHeight(200);
    row.edit->hide();  // the bar's place is its value; the band's name goes below it
    row.label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    grid->addWidget(row.bar, 0, k + 1, Qt::AlignHCenter);
    grid->addWidget(row.label, 1, k + 1, Qt::AlignHCenter);
    // The minimum width of 22 per column keeps the band names from crowding.
    grid->setColumnMinimumWidth(k + 1, 22);
  }
  GroupLayout()->addLayout(grid, 1);
  // Bypass and Reset come after PutButtonsAlongBottom, as that call must precede them.
  AddBypassAndReset();
  SetDesignedSize(934, 314);
  ShowPositions();
}
