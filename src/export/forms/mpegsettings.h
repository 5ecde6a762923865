// "MPEG Layer3 Settings": the mode, the bit rates of the document's rate, the VBR quality and
// the checksum.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QStackedWidget>

#include "export/forms/encoderform.h"

class Tmpegsettings : public TEncoderForm {
  Q_OBJECT

 public:
  explicit Tmpegsettings(QWidget* parent);
  // For a TMpegSettingsRequest (its lists already built for the document's rate).
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;
  // The notebook shows the mode's page; the maximum bit rate shows for VBR and ABR.
  void vbrmodeChange();

  QComboBox* vbrmode;
  QComboBox* bitrate;
  QLabel* maxbitrateLabel;
  QComboBox* maxbitrate;
  QStackedWidget* Notebook3;
  QSlider* vbrquality;
  QLabel* vbrqualityValue;
  QComboBox* avgbitrate;
  QCheckBox* crc;
};
