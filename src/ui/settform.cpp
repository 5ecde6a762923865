/*
 * Builds and runs the Settings dialog. The constructor puts together four tab pages. FormShow
 * copies the global config and the colour profile list into the controls, and OkButtonClick checks
 * the undo limit and the temporary folder before it writes every field back to config and to the
 * main window. The profile combo box holds the entries of profiles_ in the same order, so Add and
 * Delete change both lists at the same index, and they take effect on the shared list at once
 * rather than on Ok.
 */
#include "ui/settform.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "base/host.h"
#include "base/tempfiles.h"
#include "playback/capture.h"
#include "ui/colorbox.h"
#include "ui/main.h"
#include "view/waveview.h"

namespace {

// The largest undo limit the field takes: far beyond what memory would hold in versions.
constexpr long long kMaxUndoLevels = 1000000;

// The group box takes the layout and its widgets as its own; the caller gives the group a parent
// by adding it to a layout.
QGroupBox* Group(const char* title, QLayout* content) {
  auto* group = new QGroupBox(title);
  group->setLayout(content);
  return group;
}

}  // namespace

TsettingsForm::TsettingsForm(TEditorForm& main, TColorProfiles& profiles,
                             const QStringList& devices)
    : QDialog(&main), main_(main), profiles_(profiles) {
  setObjectName("settingsForm");
  setWindowTitle("Settings");
  setModal(true);

  PageControl1 = new QTabWidget;
  PageControl1->addTab(SystemPage(), "System");
  PageControl1->addTab(DevicesPage(), "Devices");
  PageControl1->addTab(ColorsPage(), "Colors");
  PageControl1->addTab(LayoutPage(), "Layout");
  // This must come after DevicesPage, which creates the box. The entries keep the order of
  // `devices`, so an index can be passed straight to setplaybackdevice.
  playbackdevices->addItems(devices);

  OkButton = new QPushButton("&Ok");
  OkButton->setObjectName("OkButton");
  OkButton->setDefault(true);
  connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  CancelButton = new QPushButton("&Cancel");
  CancelButton->setObjectName("CancelButton");
  // Without auto-default, Cancel does not become the Enter button when it has focus, so Enter
  // keeps pressing Ok.
  CancelButton->setAutoDefault(false);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1, 1);
  layout->addLayout(buttons);
  resize(363, 432);
  // boundedTo takes the smaller value in each dimension: a size hint of 300×500 gives a minimum of
  // 300×432.
  setMinimumSize(sizeHint().boundedTo(QSize(363, 432)));
}

QWidget* TsettingsForm::SystemPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);

  tmpedit = new QLineEdit;
  tmpedit->setObjectName("tmpedit");
  BrowseButton = new QPushButton("Browse...");
  BrowseButton->setObjectName("BrowseButton");
  BrowseButton->setAutoDefault(false);
  connect(BrowseButton, &QPushButton::clicked, this, [this] { BrowseButtonClick(); });
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(tmpedit, 1);
  folderRow->addWidget(BrowseButton);
  column->addWidget(Group("  Temporary Folder  ", folderRow));

  UndoEdit = new QLineEdit("100");
  UndoEdit->setObjectName("UndoEdit");
  // Only digits can be typed, so no minus sign gets in. Empty text is still possible and is
  // refused in OkButtonClick.
  UndoEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), UndoEdit));
  // The field is as wide as eight zeros plus a margin, which holds the seven digits of
  // kMaxUndoLevels.
  UndoEdit->setFixedWidth(UndoEdit->fontMetrics().horizontalAdvance("00000000") + 12);
  auto* undoRow = new QHBoxLayout;
  auto* undoLabel = new QLabel("Max number of undo operations (0 - unlimited ):");
  undoLabel->setBuddy(UndoEdit);
  undoLabel->setWordWrap(true);
  undoRow->addWidget(undoLabel, 1);
  undoRow->addWidget(UndoEdit, 0, Qt::AlignTop);
  column->addSpacing(6);
  column->addLayout(undoRow);

  updatesbox = new QCheckBox("Check for Updates at startup");
  updatesbox->setObjectName("updatesbox");
  column->addSpacing(6);
  column->addWidget(updatesbox);
