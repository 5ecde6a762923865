// "OPUS Settings": constant or variable bit rate, and the bit rate.
#pragma once

#include "export/forms/encoderform.h"

class Topussettings : public TEncoderForm {
  Q_OBJECT

 public:
  explicit Topussettings(QWidget* parent);
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  QComboBox* vbrmode;
  QComboBox* bitrate;
};
