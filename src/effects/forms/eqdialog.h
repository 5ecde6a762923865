// The 1/3 Octave Graphic Equalizer dialog: 31 vertical bars, +12 dB at the top and -12 dB at
// the bottom, each named by its band below; Preview, Bypass, Reset, Apply and Cancel along the
// bottom.
#pragma once

#include "effects/forms/sliderform.h"

class Teqsettings : public TSliderForm {
  Q_OBJECT

 public:
  explicit Teqsettings(QWidget* parent);
};
