// The Fade dialog: the gain curve's picture above, the curve list below, Apply and Cancel on the
// right. The picture follows the list and the direction of the command that opened it.
#pragma once

#include <QComboBox>
#include <QFrame>

#include "effects/forms/basiceffect.h"
#include "effects/forms/fadeviz.h"

class Tfadesettings : public TEffectForm {
  Q_OBJECT

 public:
  explicit Tfadesettings(QWidget* parent);
  // For the TFadeRequest; the curve chosen is kept in it whatever the answer.
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  QFrame* Panel1;
  TFadeViz* BiquadImage;
  QComboBox* curveBox;
  int direction = 1;

 private:
  void curveBoxChange();
};
