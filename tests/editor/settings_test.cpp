// The Settings dialog: what it shows, Ok applying every field or none, the colour profiles
// (added, updated, deleted, kept after Cancel, saved at the end and read at the next start) and
// the folder browser.
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <fstream>

#include "../ui/uitest.h"
#include "editor.h"
#include "ui/colorbox.h"
#include "ui/settform.h"

namespace {

class Settings : public EditorTest {
 protected:
  TsettingsForm& Shown() {
    TsettingsForm& s = *form->SettingsForm();
    s.FormShow();
    s.show();
    return s;
  }
  // Types a profile name into the box.
  static void Name(TsettingsForm& s, const QString& name) {
    s.ColorProfilesBox->setCurrentIndex(-1);
    s.ColorProfilesBox->setEditText(name);
  }
  QStringList ProfileNames() const {
    QStringList names;
    for (const TColorProfile& p : form->ColorProfiles()) names.append(p.name);
    return names;
  }
};

}  // namespace

TEST_F(Settings, ShowsTheRecordAndOkAppliesEveryField) {
  TEditorForm& f = MakeForm();
  f.OpenAudioFile(SineFile("a.wav", 1, 1000));
  const std::string folder = Path("elsewhere");
  std::filesystem::create_directories(folder);
  TsettingsForm& s = Shown();
  EXPECT_EQ(s.windowTitle(), "Settings");
  EXPECT_EQ(s.tmpedit->text(), config.tempfolder);
  EXPECT_EQ(s.UndoEdit->text(), "100");
  EXPECT_EQ(s.updatesbox->isChecked(), config.updates);
  EXPECT_EQ(s.LayoutGroup->checkedId(), config.layout);
  EXPECT_EQ(s.toolbarbox->currentIndex(), 0);
  EXPECT_EQ(s.waveColor->Selected(), config.wavecolor);
  EXPECT_EQ(s.scaleColor->currentText(), "Button Face");
  EXPECT_FALSE(s.AddProfileButton->isEnabled()) << "no name typed";

  s.tmpedit->setText(QString::fromStdString(folder));
  s.UndoEdit->setText("7");
  s.updatesbox->setChecked(false);
  s.LayoutGroup->button(2)->setChecked(true);
  s.toolbarbox->setCurrentIndex(1);
  s.waveColor->SetSelected(0x0000FF);
  s.CursorColor->SetSelected(0x123456);  // a custom colour
  EXPECT_EQ(s.CursorColor->currentText(), "Custom (#563412)");
  s.OkButton->click();
  EXPECT_FALSE(s.isVisible());
  EXPECT_EQ(config.tempfolder.toStdString(), folder + "/");
  EXPECT_EQ(TempFolder(), folder + "/");
  EXPECT_EQ(config.undolevels, 7);
  EXPECT_FALSE(config.updates);
  EXPECT_EQ(config.layout, 2);
  EXPECT_EQ(config.toolbarmode, 1);
  EXPECT_EQ(f.ToolBar1->iconSize(), QSize(24, 24));
  EXPECT_EQ(config.wavecolor, 0x0000FF);
  EXPECT_EQ(config.cursorcolor, 0x123456);
  EXPECT_EQ(WaveDisplay().wavecolor, 0x0000FF) << "the views draw with the new colours";

  // The undo limit reaches the open documents.
  TMDIChild* child = f.ActiveChild();
  for (int i = 0; i < 9; ++i) {
    child->View()->SelectAndNotify(0, 9, true);
    child->Document().Mute(true, 0, 9);
  }
  EXPECT_EQ(child->Document().UndoCount(), 7);
}

