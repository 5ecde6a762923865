// "WMA Encoder Settings": a codec that has formats for the document, and one of its formats.
#pragma once

#include "export/forms/encoderform.h"

class TWmaSettingsRequest;

class TWMAEncoderForm : public TEncoderForm {
  Q_OBJECT

 public:
  explicit TWMAEncoderForm(QWidget* parent);
  // For a TWmaSettingsRequest already shown for the document's rate and channels.
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;
  // Shows the request's codecs and formats; Ok only when there is a codec.
  void Load(TWmaSettingsRequest& settings);
  void wmacodecChange(int index);

  QComboBox* wmacodec;
  QComboBox* wmaformat;

 private:
  TWmaSettingsRequest* settings_ = nullptr;
};
