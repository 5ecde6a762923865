// Closing with unsaved changes, the recent-files list, dropped files and window layouts.
#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QDropEvent>
#include <QMimeData>
#include <QSlider>
#include <QTextBrowser>
#include <QUrl>
#include <fstream>

#include "editor.h"
#include "support/testpaths.h"
#include "ui/aboutbox.h"
#include "ui/helpviewer.h"
#include "../ui/uitest.h"
#include "view/waveview.h"

namespace {

// Makes the document modified with one edit.
void Touch(TMDIChild* child) {
  child->View()->SelectAndNotify(0, 9, true);
  child->Document().Mute(true, 0, 9);
  ASSERT_TRUE(child->Document().Modified());
}

}  // namespace

using Closing = EditorTest;

TEST_F(Closing, TheQuestionAndEachAnswer) {
  TEditorForm& f = MakeForm();
  f.OpenAudioFile(SineFile("a.wav", 1, 1000));
  TMDIChild* child = f.ActiveChild();

  // Not modified: no question.
  // Modified: Cancel keeps the window, No closes it without saving.
  Touch(child);
  answers = {TMsgResult::Cancel};
  f.Action("CloseAction")->trigger();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Confirm: Would you like to save changes to \"a.wav\"?");
  EXPECT_EQ(messageButtons[0], unsigned(mbYes | mbNo | mbCancel)) << "one window: no No to All";
  EXPECT_EQ(f.Children().size(), 1);

  answers = {TMsgResult::No};
  f.Action("CloseAction")->trigger();
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.Children().isEmpty());
  EXPECT_EQ(ReadSoundFile(Path("a.wav")).size(), 1000u) << "file untouched";
  EXPECT_EQ(Shown(&f), "Corvalent");
}

TEST_F(Closing, YesSavesFirstAndAnUntitledDocumentAsksForAName) {
  TEditorForm& f = MakeForm();
  f.OpenAudioFile(SineFile("a.wav", 1, 1000));
  Touch(f.ActiveChild());
  answers = {TMsgResult::Yes};
  dialogs.answers.push_back({true, {{"codec", "float"}}});
  f.Action("CloseAction")->trigger();
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.Children().isEmpty());
  const std::vector<float> saved = ReadSoundFile(Path("a.wav"));
  ASSERT_EQ(saved.size(), 1000u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(saved[i], 0.0f);

  // Yes on an untitled document whose Save As is cancelled keeps the window: nothing is lost.
  dialogs.answers.push_back({true, {{"rate", "8000"}, {"channels", "1"}}});
  f.Action("NewAction")->trigger();
  ASSERT_EQ(f.Children().size(), 1);
  answers = {TMsgResult::Yes};
  f.Action("CloseAction")->trigger();  // no file answer: the Save As dialog is cancelled
  QCoreApplication::processEvents();
  EXPECT_EQ(f.Children().size(), 1);
}

TEST_F(Closing, NoToAllWhenTheProgramEndsWithSeveralChangedDocuments) {
  TEditorForm& f = MakeForm();
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    f.OpenAudioFile(SineFile(name, 1, 1000));
    Touch(f.ActiveChild());
  }
  // Cancel stops the end.
  answers = {TMsgResult::Cancel};
  EXPECT_FALSE(f.close());
  EXPECT_EQ(f.Children().size(), 3);
  EXPECT_EQ(messageButtons.back(), unsigned(mbYes | mbNo | mbCancel | mbNoToAll));

  messages.clear();
  answers = {TMsgResult::NoToAll};
  EXPECT_TRUE(f.close());
  QCoreApplication::processEvents();
  EXPECT_EQ(messages.size(), 1u) << "the rest close without asking";
  EXPECT_TRUE(f.Children().isEmpty());
  form.reset();
  InternalClipboard().reset();
  EXPECT_TRUE(EngineTempFiles().empty()) << "no temporary file after the last window";
}

TEST_F(Closing, ACancelAtTheLastQuestionOfTheEndKeepsEveryWindowAndItsChanges) {
  TEditorForm& f = MakeForm();
  for (const char* name : {"a.wav", "b.wav"}) {
    f.OpenAudioFile(SineFile(name, 1, 1000));
    Touch(f.ActiveChild());
  }
  // No to the first window, Cancel at the second: the first must not have gone already.
  answers = {TMsgResult::No, TMsgResult::Cancel};
  EXPECT_FALSE(f.close());
  QCoreApplication::processEvents();
  ASSERT_EQ(messages.size(), 2u);
  ASSERT_EQ(f.Children().size(), 2);
  for (TMDIChild* child : f.Children()) EXPECT_TRUE(child->Document().Modified());

  // The next end asks both again.
  messages.clear();
  answers = {TMsgResult::No, TMsgResult::No};
  EXPECT_TRUE(f.close());
  QCoreApplication::processEvents();
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_TRUE(f.Children().isEmpty());
}