#ifndef CORVALENT_UPDATE_CHECK
  updatesbox->hide();  // built without the update check: the setting has nothing to switch
#endif
  column->addStretch();
  return page;
}

QWidget* TsettingsForm::DevicesPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  playbackdevices = new QComboBox;
  playbackdevices->setObjectName("playbackdevices");
  playbackdevices->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  playbackdevices->setMinimumContentsLength(20);
  auto* row = new QVBoxLayout;
  row->addWidget(playbackdevices);
  column->addWidget(Group("  Playback Device  ", row));
  recordingdevices = new QComboBox;
  recordingdevices->setObjectName("recordingdevices");
  recordingdevices->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  recordingdevices->setMinimumContentsLength(20);
  // Input devices are listed when the dialog is built; their index is what Ok stores in
  // config.rcard.
  TInputDevices inputs;
  inputs.Enumerate();
  for (int i = 0; i < inputs.Count(); ++i)
    recordingdevices->addItem(QString::fromStdString(inputs.Item(i).Description));
  auto* recordRow = new QVBoxLayout;
  recordRow->addWidget(recordingdevices);
  column->addWidget(Group("  Recording Device  ", recordRow));
  column->addStretch();
  return page;
}

QWidget* TsettingsForm::ColorsPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  // A default-constructed config gives the boxes their first colours; FormShow replaces them with
  // the current ones.
  const TConfig designed;
  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  // The lambda stores each new box through a reference to the member pointer, so the members are
  // set when the calls below return.
  const auto box = [&](const char* label, const char* name, TColor color, TColorBox*& target) {
    target = new TColorBox(color);
    target->setObjectName(name);
    form->addRow(label, target);
  };
  box("Background gradient from:", "backColor1", designed.backcolor1, backColor1);
  box("to:", "backColor2", designed.backcolor2, backColor2);
  box("Scales:", "scaleColor", designed.scalecolor, scaleColor);
  box("Wave Data:", "waveColor", designed.wavecolor, waveColor);
  box("Selection:", "selcolor", designed.selectioncolor, selcolor);
  box("Text:", "textcolor", designed.textcolor, textcolor);
  box("Grid Lines:", "GridColor", designed.gridcolor, GridColor);
  box("Cursor:", "CursorColor", designed.cursorcolor, CursorColor);
  column->addLayout(form);

  ColorProfilesBox = new QComboBox;
  ColorProfilesBox->setObjectName("ColorProfilesBox");
  // The box is editable so that a new profile name can be typed. NoInsert stops Enter from adding
  // an item, which keeps the items matched with profiles_, and the completer is off so that typing
  // does not fill in an existing name.
  ColorProfilesBox->setEditable(true);
  ColorProfilesBox->setCompleter(nullptr);
  ColorProfilesBox->setInsertPolicy(QComboBox::NoInsert);
  connect(ColorProfilesBox, &QComboBox::editTextChanged, this, [this] { ColorProfilesBoxChange(); });
  // activated also fires when the entry that is already shown is picked again, which reloads its
  // colours even though the text did not change.
  connect(ColorProfilesBox, &QComboBox::activated, this, [this] { ColorProfilesBoxChange(); });
  AddProfileButton = new QPushButton("Add");
  AddProfileButton->setObjectName("AddProfileButton");
  AddProfileButton->setToolTip("Add a new color theme or update an existing");
  AddProfileButton->setAutoDefault(false);
  connect(AddProfileButton, &QPushButton::clicked, this, [this] { AddProfileButtonClick(); });
  DelProfileButton = new QPushButton("Delete");
  DelProfileButton->setObjectName("DelProfileButton");
  DelProfileButton->setToolTip("Delete selected theme");
  DelProfileButton->setAutoDefault(false);
  connect(DelProfileButton, &QPushButton::clicked, this, [this] { DelProfileButtonClick(); });
  auto* profileRow = new QHBoxLayout;
  profileRow->addWidget(ColorProfilesBox, 1);
  profileRow->addWidget(AddProfileButton);
  profileRow->addWidget(DelProfileButton);
  column->addSpacing(4);
  column->addWidget(Group(" Color Profiles ", profileRow));
  column->addStretch();
  return page;
}

