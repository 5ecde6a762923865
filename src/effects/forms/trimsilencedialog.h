// The Trim Silence dialog: threshold, silence to keep and which end to trim.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QSlider>

#include "effects/forms/basiceffect.h"
#include "effects/forms/timefield.h"
#include "ui/slidervalue.h"

class Ttrimsilencesettings : public TEffectForm {
  Q_OBJECT

 public:
  explicit Ttrimsilencesettings(QWidget* parent);
  // For a TTrimSilenceRequest.
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  // The threshold edit's text for a bar position (hundredths of a dB): general format, four
  // significant digits.
  static QString ThresholdText(int position);

  TSliderValueEdit* thresholdEdit;
  QSlider* PercentBar;
  TTimeField* keepEdit;
  QGroupBox* trimgroup;
  QButtonGroup* trimButtons;  // ids 0 leading, 1 trailing, 2 both

 protected:
  bool CanApply() override;

 private:
  void SetTrimIndex(int index);
};
