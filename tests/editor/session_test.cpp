// A person's session through the window objects: a file from the command line, a selection typed
// into the selection fields, Delete, Undo, Redo, Save As WAV, and the saved samples checked.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <cmath>
#include <fstream>

#include "editor.h"
#include "view/waveview.h"

using Session = EditorTest;

TEST_F(Session, OpenSelectDeleteUndoRedoSaveAs) {
  const int64_t frames = 44100;
  const QString in = SineFile("in.wav", 2, frames);
  const std::vector<float> original = ReadSoundFile(in.toStdString());
  TEditorForm& f = MakeForm({in});  // the command line opens at the first show
  ASSERT_EQ(f.Children().size(), 1);
  TMDIChild* child = f.ActiveChild();
  ASSERT_TRUE(child->Document().Ready());
  EXPECT_EQ(child->Document().Length(), frames);
  EXPECT_EQ(Shown(&f), "in.wav - Corvalent");
  EXPECT_EQ(Shown(child), "in.wav");
  EXPECT_EQ(f.statusPanel0->text(),
            " Format: 44100 Hz, 2 Channel(s), Duration: 00:00:01.000");

  // Frames 1000 .. 2999 through the fields, in samples.
  f.Action("SmplScalesAction")->trigger();
  f.selstart->setText("1000");
  f.selstop->setText("2999");
  f.sel->click();
  ASSERT_TRUE(child->HasSelection());
  EXPECT_EQ(child->SelStart(), 1000);
  EXPECT_EQ(child->SelEnd(), 2999);
  EXPECT_TRUE(Enabled("DeleteAction"));

  f.Action("DeleteAction")->trigger();
  // The view's selection ends are inclusive: 2000 frames go.
  EXPECT_EQ(child->Document().Length(), frames - 2000);
  EXPECT_EQ(Shown(child), "in.wav*") << "unsaved changes are marked";
  EXPECT_EQ(Shown(&f), "in.wav* - Corvalent");
  f.Action("UndoAction")->trigger();
  EXPECT_EQ(child->Document().Length(), frames);
  f.Action("RedoAction")->trigger();
  EXPECT_EQ(child->Document().Length(), frames - 2000);

  // Save As with the WAV type chosen and a name whose extension no format has: the type decides
  // the extension.
  const QString typed = QString::fromStdString(Path("out.take"));
  fileAnswers.push_back({0, typed});
  dialogs.answers.push_back({true, {{"codec", "float"}}});
  f.Action("SaveAsAction")->trigger();
  const std::string saved = Path("out.wav");
  ASSERT_TRUE(std::filesystem::exists(saved)) << "saved as .wav";
  EXPECT_FALSE(std::filesystem::exists(typed.toStdString()));
  EXPECT_EQ(Shown(child), "out.wav");
  EXPECT_EQ(Shown(&f), "out.wav - Corvalent");
  // One type per writer, in the registry's order, each naming its pattern once.
  EXPECT_EQ(fileDialogFilters,
            (QStringList{"WAV files (*.wav)", "MP3 files (*.mp3)", "Ogg Opus files (*.opus)",
                         "FLAC files (*.flac)", "AIFF files (*.aiff)",
                         "Ogg Vorbis files (*.ogg)", "Windows Media Audio files (*.wma)",
                         "MPEG4 AAC Audio (*.m4a)"}));
  EXPECT_FALSE(child->Document().Modified());
  EXPECT_FALSE(Enabled("SaveAction"));

  int rate = 0, channels = 0;
  const std::vector<float> out = ReadSoundFile(saved, &rate, &channels);
  ASSERT_EQ(channels, 2);
  EXPECT_EQ(rate, 44100);
  std::vector<float> expected(original.begin(), original.begin() + 1000 * 2);
  expected.insert(expected.end(), original.begin() + 3000 * 2, original.end());
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_EQ(out, expected);

  // The recent-files list got the opened file and the saved one is not pushed by saving.
  EXPECT_EQ(f.RecentFiles().Items().value(0), in);
}

