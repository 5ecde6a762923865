/*
 * TSliderForm turns a TSliderRequest's slider table into rows of label, track bar and value edit;
 * each derived constructor picks a table or single-bar layout and names the bars. Every bar
 * movement goes through BindTrackBar into request_.SetPosition, then PositionChanged and
 * PreviewChanged, so the request always holds the live positions. ShowPositions pushes the request
 * back into the widgets with signals blocked. Execute calls it before each run, so the dialog
 * shows the request's current state.
 */
#include "effects/forms/sliderform.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "effects/compressorform.h"
#include "effects/declickerform.h"
#include "effects/limiterform.h"
#include "effects/loudnessform.h"
#include "effects/ngateform.h"
#include "effects/smoothform.h"

TSliderForm::TSliderForm(QWidget* parent, TSliderRequest& request)
    : TEffectForm(parent), request_(request) {
  setObjectName(QString::fromStdString(request.DialogName()));
  setWindowTitle(QString::fromStdString(request.caption));
}

TSliderForm::TRow TSliderForm::MakeRow(int index, Qt::Orientation orientation,
                                       const char* barName) {
  const TSliderDef& def = request_.Sliders()[index];
  TRow row;
  row.label = new QLabel(def.label, EffectGroup);
  row.bar = new QSlider(orientation, EffectGroup);
  row.bar->setObjectName(barName);
  // The upper end comes from request_.Maximum, which ShowPositions applies again on each showing.
  row.bar->setRange(def.min, request_.Maximum(index));
  // The page step is a twentieth of the table's range, at least 1; e.g. 0..100 gives 5, and 0..10
  // gives 1 because 10/20 is 0.
  row.bar->setPageStep(std::max(1, (def.max - def.min) / 20));
  // A scale smaller than 1 in magnitude shows values with one decimal; otherwise they are shown as
  // whole numbers.
  const int decimals = std::fabs(def.scale) < 1.0 ? 1 : 0;
  row.edit = new TSliderValueEdit(row.bar, def.scale, decimals, EffectGroup);
  row.edit->setObjectName(QString("Edit%1").arg(index + 1));
  // index is captured by value, so each bar updates only its own slider. The request is updated
  // before PositionChanged, so derived dialogs can read the new position from it.
  BindTrackBar(row.bar, def.tag, [this, index](int, int position) {
    request_.SetPosition(index, position);
    PositionChanged(index);
    PreviewChanged();
  });
  // rows_ holds the rows in slider order, which ShowPositions relies on to pair row i with slider
  // i.
  rows_.push_back(row);
  return row;
}

void TSliderForm::LayOutTable(const std::vector<const char*>& barNames, int width, int height) {
  EffectGroup->setTitle("  Settings  ");
  PutButtonsAlongBottom();
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(14);
  grid->setColumnStretch(2, 1);
  // barNames is indexed per slider and needs at least Count() entries.
  for (int i = 0; i < request_.Count(); ++i) {
    const TRow row = MakeRow(i, Qt::Horizontal, barNames[i]);
    row.bar->setTickPosition(QSlider::TicksBelow);
    row.bar->setTickInterval(std::max(1, (request_.Sliders()[i].max - request_.Sliders()[i].min) / 20));
    row.bar->setMinimumWidth(300);
    row.edit->setMaximumWidth(row.edit->minimumWidth());
    grid->addWidget(row.label, i, 0);
    grid->addWidget(row.edit, i, 1);
    grid->addWidget(row.bar, i, 2);
    grid->setRowStretch(i, 1);  // the rows share the designed height
  }
  GroupLayout()->addLayout(grid, 1);
  AddBypassAndReset();
  SetDesignedSize(width, height);
  // Runs after the rows exist, so the bars start at the request's positions.
  ShowPositions();
}

void TSliderForm::LayOutSingle(const char* barName, const char* editName, bool editFirst,
                               int width, int height) {
  PreviewButton->hide();
  // Lays out only slider 0 of the request.
  const TRow row = MakeRow(0, Qt::Horizontal, barName);
  // Replaces the "Edit1" name that MakeRow gave the edit.
  row.edit->setObjectName(editName);
  row.edit->setMaximumWidth(row.edit->minimumWidth());
  row.bar->setMinimumWidth(160);
  auto* line = new QHBoxLayout;
  line->addWidget(row.label);
  if (editFirst) line->addWidget(row.edit);
  line->addWidget(row.bar, 1);
  if (!editFirst) line->addWidget(row.edit);
  GroupLayout()->addLayout(line);
  GroupLayout()->addStretch(1);
  SetDesignedSize(width, height);
  ShowPositions();
}

