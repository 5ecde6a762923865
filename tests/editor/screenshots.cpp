// Pictures of the editor for a person to look at: written only when CORVALENT_SCREENSHOTS names a
// folder (for example build/screenshots); run once more with QT_SCALE_FACTOR=2 for the 200% ones.
#include <QAction>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <cstdlib>

#include "editor.h"
#include "ui/aboutbox.h"
#include "ui/fileproperties.h"
#include "ui/hotkeys.h"
#include "ui/settform.h"
#include "view/waveview.h"

namespace {

// Gives null when the variable is unset; each test skips on null, so Save only runs once a folder
// is named.
const char* ShotFolder() { return std::getenv("CORVALENT_SCREENSHOTS"); }

void Save(QWidget& widget, const std::string& name) {
  const QString folder = QString::fromLocal8Bit(ShotFolder());
  QDir().mkpath(folder);
  const QString file = folder + QStringLiteral("/editor-%1@%2x.png")
                                    .arg(QString::fromStdString(name))
                                    .arg(widget.devicePixelRatioF());
  // A failed save fails the test and prints the file path.
  EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
}

}  // namespace

using Screenshots = EditorTest;

TEST_F(Screenshots, MainWindowWithTwoDocuments) {
  if (!ShotFolder()) GTEST_SKIP() << "CORVALENT_SCREENSHOTS not set";
  TEditorForm& f = MakeForm();
  Save(f, "0-empty");
  f.resize(1200, 800);
  config.layout = 1;
  f.OpenAudioFile(SineFile("stereo song.wav", 2, 44100 * 30));
  TMDIChild* stereo = f.ActiveChild();
  // Selects seconds 8 to 14 of the 30-second stereo file, so the picture shows a selection.
  stereo->View()->SelectAndNotify(44100 * 8, 44100 * 14, true);
  f.OpenAudioFile(SineFile("mono voice.wav", 1, 44100 * 12, 44100));
  // Opening the mono file made it active; the first subwindow in the list, the stereo song, is
  // made active again.
  f.MdiArea()->setActiveSubWindow(f.MdiArea()->subWindowList().first());
  // Lets pending layout and paint events run so the grab shows the new state; each later
  // processEvents call before a Save does the same.
  QCoreApplication::processEvents();
  Save(f, "1-two-documents");

  f.MdiArea()->currentSubWindow()->showMaximized();
  QCoreApplication::processEvents();
  Save(f, "2-maximized");
  f.resize(f.minimumSize());  // the status texts shorten
  QCoreApplication::processEvents();
  Save(f, "2-narrowest");
  f.resize(1200, 800);

  TAboutBox about(&f);
  about.show();
  QCoreApplication::processEvents();
  Save(about, "3-about");
}

TEST_F(Screenshots, FileMenuDialogs) {
  if (!ShotFolder()) GTEST_SKIP() << "CORVALENT_SCREENSHOTS not set";
  TEditorForm& f = MakeForm();
  TKeyboardForm& keys = *f.KeyboardForm();
  keys.FormShow(f.Actions(), f.CommandShortcuts());
  keys.show();
  // Makes row 4 current so the picture shows a chosen row.
  keys.ValueListEditor1->setCurrentCell(4, 0);
  QCoreApplication::processEvents();
  Save(keys, "4-keyboard-shortcuts");
  keys.hide();

  f.OpenAudioFile(SineFile("Night Walk.wav", 2, 44100 * 222));
  TMetadata tags;
  tags.title = "Night Walk";
  tags.artist = "The Quiet Hours";
  tags.album = "Late Trains";
  tags.track = "3";
  tags.date = "2024";
  tags.genre = "Ambient";
  f.ActiveChild()->Document().SetTags(tags);
  f.Action("PropertiesAction")->trigger();
  QCoreApplication::processEvents();
  Save(*f.PropertiesForm(), "5-file-properties");
  f.PropertiesForm()->close();

  TsettingsForm& settings = *f.SettingsForm();
  settings.FormShow();
  settings.show();
  // Takes one picture per settings page, named by its index, so page 0 gives 6-settings-0.
  for (int page = 0; page < settings.PageControl1->count(); ++page) {
    settings.PageControl1->setCurrentIndex(page);
    QCoreApplication::processEvents();
    Save(settings, "6-settings-" + std::to_string(page));
  }
  settings.hide();

  // The callable argument, here empty, is what makes this box differ from the first About picture.
  TAboutBox about(&f, [] {});
  about.show();
  QCoreApplication::processEvents();
  Save(about, "7-about-with-update-link");
}
