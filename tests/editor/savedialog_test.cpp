// Where the save dialogs start: the document's folder, its name (Save As only) and its own
// format when it can be written; an untitled document starts where the last save went.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <filesystem>

#include "editor.h"

namespace {

struct TDialogStart {
  QString folder;
  QString name;  // the file name filled in, empty when none
  QString filter;
};

}  // namespace

class SaveDialogStart : public EditorTest {
 protected:
  // Runs a save command and records how its dialog starts; the dialog is cancelled.
  TDialogStart StartOf(const char* action) {
    TDialogStart start;
    form->runFileDialog = [&start](QFileDialog& dialog) {
      start.folder = dialog.directory().absolutePath();
      const QStringList files = dialog.selectedFiles();
      const QFileInfo first(files.value(0));
      if (!files.isEmpty() && !first.isDir()) start.name = first.fileName();
      start.filter = dialog.selectedNameFilter();
      return int(QDialog::Rejected);
    };
    form->Action(action)->trigger();
    return start;
  }
};

TEST_F(SaveDialogStart, FromTheDocumentsFolderNameAndFormat) {
  std::filesystem::create_directories(Path("music"));
  const std::string song = Path("music/song.flac");
  WriteSoundFile(song, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 4410, Sine(440, 44100, 0.5f));
  TEditorForm& f = MakeForm({QString::fromStdString(song)});
  ASSERT_NE(f.ActiveChild(), nullptr);
  const QString music = QString::fromStdString(Path("music"));

  const TDialogStart saveAs = StartOf("SaveAsAction");
  EXPECT_EQ(saveAs.folder, music);
  EXPECT_EQ(saveAs.name, "song.flac");
  EXPECT_EQ(saveAs.filter, "FLAC files (*.flac)");

  f.Action("SelectAllAction")->trigger();
  const TDialogStart selected = StartOf("SaveSelectedAction");
  EXPECT_EQ(selected.folder, music);
  EXPECT_EQ(selected.name, "") << "the part is named by the person";
  EXPECT_EQ(selected.filter, "FLAC files (*.flac)");
}

TEST_F(SaveDialogStart, UntitledStartsAtHomeThenWhereTheLastSaveWent) {
  TEditorForm& f = MakeForm();
  f.Action("NewAction")->trigger();
  ASSERT_NE(f.ActiveChild(), nullptr);
  const TDialogStart first = StartOf("SaveAsAction");
  EXPECT_EQ(first.folder, QDir::homePath());
  EXPECT_TRUE(first.name.startsWith("Untitled-")) << first.name.toStdString();
  EXPECT_EQ(first.filter, "WAV files (*.wav)");

  // Saved as Ogg Vorbis into a folder of its own: the next untitled document starts there,
  // in that format.
  std::filesystem::create_directories(Path("out"));
  fileAnswers.push_back({5, QString::fromStdString(Path("out/take.ogg"))});
  f.runFileDialog = [this](QFileDialog& dialog) { return AnswerFileDialog(dialog); };
  f.Action("SaveAsAction")->trigger();
  ASSERT_TRUE(std::filesystem::exists(Path("out/take.ogg")));
  f.Action("NewAction")->trigger();
  const TDialogStart next = StartOf("SaveAsAction");
  EXPECT_EQ(next.folder, QString::fromStdString(Path("out")));
  EXPECT_EQ(next.filter, "Ogg Vorbis files (*.ogg)");
}
