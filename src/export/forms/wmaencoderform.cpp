/*
 * Shows a TWmaSettingsRequest's codecs and formats in two lists. Picking a codec lets the request
 * recompute its formats through CodecChange, and Load repaints both lists. settings_ points at the
 * request only during Execute, so a codec change at any other time does nothing.
 */
#include "export/forms/wmaencoderform.h"

#include "export/wmaformat.h"

TWMAEncoderForm::TWMAEncoderForm(QWidget* parent)
    : TEncoderForm(parent, "WMA Encoder Settings", "  WMA Settings  ", 403, 209, true, "Ok") {
  setObjectName("WMAEncoderForm");
  wmacodec = AddList("Codec:", "wmacodec", {});
  wmaformat = AddList("Format:", "wmaformat", {});
  // activated fires only on the person's choice, not when Fill sets an index, so Load does not
  // call itself.
  connect(wmacodec, &QComboBox::activated, this, &TWMAEncoderForm::wmacodecChange);
}

void TWMAEncoderForm::Load(TWmaSettingsRequest& settings) {
  // Kept so that wmacodecChange can reach the request; Execute clears it.
  settings_ = &settings;
  std::vector<std::string> codecs, formats;
  // settings.codecs holds indices into WmaCodecs(), not the codecs themselves.
  for (int index : settings.codecs) codecs.push_back(WmaCodecs()[index].name);
  for (const TWmaFormatEntry& entry : settings.formats)
    formats.push_back(WmaFormatDescription(entry));
  Fill(wmacodec, codecs, settings.codec);
  Fill(wmaformat, formats, settings.format);
  OkButton->setEnabled(!settings.codecs.empty());
}

void TWMAEncoderForm::wmacodecChange(int index) {
  if (!settings_) return;
  settings_->CodecChange(index);
  Load(*settings_);
}

bool TWMAEncoderForm::Execute(TDialogRequest& request, TPreviewTarget*) {
  auto& settings = dynamic_cast<TWmaSettingsRequest&>(request);
  Load(settings);
  const bool ok = Run() && settings.Chosen() != nullptr;
  if (ok) settings.format = wmaformat->currentIndex();
  settings_ = nullptr;
  // Chosen is asked again because the format index has just been replaced.
  return ok && settings.Chosen() != nullptr;
}
