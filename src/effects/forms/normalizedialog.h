// The Normalization dialog.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>

#include "effects/forms/basiceffect.h"

class Tnormalizesettings : public TEffectForm {
  Q_OBJECT

 public:
  explicit Tnormalizesettings(QWidget* parent);
  // For a TNormalizeRequest.
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  QSlider* PercentBar;
  QLineEdit* percentEdit;
  QCheckBox* dcoffset;
  QCheckBox* individual;

 private:
  void PercentBarChange();
};
