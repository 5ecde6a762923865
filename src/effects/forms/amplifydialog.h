// The Change Volume dialog.
#pragma once

#include <QSlider>

#include "effects/forms/basiceffect.h"
#include "ui/slidervalue.h"

class TAmplifyRequest;

class Tamplifysettings : public TEffectForm {
  Q_OBJECT

 public:
  explicit Tamplifysettings(QWidget* parent);
  // For a TAmplifyRequest; every bar movement reaches the effect at once.
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  QSlider* PercentBar;
  TSliderValueEdit* percentEdit;

 private:
  void PercentBarChange();

  TAmplifyRequest* request_ = nullptr;
};
