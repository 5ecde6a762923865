/*
 * Builds the MP3 settings dialog. The encoding-mode list switches a stacked page (nothing for CBR,
 * a quality slider for VBR, a target bit rate for ABR) and hides the maximum bit rate in CBR. The
 * bit-rate lists start empty; Execute fills all three from the request's kbps values, loads every
 * setting, and copies the list positions, slider value and checksum back only when Ok closes the
 * dialog.
 */
#include "export/forms/mpegsettings.h"

#include <QFormLayout>
#include <QHBoxLayout>

#include "export/mp3format.h"

Tmpegsettings::Tmpegsettings(QWidget* parent)
    : TEncoderForm(parent, "MPEG Layer3 Settings", "  MP3 Settings  ", 291, 249) {
  setObjectName("mpegsettings");
  vbrmode = AddList("Encoding Mode:", "vbrmode", TMpegSettingsRequest::ModeNames());
  bitrate = AddList("Bitrate:", "bitrate", {});
  maxbitrate = new QComboBox(Group);
  maxbitrate->setObjectName("maxbitrate");
  // The label is made separately, not through AddList, so that vbrmodeChange can hide it together
  // with its list.
  maxbitrateLabel = new QLabel("Maximum Bitrate:", Group);
  Rows->addRow(maxbitrateLabel, maxbitrate);

  // Pages are added in the mode list's order, because vbrmodeChange selects the page by the mode's
  // index.
  Notebook3 = new QStackedWidget(Group);
  Notebook3->setObjectName("Notebook3");
  Notebook3->addWidget(new QWidget(Notebook3));  // CBR: nothing more to choose
  auto* vbrPage = new QWidget(Notebook3);
  auto* vbrRows = new QFormLayout(vbrPage);
  vbrRows->setContentsMargins(0, 0, 0, 0);
  vbrquality = NewTrackBar("vbrquality", 0, 8);
  vbrquality->setParent(vbrPage);
  vbrquality->setToolTip("LAME's VBR quality: V0 is the best, V8 the smallest");
  // The value beside the slider, in LAME's own terms (V0 best .. V8 smallest).
  vbrqualityValue = new QLabel(vbrPage);
  vbrqualityValue->setObjectName("vbrqualityValue");
  vbrqualityValue->setMinimumWidth(vbrqualityValue->fontMetrics().horizontalAdvance("V00"));
  auto* qualityRow = new QHBoxLayout;
  qualityRow->addWidget(vbrquality, 1);
  qualityRow->addWidget(vbrqualityValue);
  vbrRows->addRow("Quality:", qualityRow);
  // The slider runs opposite to LAME's scale: position 0 shows V8 and position 8 shows V0; for
  // example, position 3 shows V5.
  connect(vbrquality, &QSlider::valueChanged, this,
          [this](int position) { vbrqualityValue->setText(QStringLiteral("V%1").arg(8 - position)); });
  // Set once by hand, because valueChanged only fires when the value moves.
  vbrqualityValue->setText(QStringLiteral("V%1").arg(8 - vbrquality->value()));
  Notebook3->addWidget(vbrPage);
  auto* abrPage = new QWidget(Notebook3);
  auto* abrRows = new QFormLayout(abrPage);
  abrRows->setContentsMargins(0, 0, 0, 0);
  avgbitrate = new QComboBox(abrPage);
  avgbitrate->setObjectName("avgbitrate");
  abrRows->addRow("Targeted Bitrate:", avgbitrate);
  Notebook3->addWidget(abrPage);
  Rows->addRow(Notebook3);

  crc = new QCheckBox("Checksum", Group);
  crc->setObjectName("crc");
  Rows->addRow(crc);
  connect(vbrmode, &QComboBox::currentIndexChanged, this, &Tmpegsettings::vbrmodeChange);
  // Called once so that the page and the row visibility match the starting mode.
  vbrmodeChange();
}

void Tmpegsettings::vbrmodeChange() {
  // A list with no selection reports -1, which is treated as mode 0.
  const int mode = std::max(vbrmode->currentIndex(), 0);
  Notebook3->setCurrentIndex(mode);
  maxbitrateLabel->setVisible(mode != TMpegSettingsRequest::kCbr);
  maxbitrate->setVisible(mode != TMpegSettingsRequest::kCbr);
}

bool Tmpegsettings::Execute(TDialogRequest& request, TPreviewTarget*) {
  auto& settings = dynamic_cast<TMpegSettingsRequest&>(request);
  std::vector<std::string> items;
  for (int kbps : settings.items) items.push_back(std::to_string(kbps) + " kbps");
  // A stored index beyond the new list is ignored, so the list keeps its first entry, which became
  // current when the list was refilled.
  Fill(bitrate, items, settings.bitrate);
  Fill(maxbitrate, items, settings.maxbitrate);
  Fill(avgbitrate, items, settings.avgbitrate);
  vbrmode->setCurrentIndex(settings.vbrmode);
  vbrquality->setValue(settings.vbrquality);
  crc->setChecked(settings.crc);
  // Called explicitly, because setting the same index again emits no change signal.
  vbrmodeChange();
  if (!Run()) return false;
  settings.vbrmode = vbrmode->currentIndex();
  settings.bitrate = bitrate->currentIndex();
  settings.maxbitrate = maxbitrate->currentIndex();
  settings.avgbitrate = avgbitrate->currentIndex();
  settings.vbrquality = vbrquality->value();
  settings.crc = crc->isChecked();
  return true;
}