TEST_F(Closing, CloseAllAsksWithoutNoToAll) {
  TEditorForm& f = MakeForm();
  for (const char* name : {"a.wav", "b.wav"}) {
    f.OpenAudioFile(SineFile(name, 1, 1000));
    Touch(f.ActiveChild());
  }
  answers = {TMsgResult::No, TMsgResult::No};
  f.Action("CloseAll")->trigger();
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.Children().isEmpty());
  ASSERT_EQ(messageButtons.size(), 2u);
  for (unsigned b : messageButtons) EXPECT_EQ(b, unsigned(mbYes | mbNo | mbCancel));
}

using RecentFiles = EditorTest;

TEST_F(RecentFiles, OrderDuplicatesLimitAndMissingFiles) {
  TEditorForm& f = MakeForm();
  QStringList paths;
  for (int i = 0; i < 6; ++i) paths << SineFile("f" + std::to_string(i) + ".wav", 1, 100);
  for (int i = 0; i < 3; ++i) f.PushMRU(paths[i]);
  EXPECT_EQ(f.RecentFiles().Items(), QStringList({paths[2], paths[1], paths[0]}));
  f.PushMRU(paths[0].toUpper());  // already there in another letter case: nothing changes
  EXPECT_EQ(f.RecentFiles().Items(), QStringList({paths[2], paths[1], paths[0]}));
  for (int i = 3; i < 6; ++i) f.PushMRU(paths[i]);
  EXPECT_EQ(f.RecentFiles().Items(),
            QStringList({paths[5], paths[4], paths[3], paths[2], paths[1]}));
  ASSERT_EQ(f.MRUMenu()->actions().size(), 5);
  EXPECT_EQ(f.MRUMenu()->actions()[0]->text(), paths[5]);
  EXPECT_TRUE(f.FileMenu()->actions().contains(f.RecentActions()[4]));

  // Choosing an entry opens it; a vanished one says so and leaves both menus.
  f.RecentActions()[1]->trigger();
  ASSERT_EQ(f.Children().size(), 1);
  EXPECT_EQ(Shown(f.ActiveChild()), "f4.wav");
  std::filesystem::remove(paths[3].toStdString());
  f.RecentActions()[2]->trigger();
  EXPECT_EQ(messages, std::vector<std::string>({"Information: File not found!"}));
  EXPECT_FALSE(f.RecentFiles().Contains(paths[3]));
  EXPECT_EQ(f.MRUMenu()->actions().size(), 4);
  for (QAction* a : f.FileMenu()->actions()) EXPECT_NE(a->text(), paths[3]);
}

TEST_F(RecentFiles, StoredAtTheEndAndReadAtTheNextStart) {
  const QString a = SineFile("a.wav", 1, 100);
  MakeForm().OpenAudioFile(a);
  answers = {TMsgResult::No};
  form->close();
  form.reset();
  TEditorForm& again = MakeForm();
  EXPECT_EQ(again.RecentFiles().Items(), QStringList({a}));
  EXPECT_EQ(again.MRUMenu()->actions().size(), 1);
}

using Drops = EditorTest;

TEST_F(Drops, OnlyTheFirstDroppedFileOpens) {
  TEditorForm& f = MakeForm();
  QList<QUrl> urls;
  for (const char* name : {"one.wav", "two.wav", "three.wav"})
    urls << QUrl::fromLocalFile(SineFile(name, 1, 100));
  QMimeData data;
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &drop);
  ASSERT_EQ(f.Children().size(), 1);
  EXPECT_EQ(Shown(f.ActiveChild()), "one.wav");

  // A dropped path that is not a file opens nothing.
  QMimeData none;
  none.setUrls({QUrl::fromLocalFile(QString::fromStdString(Path("nothing.wav")))});
  QDropEvent drop2(QPointF(10, 10), Qt::CopyAction, &none, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &drop2);
  EXPECT_EQ(f.Children().size(), 1);
  EXPECT_TRUE(messages.empty());
}

using Layouts = EditorTest;

TEST_F(Layouts, TileCascadeAndMaximized) {
  TEditorForm& f = MakeForm();
  f.resize(1000, 700);
  config.layout = 1;
  f.OpenAudioFile(SineFile("a.wav", 1, 100));
  f.OpenAudioFile(SineFile("b.wav", 2, 100));
  QList<QMdiSubWindow*> windows = f.MdiArea()->subWindowList();
  ASSERT_EQ(windows.size(), 2);
  EXPECT_FALSE(windows[0]->geometry().intersects(windows[1]->geometry())) << "tiled";

  f.Action("WindowCascade")->trigger();
  EXPECT_NE(windows[0]->pos(), windows[1]->pos());
  EXPECT_TRUE(windows[0]->geometry().intersects(windows[1]->geometry()));

  f.Action("WindowTileVertical")->trigger();
  EXPECT_EQ(windows[0]->y(), windows[1]->y());
  f.Action("WindowTileHorizontal")->trigger();
  EXPECT_EQ(windows[0]->x(), windows[1]->x());

  // Maximized layout: a new window opens maximized; closing a maximized one maximizes the next.
  config.layout = 2;
  f.OpenAudioFile(SineFile("c.wav", 1, 100));
  QMdiSubWindow* c = f.MdiArea()->subWindowList(QMdiArea::CreationOrder).last();
  EXPECT_TRUE(c->isMaximized());
  f.Action("CloseAction")->trigger();
  QCoreApplication::processEvents();
  ASSERT_EQ(f.Children().size(), 2);
  EXPECT_TRUE(f.MdiArea()->currentSubWindow()->isMaximized());

  f.Action("WindowMinimizeAll")->trigger();
  for (QMdiSubWindow* w : f.MdiArea()->subWindowList()) EXPECT_TRUE(w->isMinimized());
}

