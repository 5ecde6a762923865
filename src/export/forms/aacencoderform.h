// "AAC Encoder Settings": the bit rate.
#pragma once

#include "export/forms/encoderform.h"

class TAACEncoderForm : public TEncoderForm {
  Q_OBJECT

 public:
  explicit TAACEncoderForm(QWidget* parent);
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  QComboBox* bitrate;
};
