// The Normalization dialog.
#pragma once

#include <QCheckBox>
#include <QSlider>

#include "effects/forms/basiceffect.h"
#include "ui/slidervalue.h"

class Tnormalizesettings : public TEffectForm {
  Q_OBJECT

 public:
  explicit Tnormalizesettings(QWidget* parent);
  // For a TNormalizeRequest.
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  // Its value, in percent, is read back into the request's percentBar.
  QSlider* PercentBar;
  // Shows the slider's value and takes typed values.
  TSliderValueEdit* percentEdit;
  QCheckBox* dcoffset;
  // Read back into the request's individual flag.
  QCheckBox* individual;
};