QWidget* TsettingsForm::LayoutPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  // The ids 0, 1 and 2 follow the loop order and are the values of config.layout.
  LayoutGroup = new QButtonGroup(this);
  auto* radios = new QVBoxLayout;
  int id = 0;
  for (const char* text : {"Cascade", "Auto-tile", "Maximized"}) {
    auto* radio = new QRadioButton(text);
    LayoutGroup->addButton(radio, id++);
    radios->addWidget(radio);
  }
  column->addWidget(Group("  Windows Layout  ", radios));
  toolbarbox = new QComboBox;
  toolbarbox->setObjectName("toolbarbox");
  toolbarbox->addItems({"Small Icons", "Large Icons"});
  auto* toolbarRow = new QVBoxLayout;
  toolbarRow->addWidget(toolbarbox);
  column->addWidget(Group(" Toolbar ", toolbarRow));
  column->addStretch();
  return page;
}

// FormShow, ColorProfilesBoxChange, Add and Ok all index profile items through this array, so its
// order must match the items.
std::array<TColorBox*, 8> TsettingsForm::ProfileBoxes() const {
  // The order of TColorProfile::TItem: text, back 1, back 2, scales, selection, wave, grid, cursor.
  return {textcolor, backColor1, backColor2, scaleColor, selcolor, waveColor, GridColor, CursorColor};
}

void TsettingsForm::FormShow() {
  tmpedit->setText(config.tempfolder);
  const TColorProfile current = ProfileFromConfig(QString());
  // Profile item i is copied into the box at the same position of ProfileBoxes.
  for (int i = 0; i < 8; ++i) ProfileBoxes()[static_cast<size_t>(i)]->SetSelected(current.items[static_cast<size_t>(i)]);
  // A stored device index outside the list shows no selection, and Ok then leaves that setting as
  // it was because of its checks for a non-negative index.
  playbackdevices->setCurrentIndex(config.pcard >= 0 && config.pcard < playbackdevices->count()
                                       ? config.pcard
                                       : -1);
  recordingdevices->setCurrentIndex(
      config.rcard >= 0 && config.rcard < recordingdevices->count() ? config.rcard : -1);
  if (QAbstractButton* radio = LayoutGroup->button(config.layout)) radio->setChecked(true);
  updatesbox->setChecked(config.updates);
  UndoEdit->setText(QString::number(config.undolevels));
  // Any toolbar mode other than 1 shows Small Icons.
  toolbarbox->setCurrentIndex(config.toolbarmode == 1 ? 1 : 0);
  ColorProfilesBox->clear();
  for (const TColorProfile& profile : profiles_) ColorProfilesBox->addItem(profile.name);
  // The selection and the text are cleared, and then the handler is called directly, so Add and
  // Delete start disabled because the name is empty.
  ColorProfilesBox->setCurrentIndex(-1);
  ColorProfilesBox->setEditText(QString());
  ColorProfilesBoxChange();
  PageControl1->setCurrentIndex(0);
  OkButton->setFocus();
}

void TsettingsForm::BrowseButtonClick() {
  QFileDialog dialog(this, "Select the folder for temporary files");
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // When runFileDialog is set it runs the dialog in place of exec.
  const int result = runFileDialog ? runFileDialog(dialog) : dialog.exec();
  if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString base = dialog.selectedFiles().first();
  QString folder = base;
  if (!folder.endsWith('/')) folder += '/';
  // The session subfolder is added to the chosen folder, so /tmp becomes /tmp/tnsession/.
  folder += "tnsession/";
  std::error_code error;
  // A folder that already exists is no error for create_directory; the isDir check catches a path
  // that exists but is a file.
  std::filesystem::create_directory(folder.toStdString(), error);
  if (error || !QFileInfo(folder).isDir()) {
    OperationHost().ShowException("Cannot create the folder " + folder.toStdString() + ": " +
                                  (error ? error.message() : std::string("it is not a folder")));
    return;
  }
  tmpedit->setText(folder);
}

