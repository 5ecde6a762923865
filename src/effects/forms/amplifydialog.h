// The Change Volume dialog.
#pragma once

#include <QLineEdit>
#include <QSlider>

#include "effects/forms/basiceffect.h"

class TAmplifyRequest;

class Tamplifysettings : public TEffectForm {
  Q_OBJECT

 public:
  explicit Tamplifysettings(QWidget* parent);
  // For a TAmplifyRequest; every bar movement reaches the effect at once.
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  QSlider* PercentBar;
  QLineEdit* percentEdit;

 private:
  void PercentBarChange();

  TAmplifyRequest* request_ = nullptr;
};
