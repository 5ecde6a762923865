// The Insert Silence and Split file dialogs: a length as a time or a sample count (and, for
// split, a number of equal parts).
#pragma once

#include <QRadioButton>

#include "effects/forms/basiceffect.h"
#include "effects/forms/timefield.h"

class QGridLayout;

// What both share: a length as a time or as a sample count, one option per grid row.
class TLengthForm : public TEffectForm {
  Q_OBJECT

 public:
  QRadioButton* timeRadioButton;
  TTimeField* timeEdit;
  QRadioButton* samplesRadioButton;
  TDigitsField* samplesEdit;

 protected:
  TLengthForm(QWidget* parent, const char* name, const char* caption, const char* time,
              const char* samples);
  // A further option below the two; its field is usable only while it is chosen.
  void AddOption(QRadioButton* radio, QLineEdit* field);

 private:
  QGridLayout* grid_;
};

class Tsilencesettings : public TLengthForm {
  Q_OBJECT

 public:
  explicit Tsilencesettings(QWidget* parent);
  // For a TInsertSilenceRequest.
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

 protected:
  bool CanApply() override;
};

class Tsplitsettings : public TLengthForm {
  Q_OBJECT

 public:
  explicit Tsplitsettings(QWidget* parent);
  // For a TSplitRequest.
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  QRadioButton* partsRadioButton;
  TDigitsField* numparts;

 protected:
  bool CanApply() override;
};
