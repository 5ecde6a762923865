// The Biquad Filter dialog: the response plot above, the filter type and the frequency, Q and
// gain bars below, Apply, Preview and Cancel on the right. A type enables the bars it uses.
#pragma once

#include <QComboBox>
#include <QFrame>

#include "effects/forms/filtersviz.h"
#include "effects/forms/sliderform.h"

class Tfiltersettings : public TSliderForm {
  Q_OBJECT

 public:
  explicit Tfiltersettings(QWidget* parent);

  QFrame* Panel1;
  TBiquadViz* BiquadImage;
  QLabel* typeLabel;
  QComboBox* typeBox;
  QLabel *fcLabel, *qLabel, *gainLabel;
  QSlider *fcBar, *qBar, *gainBar;
  TSliderValueEdit *fcEdit, *qEdit, *gainEdit;

 protected:
  void ShowPositions() override;
  void PositionChanged(int index) override;

 private:
  // Enables the controls the type uses and redraws the plot.
  void Rebuild();
};