void TsettingsForm::ColorProfilesBoxChange() {
  const bool named = !ColorProfilesBox->currentText().trimmed().isEmpty();
  AddProfileButton->setEnabled(named);
  DelProfileButton->setEnabled(named);
  const int index = ColorProfilesBox->currentIndex();
  // An entry chosen from the list shows its colours; typing a name changes none.
  if (index < 0 || index >= static_cast<int>(profiles_.size()) ||
      ColorProfilesBox->currentText() != ColorProfilesBox->itemText(index))
    return;
  const TColorProfile& profile = profiles_[static_cast<size_t>(index)];
  for (size_t i = 0; i < 8; ++i) ProfileBoxes()[i]->SetSelected(profile.items[i]);
}

void TsettingsForm::AddProfileButtonClick() {
  const QString name = ColorProfilesBox->currentText();
  if (name.trimmed().isEmpty()) return;
  TColorProfile profile;
  profile.name = name;
  for (size_t i = 0; i < 8; ++i) profile.items[i] = ProfileBoxes()[i]->Selected();
  // Names match exactly: letter case and blanks count.
  for (TColorProfile& existing : profiles_)
    if (existing.name == name) {
      // The colours are updated in place, so the entry keeps its position in both lists.
      existing.items = profile.items;
      return;
    }
  profiles_.push_back(profile);
  ColorProfilesBox->addItem(name);
  // Selecting the new item fires activated-free index changes only; the boxes already show its
  // colours, so nothing needs to be reloaded.
  ColorProfilesBox->setCurrentIndex(ColorProfilesBox->count() - 1);
}

void TsettingsForm::DelProfileButtonClick() {
  const QString name = ColorProfilesBox->currentText();
  if (name.trimmed().isEmpty()) return;
  // The first profile with exactly this name is removed from both lists at the same index, which
  // is correct because the lists are kept in the same order.
  for (size_t i = 0; i < profiles_.size(); ++i)
    if (profiles_[i].name == name) {
      profiles_.erase(profiles_.begin() + static_cast<std::ptrdiff_t>(i));
      ColorProfilesBox->removeItem(static_cast<int>(i));
      ColorProfilesBox->setCurrentIndex(-1);
      ColorProfilesBox->setEditText(QString());
      return;
    }
}

void TsettingsForm::OkButtonClick() {
  // Every field is checked before anything is applied, so a refused Ok changes nothing.
  bool number = false;
  // toLongLong fails on empty text, so an empty field is refused along with values out of range.
  const long long undo = UndoEdit->text().trimmed().toLongLong(&number);
  if (!number || undo < 0 || undo > kMaxUndoLevels) {
    PageControl1->setCurrentIndex(0);
    UndoEdit->setFocus();
    OperationHost().ShowException(
        "'" + UndoEdit->text().toStdString() +
        "' is not a valid number of undo operations (0 to " + std::to_string(kMaxUndoLevels) +
        ")");
    return;
  }
  QString folder = tmpedit->text();
  if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir()) {
    PageControl1->setCurrentIndex(0);
    tmpedit->setFocus();
    OperationHost().ShowException("The temporary folder \"" + folder.toStdString() +
                                  "\" does not exist.");
    return;
  }

  // The folder is stored with a trailing slash so that file names can be added directly to it.
  if (!folder.endsWith('/')) folder += '/';
  config.tempfolder = folder;
  SetTempFolder(folder.toStdString());
  if (playbackdevices->currentIndex() >= 0) main_.setplaybackdevice(playbackdevices->currentIndex());
  if (recordingdevices->currentIndex() >= 0) config.rcard = recordingdevices->currentIndex();
  TColorProfile colors;
  for (size_t i = 0; i < 8; ++i) colors.items[i] = ProfileBoxes()[i]->Selected();
  ApplyProfileToConfig(colors);
  // checkedId is -1 when no radio button is checked, and then the layout stays as it was.
  if (LayoutGroup->checkedId() >= 0) config.layout = LayoutGroup->checkedId();
  config.updates = updatesbox->isChecked();
  // undo has been checked against kMaxUndoLevels, so it fits in an int.
  main_.setundolevels(static_cast<int>(undo));
  config.toolbarmode = toolbarbox->currentIndex();
  main_.setuptoolbar(config.toolbarmode == 0);
  // This runs after every config field above has been written.
  LoadWaveDisplay();
  accept();
}
