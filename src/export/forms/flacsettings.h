// "FLAC Settings": the depth, the compression level and leaving the streamable subset.
#pragma once

#include <QCheckBox>

#include "export/forms/encoderform.h"

class Tflacsettings : public TEncoderForm {
  Q_OBJECT

 public:
  explicit Tflacsettings(QWidget* parent);
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  QComboBox* bpsmode;
  QSlider* levelBar;
  TSliderValueEdit* levelEdit;
  QCheckBox* subsetBox;
};