TEST_F(Settings, AFieldThatCannotBeUsedRefusesOkAndAppliesNothing) {
  MakeForm();
  const TConfig before = config;
  const struct {
    const char* undo;
    std::string folder;
    std::string message;
  } cases[] = {
      {"", config.tempfolder.toStdString(),
       "'' is not a valid number of undo operations (0 to 1000000)"},
      {"99999999", config.tempfolder.toStdString(),
       "'99999999' is not a valid number of undo operations (0 to 1000000)"},
      {"5", Path("missing"), "The temporary folder \"" + Path("missing") + "\" does not exist."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    exceptions.clear();
    TsettingsForm& s = Shown();
    s.UndoEdit->setText(c.undo);
    s.tmpedit->setText(QString::fromStdString(c.folder));
    s.waveColor->SetSelected(0x00FF00);
    s.LayoutGroup->button(0)->setChecked(true);
    s.toolbarbox->setCurrentIndex(1);
    s.OkButton->click();
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_EQ(exceptions[0], c.message);
    EXPECT_TRUE(s.isVisible()) << "the dialog stays open";
    EXPECT_EQ(config.wavecolor, before.wavecolor);
    EXPECT_EQ(config.layout, before.layout);
    EXPECT_EQ(config.toolbarmode, before.toolbarmode);
    EXPECT_EQ(config.undolevels, before.undolevels);
    EXPECT_EQ(config.tempfolder, before.tempfolder);
    s.CancelButton->click();
  }
}

TEST_F(Settings, ColorProfilesAddUpdateDeleteAndSurviveARestart) {
  TEditorForm& f = MakeForm();
  const QStringList delivered = ProfileNames();
  TsettingsForm& s = Shown();
  ASSERT_EQ(s.ColorProfilesBox->count(), delivered.size());

  // A name with a leading blank is a profile of its own; letter case counts too.
  s.waveColor->SetSelected(0x0000FF);
  for (const char* name : {"Dark", " Dark", "dark"}) {
    Name(s, name);
    EXPECT_TRUE(s.AddProfileButton->isEnabled());
    s.AddProfileButton->click();
  }
  EXPECT_EQ(ProfileNames(), delivered + QStringList({"Dark", " Dark", "dark"}));
  // Add on an existing name takes the boxes' colours.
  s.waveColor->SetSelected(0x00FF00);
  Name(s, "Dark");
  s.AddProfileButton->click();
  EXPECT_EQ(f.ColorProfiles()[static_cast<size_t>(delivered.size())].items[TColorProfile::Wave],
            0x00FF00);
  EXPECT_EQ(f.ColorProfiles().size(), static_cast<size_t>(delivered.size() + 3));
  // Blanks only: neither button works.
  Name(s, "   ");
  EXPECT_FALSE(s.AddProfileButton->isEnabled());
  EXPECT_FALSE(s.DelProfileButton->isEnabled());

  // Choosing an entry shows its colours; only Ok applies them.
  const int dark = static_cast<int>(delivered.size());
  s.waveColor->SetSelected(0x000000);
  s.ColorProfilesBox->setCurrentIndex(dark);
  s.ColorProfilesBoxChange();
  EXPECT_EQ(s.waveColor->Selected(), 0x00FF00);
  EXPECT_NE(config.wavecolor, 0x00FF00);

  // Delete removes the one named exactly and clears the text.
  Name(s, "dark");
  s.DelProfileButton->click();
  EXPECT_EQ(ProfileNames(), delivered + QStringList({"Dark", " Dark"}));
  EXPECT_EQ(s.ColorProfilesBox->currentText(), "");

  // Cancel keeps what was added and deleted; the end saves the list; the next start reads it.
  s.CancelButton->click();
  EXPECT_NE(config.wavecolor, 0x00FF00);
  EXPECT_EQ(ProfileNames(), delivered + QStringList({"Dark", " Dark"}));
  ASSERT_TRUE(f.close());
  form.reset();
  MakeForm();
  EXPECT_EQ(ProfileNames(), delivered + QStringList({"Dark", " Dark"}));
}

TEST_F(Settings, TheFolderBrowserGivesItsTemporarySubfolder) {
  MakeForm();
  TsettingsForm& s = Shown();
  const std::string base = Path("scratch");
  std::filesystem::create_directories(base);
  fileAnswers = {{-1, QString::fromStdString(base)}};
  s.BrowseButton->click();
  EXPECT_EQ(s.tmpedit->text().toStdString(), base + "/tnsession/");
  EXPECT_TRUE(std::filesystem::is_directory(base + "/tnsession"));

  // Where the subfolder cannot be made, the text stays and the reason is shown.
  const std::string file = Path("plain-file");
  { std::ofstream(file) << "x"; }
  fileAnswers = {{-1, QString::fromStdString(file)}};
  s.BrowseButton->click();
  EXPECT_EQ(s.tmpedit->text().toStdString(), base + "/tnsession/");
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_EQ(exceptions[0].rfind("Cannot create the folder " + file + "/tnsession/: ", 0), 0u)
      << exceptions[0];
  // Cancelled: nothing changes.
  s.BrowseButton->click();
  EXPECT_EQ(s.tmpedit->text().toStdString(), base + "/tnsession/");
}

TEST_F(Settings, TheCommandShowsTheDialogAndRepaintsEveryView) {
  TEditorForm& f = MakeForm();
  f.OpenAudioFile(SineFile("a.wav", 1, 1000));
  WhenShown<TsettingsForm>([](TsettingsForm& s) {
    s.backColor1->SetSelected(0x00FFFF);
    s.backColor2->SetSelected(0x00FFFF);
    s.OkButton->click();
  });
  f.Action("SettingsAction")->trigger();
  EXPECT_EQ(config.backcolor1, 0x00FFFF);
  // The view's picture shows the new background at once.
  TWaveView* view = f.ActiveChild()->View();
  const QImage picture = view->grab().toImage();
  // Just under the ruler, in the middle, where a half-scale wave does not reach.
  const QColor background = picture.pixelColor(
      picture.width() / 2, static_cast<int>(view->RulerHeight() / view->DeviceRatio()) + 3);
  EXPECT_EQ(background, QColor(255, 255, 0)) << background.name().toStdString();
}
