// "OGG Settings": the quality of the Vorbis encoding.
#pragma once

#include "export/forms/encoderform.h"

class Toggsettings : public TEncoderForm {
  Q_OBJECT

 public:
  explicit Toggsettings(QWidget* parent);
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  QSlider* qualityBar;
  TSliderValueEdit* qualityEdit;
};