void TSliderForm::AddBypassAndReset() {
  if (request_.hasBypass) {
    AddBypassBox();
    // clicked fires only on user action, not on setChecked, so ShowPositions can tick the box
    // without calling BypassClick.
    connect(bypassBox, &QCheckBox::clicked, this, [this](bool ticked) {
      request_.BypassClick(ticked);
      PreviewChanged();
    });
  }
  AddResetButton();
}

void TSliderForm::PreviewRewinding() {
  // Execute already calls PreviewStarting at every preview start; on a rewind, only effects that
  // hold audio back are restarted.
  if (request_.holdsAudioBack) request_.PreviewStarting();
}

// A linear search by tag; a tag not in the table resets to 0.
int TSliderForm::ResetDefaults(int tag) const {
  for (const TSliderDef& def : request_.Sliders())
    if (def.tag == tag) return def.reset;
  return 0;
}

void TSliderForm::ShowPositions() {
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    // While the bar's signals are blocked, setting its maximum and value does not reach
    // BindTrackBar, so nothing is reported back to the request as a change. That is why the edit
    // must be refreshed explicitly.
    const QSignalBlocker quiet(rows_[i].bar);
    // The maximum is set before the value, so a position above the old maximum is not clamped.
    rows_[i].bar->setMaximum(request_.Maximum(i));
    rows_[i].bar->setValue(request_.Position(i));
    rows_[i].edit->ShowValue();
  }
  if (bypassBox) bypassBox->setChecked(request_.bypass);
}

bool TSliderForm::Execute(TDialogRequest&, TPreviewTarget* preview) {
  ShowPositions();
  // The request argument is not needed because the form already holds request_. The callback
  // restarts the effect each time a preview begins.
  return ExecWithPreview(preview, [this] { request_.PreviewStarting(); });
}

// ---- The dialogs

Tngsettings::Tngsettings(QWidget* parent) : TSliderForm(parent, NGSettings()) {
  LayOutTable({"b1Bar", "b2Bar", "b3bar", "b4Bar"}, 508, 252);
}

Tlimitersettings::Tlimitersettings(QWidget* parent) : TSliderForm(parent, LimiterSettings()) {
  LayOutTable({"b1Bar", "b2Bar", "b3bar"}, 508, 210);
}

Tcompsettings::Tcompsettings(QWidget* parent) : TSliderForm(parent, CompSettings()) {
  LookAhead = new QCheckBox("Look-Ahead Processing", EffectGroup);
  LookAhead->setObjectName("LookAhead");
  // Hidden, yet ShowPositions still sets its check from CompSettings().LookAhead.
  LookAhead->hide();
  connect(LookAhead, &QCheckBox::clicked, this,
          [this](bool ticked) {
            CompSettings().LookAheadClick(ticked);
            PreviewChanged();
          });
  // LookAhead must exist before this call: LayOutTable calls ShowPositions, which here dispatches
  // to Tcompsettings::ShowPositions and uses the box.
  LayOutTable({"b1Bar", "b2Bar", "b3Bar", "b4Bar", "b5Bar", "b6Bar"}, 509, 348);
}

void Tcompsettings::ShowPositions() {
  TSliderForm::ShowPositions();
  LookAhead->setChecked(CompSettings().LookAhead);
}

Tdcsettings::Tdcsettings(QWidget* parent) : TSliderForm(parent, DCSettings()) {
  LayOutTable({"b1Bar", "b2Bar", "b3Bar"}, 509, 218);
}

Tloudnesssettings::Tloudnesssettings(QWidget* parent) : TSliderForm(parent, LoudnessSettings()) {
  // false puts the edit after the bar; the smoothing dialog below puts it first.
  LayOutSingle("PercentBar", "percentEdit", false, 410, 85);
}

Tsmoothsettings::Tsmoothsettings(QWidget* parent) : TSliderForm(parent, SmoothSettings()) {
  LayOutSingle("lengthBar", "lengthEdit", true, 429, 85);
}
