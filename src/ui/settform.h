// The Settings dialog: the temporary folder, the undo limit, the update check at start, the
// playback device, the eight waveform colours with named colour profiles, the window layout and
// the toolbar's icon size. Ok checks every field first and applies all of them or none.
#pragma once

#include <QDialog>
#include <QStringList>
#include <array>
#include <functional>

#include "ui/globals.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TColorBox;
class TEditorForm;

class TsettingsForm : public QDialog {
  Q_OBJECT

 public:
  // `devices`: the output devices' descriptions in list order. The profiles are the main
  // window's list, which Add and Delete change at once (also when the dialog is cancelled).
  TsettingsForm(TEditorForm& main, TColorProfiles& profiles, const QStringList& devices);

  // Puts the record's values into the controls.
  void FormShow();
  // How the folder browser is run (tests answer it); returns QDialog::Accepted or Rejected.
  std::function<int(QFileDialog& dialog)> runFileDialog;

  QTabWidget* PageControl1 = nullptr;
  QLineEdit* tmpedit = nullptr;
  QPushButton* BrowseButton = nullptr;
  QLineEdit* UndoEdit = nullptr;
  QCheckBox* updatesbox = nullptr;
  QComboBox* playbackdevices = nullptr;
  QComboBox* recordingdevices = nullptr;
  TColorBox* backColor1 = nullptr;
  TColorBox* backColor2 = nullptr;
  TColorBox* scaleColor = nullptr;
  TColorBox* waveColor = nullptr;
  TColorBox* selcolor = nullptr;
  TColorBox* textcolor = nullptr;
  TColorBox* GridColor = nullptr;
  TColorBox* CursorColor = nullptr;
  QComboBox* ColorProfilesBox = nullptr;
  QPushButton* AddProfileButton = nullptr;
  QPushButton* DelProfileButton = nullptr;
  QButtonGroup* LayoutGroup = nullptr;
  QComboBox* toolbarbox = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;

  void BrowseButtonClick();
  void ColorProfilesBoxChange();
  void AddProfileButtonClick();
  void DelProfileButtonClick();
  void OkButtonClick();

 private:
  QWidget* SystemPage();
  QWidget* DevicesPage();
  QWidget* ColorsPage();
  QWidget* LayoutPage();
  // The colour boxes in the order of a profile's items.
  std::array<TColorBox*, 8> ProfileBoxes() const;

  TEditorForm& main_;
  TColorProfiles& profiles_;
};
