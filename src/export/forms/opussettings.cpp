/*
 * Puts a TOpusSettingsRequest's mode and bit-rate indices into two lists built from the request
 * type's own names and rates. Both indices go back into the request only when Run succeeds, so
 * cancelling leaves it as it was.
 */
#include "export/forms/opussettings.h"

#include "export/opusformat.h"
#include "export/writerutil.h"

Topussettings::Topussettings(QWidget* parent)
    : TEncoderForm(parent, "OPUS Settings", "  Opus Settings  ", 291, 249) {
  setObjectName("opussettings");
  vbrmode = AddList("Encoding Mode:", "vbrmode", TOpusSettingsRequest::ModeNames());
  bitrate = AddList("Bitrate:", "bitrate", NumberTexts(TOpusSettingsRequest::Bitrates()));
  // Only the starting entry; each Execute replaces it with the request's index.
  bitrate->setCurrentIndex(6);
}

bool Topussettings::Execute(TDialogRequest& request, TPreviewTarget*) {
  auto& settings = dynamic_cast<TOpusSettingsRequest&>(request);
  vbrmode->setCurrentIndex(settings.vbrmode);
  // The request holds list indices, not kbps; the order of Bitrates() gives them their meaning.
  bitrate->setCurrentIndex(settings.bitrate);
  if (!Run()) return false;
  settings.vbrmode = vbrmode->currentIndex();
  settings.bitrate = bitrate->currentIndex();
  return true;
}