TEST_F(Layouts, WindowSizeAndVolumeAreKeptBetweenRuns) {
  TEditorForm& f = MakeForm();
  f.resize(790, 520);  // within the test screen (800 x 600)
  f.volumebar->setValue(1234);
  f.close();
  form.reset();
  TEditorForm& again = MakeForm();
  EXPECT_EQ(again.size(), QSize(790, 520));
  EXPECT_EQ(again.volumebar->value(), 1234);
}

using Help = EditorTest;

TEST_F(Help, AMissingHelpPageIsReported) {
  TEditorForm& f = MakeForm();
  // The test program has no help page beside it.
  f.Action("HelpContentAction")->trigger();
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_EQ(exceptions[0].rfind("Unable to open help file ", 0), 0u) << exceptions[0];
  EXPECT_NE(exceptions[0].find("corvalent.html"), std::string::npos);
}

// F1 where nothing can open a web page: the page shows in the program's own window, and a page
// that cannot be read is reported with the reason.
TEST_F(Help, WithoutABrowserThePageShowsInTheProgramsOwnWindow) {
  TEditorForm& f = MakeForm();
  const QString page = QString::fromUtf8(SourceDir()) + "/data/help/corvalent.html";
  std::vector<QUrl> asked;
  const auto noBrowser = [&asked](const QUrl& url) {
    asked.push_back(url);
    return false;
  };
  EXPECT_EQ(OpenHelpPage(&f, page, noBrowser), "");
  ASSERT_EQ(asked.size(), 1u);  // the desktop was asked first
  EXPECT_EQ(asked[0], QUrl::fromLocalFile(page));
  auto* viewer = f.findChild<THelpViewer*>();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->windowTitle(), "Corvalent Help");
  EXPECT_TRUE(viewer->Browser()->toPlainText().contains("Playing"));
  EXPECT_TRUE(viewer->Browser()->toPlainText().contains("Shift+Space"));
  // Asked again, the same window shows.
  EXPECT_EQ(OpenHelpPage(&f, page, noBrowser), "");
  EXPECT_EQ(f.findChildren<THelpViewer*>().size(), 1);
  Shoot(*viewer, "help-viewer");
  // A desktop that opens it: no window of the program's own is needed.
  viewer->hide();
  EXPECT_EQ(OpenHelpPage(&f, page, [](const QUrl&) { return true; }), "");
  EXPECT_FALSE(viewer->isVisible());

  // The reasons when neither can show it.
  EXPECT_EQ(OpenHelpPage(&f, QString::fromStdString(Path("none.html")), noBrowser),
            "the file is missing");
  const std::string empty = Path("empty.html");
  { std::ofstream touch(empty); }
  EXPECT_EQ(OpenHelpPage(&f, QString::fromStdString(empty), noBrowser), "the file is empty");
  EXPECT_FALSE(OpenHelpPage(&f, QString::fromStdString(Path("")), noBrowser).isEmpty())
      << "a folder";
}

// The File and Help menus hold the shell's dialogs and the update check in their order.
TEST_F(Help, FileAndHelpMenusAndTheAboutBoxLink) {
  TEditorForm& f = MakeForm();
  const auto named = [](QMenu* menu) {
    QStringList names;
    for (QAction* a : menu->actions())
      if (!a->objectName().isEmpty()) names << a->objectName();
    return names;
  };
  EXPECT_EQ(named(f.FileMenu()),
            QStringList({"NewAction", "OpenAction", "DuplicateAction", "SaveAction", "SaveAsAction",
                         "SaveSelectedAction", "CloseAction", "CloseAll", "PropertiesAction",
                         "SettingsAction", "KeysboardAction", "ExitAction"}));
  QMenu* help = f.menuBar()->actions().last()->menu();
  QStringList expected = {"HelpContentAction", "AboutAction"};
#ifdef CORVALENT_UPDATE_CHECK
  expected.insert(1, "CheckUpdatesAction");
  EXPECT_EQ(f.Action("CheckUpdatesAction")->text(), "&Check for updates...");
#endif
  EXPECT_EQ(named(help), expected);
  for (const char* name : {"SettingsAction", "KeysboardAction", "AboutAction"})
    EXPECT_TRUE(f.Action(name)->isEnabled()) << name << " without a document";
  EXPECT_FALSE(f.Action("PropertiesAction")->isEnabled());

  // The About box offers the update check exactly when the program has it.
  TAboutBox with(&f, [] {});
  EXPECT_NE(with.findChild<QLabel*>("CheckUpdates"), nullptr);
  TAboutBox without(&f);
  EXPECT_EQ(without.findChild<QLabel*>("CheckUpdates"), nullptr);
}
