/*
 * Mirrors a TFlacSettingsRequest in a dialog. Execute loads the depth index, compression level and
 * non-subset flag into a list, a 0..8 track bar with a value box beside it, and a check box, runs
 * the dialog, and copies the values back only when Ok closes it.
 */
#include "export/forms/flacsettings.h"

#include "export/flacformat.h"

Tflacsettings::Tflacsettings(QWidget* parent)
    : TEncoderForm(parent, "FLAC Settings", "  Flac Settings  ", 291, 249) {
  setObjectName("flacsettings");
  bpsmode = AddList("Bits per sample:", "bpsmode", TFlacSettingsRequest::DepthNames());
  // Position 1 is "16 bit", matching the request's default.
  bpsmode->setCurrentIndex(1);
  levelBar = NewTrackBar("levelBar", 0, 8);
  levelEdit = AddTrackBarRow("Compression level :", levelBar, "levelEdit");
  subsetBox = new QCheckBox("Allow encoder to generate non-Subset files", Group);
  subsetBox->setObjectName("subsetBox");
  Rows->addRow(subsetBox);
}

bool Tflacsettings::Execute(TDialogRequest& request, TPreviewTarget*) {
  auto& settings = dynamic_cast<TFlacSettingsRequest&>(request);
  bpsmode->setCurrentIndex(settings.bpsmode);
  levelBar->setValue(settings.levelBar);
  subsetBox->setChecked(settings.subsetBox);
  if (!Run()) return false;
  settings.bpsmode = bpsmode->currentIndex();
  settings.levelBar = levelBar->value();
  settings.subsetBox = subsetBox->isChecked();
  return true;
}
