// An effect dialog laid out from a slider request's table: one row of label, track bar and value
// per slider, Reset, and Bypass where the effect has it. Every bar movement reaches the effect at
// once (ParamChanged), so a running preview follows it.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <vector>

#include "effects/forms/basiceffect.h"
#include "effects/sliders.h"

class TSliderForm : public TEffectForm {
  Q_OBJECT

 public:
  // The form shows `request`, which lives for the whole run as the form does.
  TSliderForm(QWidget* parent, TSliderRequest& request);
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  struct TRow {
    QLabel* label;
    QSlider* bar;
    QLineEdit* edit;
  };
  const std::vector<TRow>& Rows() const { return rows_; }

 protected:
  int ResetDefaults(int tag) const override;

 private:
  // Shows the request's positions without reporting them as changes.
  void ShowPositions();

  TSliderRequest& request_;
  std::vector<TRow> rows_;
};
