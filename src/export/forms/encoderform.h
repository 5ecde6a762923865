// What the encoder settings dialogs share: a captioned group holding the settings as rows of
// label and control, "&Ok" and "Cancel" under it, and the size the dialog was designed at.
#pragma once

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSlider>
#include <string>
#include <vector>

#include "ui/dialogform.h"
#include "ui/slidervalue.h"

class TEncoderForm : public TDialogForm {
  Q_OBJECT

 public:
  // `cancelFirst`: the Cancel button stands left of Ok.
  TEncoderForm(QWidget* parent, const QString& caption, const QString& groupCaption, int width,
               int height, bool cancelFirst = false, const QString& okText = "&Ok");

  QGroupBox* Group;
  QFormLayout* Rows;
  QPushButton* OkButton;
  QPushButton* CancelButton;

 protected:
  // A drop-down list of `items` named `name`.
  QComboBox* AddList(const QString& label, const char* name, const std::vector<std::string>& items);
  // A track bar from `low` to `high` with a tick at every position.
  QSlider* NewTrackBar(const char* name, int low, int high);
  // A row of `bar` with its value in a box beside it (typed values move the bar); the box is
  // named `editName`.
  TSliderValueEdit* AddTrackBarRow(const QString& label, QSlider* bar, const char* editName);
  // Shows the dialog modally at its designed size; true when Ok closed it.
  bool Run();
  void AlignLabels();
  static void Fill(QComboBox* list, const std::vector<std::string>& items, int selected);

 private:
  QSize designed_;
};