TEST_F(Session, SelectionFieldsClampTheEndAndTheCommandsSelect) {
  TEditorForm& f = MakeForm();
  f.OpenAudioFile(SineFile("a.wav", 1, 1000, 1000));
  TMDIChild* child = f.ActiveChild();
  f.Action("SmplScalesAction")->trigger();
  f.selstart->setText("10");
  f.selstop->setText("5000");
  f.sel->click();
  EXPECT_EQ(child->SelEnd(), 999);
  EXPECT_EQ(f.selstop->text(), "999");

  child->View()->SetCursorPos(400);
  f.Action("SelectFromEndAction")->trigger();
  EXPECT_EQ(child->SelStart(), 400);
  EXPECT_EQ(child->SelEnd(), 999);
  EXPECT_EQ(child->Cursor(), 400) << "Select From the End leaves the cursor";

  f.Action("SelectFromBeginningAction")->trigger();
  EXPECT_EQ(child->SelStart(), 0);
  EXPECT_EQ(child->SelEnd(), 400);

  f.Action("SelectAllAction")->trigger();
  EXPECT_EQ(child->SelStart(), 0);
  EXPECT_EQ(child->SelEnd(), 999);
  EXPECT_TRUE(f.sel->isChecked());

  f.Action("DeselectAction")->trigger();
  EXPECT_FALSE(child->HasSelection());
  EXPECT_FALSE(Enabled("CutAction"));

  // Begin and End Selection take the cursor into the fields.
  child->View()->SetCursorPos(123);
  f.Action("BeginSelectionAction")->trigger();
  EXPECT_EQ(f.selstart->text(), "123");
}

TEST_F(Session, NewDuplicateAndSplitOpenNewWindows) {
  TEditorForm& f = MakeForm();
  dialogs.answers.push_back({false, {}});  // the format dialog cancelled
  f.Action("NewAction")->trigger();
  EXPECT_TRUE(f.Children().isEmpty());
  EXPECT_EQ(f.untitledCounter(), 0);

  dialogs.answers.push_back({true, {{"rate", "22050"}, {"channels", "2"}}});
  f.Action("NewAction")->trigger();
  ASSERT_EQ(f.Children().size(), 1);
  TMDIChild* fresh = f.ActiveChild();
  // Nothing of a new document is on disk yet: it counts as unsaved.
  EXPECT_EQ(Shown(fresh), "Untitled-0*");
  EXPECT_EQ(fresh->Document().SampleRate(), 22050u);
  EXPECT_EQ(fresh->Document().Channels(), 2);
  EXPECT_TRUE(f.RecentFiles().Items().isEmpty()) << "a name without extension is not recent";

  f.OpenAudioFile(SineFile("b.wav", 1, 3000, 1000));
  f.Action("DuplicateAction")->trigger();
  ASSERT_EQ(f.Children().size(), 3);
  EXPECT_EQ(Shown(f.ActiveChild()), "Untitled-1*");
  EXPECT_EQ(f.ActiveChild()->Document().Length(), 3000);

  // Split into three parts: Untitled-0 .. 2 whatever the counter, which stays.
  f.OpenAudioFile(QString::fromStdString(Path("b.wav")));
  dialogs.answers.push_back({true, {{"parts", "3"}}});
  f.Action("SplitAction")->trigger();
  ASSERT_EQ(f.Children().size(), 6);
  QStringList names;
  int64_t total = 0;
  for (int i = 3; i < 6; ++i) {
    names << Shown(f.Children()[i]);
    total += f.Children()[i]->Document().Length();
  }
  EXPECT_EQ(names, QStringList({"Untitled-0*", "Untitled-1*", "Untitled-2*"}));
  EXPECT_EQ(total, 3000);
  EXPECT_EQ(f.untitledCounter(), 2);
}

