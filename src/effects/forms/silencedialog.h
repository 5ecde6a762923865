// The Insert Silence and Split file dialogs: a length as a time or a sample count (and, for
// split, a number of equal parts).
#pragma once

#include <QRadioButton>

#include "effects/forms/basiceffect.h"
#include "effects/forms/timefield.h"

class Tsilencesettings : public TEffectForm {
  Q_OBJECT

 public:
  explicit Tsilencesettings(QWidget* parent);
  // For a TInsertSilenceRequest.
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  QRadioButton* timeRadioButton;
  TTimeField* timeEdit;
  QRadioButton* samplesRadioButton;
  TDigitsField* samplesEdit;

 protected:
  bool CanApply() override;
};

class Tsplitsettings : public TEffectForm {
  Q_OBJECT

 public:
  explicit Tsplitsettings(QWidget* parent);
  // For a TSplitRequest.
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  QRadioButton* timeRadioButton;
  TTimeField* timeEdit;
  QRadioButton* samplesRadioButton;
  TDigitsField* samplesEdit;
  QRadioButton* partsRadioButton;
  TDigitsField* numparts;

 protected:
  bool CanApply() override;
};
