/*
 * Shows the AAC request's bit-rate choice in a dialog with Cancel to the left of Ok, and writes
 * the chosen list position back only when Ok closes it.
 */
#include "export/forms/aacencoderform.h"

#include "export/aacformat.h"
#include "export/writerutil.h"

TAACEncoderForm::TAACEncoderForm(QWidget* parent)
    : TEncoderForm(parent, "AAC Encoder Settings", "  AAC Settings  ", 291, 248, true) {
  setObjectName("AACEncoderForm");
  bitrate = AddList("Bitrate:", "bitrate", NumberTexts(TAacSettingsRequest::Bitrates()));
  bitrate->setCurrentIndex(4);
}

bool TAACEncoderForm::Execute(TDialogRequest& request, TPreviewTarget*) {
  auto& settings = dynamic_cast<TAacSettingsRequest&>(request);
  bitrate->setCurrentIndex(settings.bitrate);
  if (!Run()) return false;
  settings.bitrate = bitrate->currentIndex();
  return true;
}
