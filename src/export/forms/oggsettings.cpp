/*
 * Shows a TOggSettingsRequest's Vorbis quality on a 0–10 slider and writes the slider back to the
 * request only when Run succeeds.
 */
#include "export/forms/oggsettings.h"

#include "export/oggformat.h"

Toggsettings::Toggsettings(QWidget* parent)
    : TEncoderForm(parent, "OGG Settings", "  OGG Vorbis Settings  ", 291, 249) {
  setObjectName("oggsettings");
  qualityBar = NewTrackBar("qualityBar", 0, 10);
  qualityBar->setValue(5);
  qualityEdit = AddTrackBarRow("Output Quality:", qualityBar, "qualityEdit");
}

bool Toggsettings::Execute(TDialogRequest& request, TPreviewTarget*) {
  // A reference cast: a request of any other type throws std::bad_cast instead of yielding null.
  auto& settings = dynamic_cast<TOggSettingsRequest&>(request);
  qualityBar->setValue(settings.qualityBar);
  if (!Run()) return false;
  settings.qualityBar = qualityBar->value();
  return true;
}