// A name typed with a registered extension picks that format, whatever the list shows, and the
// list follows it the next time.
TEST_F(Session, TheTypedExtensionChoosesTheFormat) {
  TEditorForm& f = MakeForm({SineFile("in.wav", 2, 4410)});
  ASSERT_EQ(f.Children().size(), 1);
  fileAnswers.push_back({0, QString::fromStdString(Path("target.flac"))});  // the list shows WAV
  f.Action("SaveAsAction")->trigger();
  EXPECT_TRUE(std::filesystem::exists(Path("target.flac")));
  EXPECT_FALSE(std::filesystem::exists(Path("target.wav")));
  EXPECT_EQ(Shown(f.ActiveChild()), "target.flac");
  int rate = 0;
  EXPECT_EQ(ReadSoundFile(Path("target.flac"), &rate).size(), 4410u * 2);
  // Next time the list starts at FLAC: a name without an extension becomes a FLAC file.
  fileAnswers.push_back({-1, QString::fromStdString(Path("again"))});
  f.Action("SaveAsAction")->trigger();
  EXPECT_TRUE(std::filesystem::exists(Path("again.flac")));
}

TEST_F(Session, OpeningAnOpenFileAgainBringsItsWindowForward) {
  TEditorForm& f = MakeForm();
  const QString a = SineFile("Song.wav", 1, 1000);
  f.OpenAudioFile(a);
  f.OpenAudioFile(SineFile("other.wav", 1, 1000));
  ASSERT_EQ(f.Children().size(), 2);
  f.OpenAudioFile(a);
  EXPECT_EQ(f.Children().size(), 2);
  EXPECT_EQ(Shown(f.ActiveChild()), "Song.wav");
  // The same file by another name is the same file; another file whose name differs only in
  // letter case is another file.
  f.OpenAudioFile(QString::fromStdString(Path("./Song.wav")));
  EXPECT_EQ(f.Children().size(), 2);
  f.OpenAudioFile(SineFile("song.wav", 1, 1000));
  EXPECT_EQ(f.Children().size(), 3);
  EXPECT_EQ(Shown(f.ActiveChild()), "song.wav");
  // A path that is no file opens nothing and says nothing.
  f.OpenAudioFile(QString::fromStdString(Path("missing.wav")));
  EXPECT_EQ(f.Children().size(), 3);
  EXPECT_TRUE(messages.empty());
}

// Names on the command line that cannot be opened say why, as an unreadable file does; the
// files beside them open.
TEST_F(Session, CommandLineNamesThatCannotBeOpenedAreReported) {
  std::filesystem::create_directories(Path("folder"));
  const QString good = SineFile("good.wav", 1, 1000);
  TEditorForm& f = MakeForm({QString::fromStdString(Path("folder")), good,
                             QString::fromStdString(Path("missing.wav"))});
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  ASSERT_EQ(f.Children().size(), 1);
  EXPECT_EQ(Shown(f.ActiveChild()), "good.wav");
  const std::vector<std::string> all = [&] {
    std::vector<std::string> v = messages;
    v.insert(v.end(), exceptions.begin(), exceptions.end());
    return v;
  }();
  ASSERT_EQ(all.size(), 2u) << ::testing::PrintToString(all);
  EXPECT_NE(all[0].find("Is a directory"), std::string::npos) << all[0];
  EXPECT_NE(all[1].find("No such file or directory"), std::string::npos) << all[1];
}

TEST_F(Session, AnUnreadableFileClosesItsWindow) {
  TEditorForm& f = MakeForm();
  const std::string bad = Path("bad.wav");
  {
    std::ofstream out(bad);
    out << "not audio at all";
  }
  f.OpenAudioFile(QString::fromStdString(bad));
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.Children().isEmpty());
  EXPECT_FALSE(Enabled("SaveAction"));
  EXPECT_FALSE(messages.empty() && exceptions.empty()) << "the failure was reported";
}
