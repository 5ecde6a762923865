// Effect dialogs made of track bars from a slider request's table. Every bar movement reaches
// the effect at once (the request tells it), so a running preview follows it; Reset moves each
// bar to the table's reset position and Bypass passes the audio through.
//
// TSliderForm binds the bars; the dialogs below lay them out: the dynamics and click-removal
// dialogs as rows of label, value and bar with the buttons along the bottom, the loudness and
// smoothing dialogs as one bar with the buttons on the right.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <vector>

#include "effects/forms/basiceffect.h"
#include "effects/sliders.h"
#include "ui/slidervalue.h"

class QCheckBox;
class QGridLayout;

class TSliderForm : public TEffectForm {
  Q_OBJECT

 public:
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  struct TRow {
    QLabel* label;
    QSlider* bar;
    TSliderValueEdit* edit;  // the value, typed or shown
  };
  const std::vector<TRow>& Rows() const { return rows_; }

 protected:
  // The form shows `request`, which lives for the whole run as the form does.
  TSliderForm(QWidget* parent, TSliderRequest& request);

  // The label, bar and value box of slider `index`, bound to the request; `barName` names the
  // bar (and "EditN" the edit, N = index + 1).
  TRow MakeRow(int index, Qt::Orientation orientation, const char* barName);
  // Rows of label, value and bar for every slider, Reset and Bypass where the request has it,
  // and the buttons along the bottom; the designed client size.
  void LayOutTable(const std::vector<const char*>& barNames, int width, int height);
  // One bar in a row with its label and value (edit before or after the bar), the buttons on
  // the right and Preview hidden.
  void LayOutSingle(const char* barName, const char* editName, bool editFirst, int width,
                    int height);

  // Bypass and Reset, bound to the request.
  void AddBypassAndReset();

  int ResetDefaults(int tag) const override;
  // Shows the request's positions without reporting them as changes.
  virtual void ShowPositions();
  // A bar moved (after the request has it); derived dialogs redraw or enable.
  virtual void PositionChanged(int index) {}
  // An effect that holds audio back starts afresh, or it would hand out audio from beyond the
  // point the preview goes back to.
  void PreviewRewinding() override;

  TSliderRequest& request_;
  std::vector<TRow> rows_;
};

class Tngsettings : public TSliderForm {
  Q_OBJECT
 public:
  explicit Tngsettings(QWidget* parent);
};

class Tlimitersettings : public TSliderForm {
  Q_OBJECT
 public:
  explicit Tlimitersettings(QWidget* parent);
};

// The look-ahead switch exists, hidden: only the command line turns it on.
class Tcompsettings : public TSliderForm {
  Q_OBJECT
 public:
  explicit Tcompsettings(QWidget* parent);
  QCheckBox* LookAhead;

 protected:
  void ShowPositions() override;
};

class Tdcsettings : public TSliderForm {
  Q_OBJECT
 public:
  explicit Tdcsettings(QWidget* parent);
};

class Tloudnesssettings : public TSliderForm {
  Q_OBJECT
 public:
  explicit Tloudnesssettings(QWidget* parent);
};

class Tsmoothsettings : public TSliderForm {
  Q_OBJECT
 public:
  explicit Tsmoothsettings(QWidget* parent);
};
