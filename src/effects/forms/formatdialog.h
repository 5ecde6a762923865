// The Choose audio format dialog of the format conversion and of New.
#pragma once

#include <QComboBox>

#include "effects/forms/basiceffect.h"

class Tformatsettings : public TEffectForm {
  Q_OBJECT

 public:
  explicit Tformatsettings(QWidget* parent);
  // For a TFormatRequest; shows the request's choice (Convert Audio first sets it to the
  // document's own format, New keeps the last one).
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  QComboBox* SamplerateBox;
  QComboBox* ChannelsBox;
};
