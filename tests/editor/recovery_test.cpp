// The question at start about documents a killed program left: Later keeps them, Recover opens
// them as they were (modified, under their file names), Discard removes them.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "editor.h"
#include "support/killedprogram.h"
#include "support/testpaths.h"
#include "ui/recoveryquestion.h"

namespace {

const char* ShotFolder() { return std::getenv("CORVALENT_SCREENSHOTS"); }

class RecoveryQuestion : public EditorTest {
 protected:
  std::vector<float> KilledEditing(const std::string& path, int64_t first, int64_t last) {
    return ::KilledEditing(path, first, last, Path("expected" + std::to_string(first)));
  }

  // Answers the next recovery question with the button of that name (a screenshot first).
  void AnswerWith(const QString& button, const std::string& shot = "") {
    QTimer::singleShot(0, [button, shot] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->objectName(), "RecoveryQuestion");
      if (!shot.empty() && ShotFolder()) {
        const QString file = QString::fromLocal8Bit(ShotFolder()) +
                             QStringLiteral("/editor-%1@%2x.png")
                                 .arg(QString::fromStdString(shot))
                                 .arg(box->devicePixelRatioF());
        EXPECT_TRUE(box->grab().save(file));
      }
      box->findChild<QPushButton*>(button)->click();
    });
  }
};

TEST_F(RecoveryQuestion, LaterKeepsRecoverOpensDiscardRemoves) {
  TEditorForm& f = MakeForm();
  const std::string flac = Path("take.flac");
  WriteSoundFile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 30000, Sine(440, 44100));
  const std::vector<float> expected = KilledEditing(flac, 100, 10099);
  ASSERT_EQ(FindRecoverable().size(), 1u);
  const QString text = RecoveryQuestionText(FindRecoverable());
  EXPECT_TRUE(text.contains(QString::fromStdString(flac))) << text.toStdString();
  EXPECT_TRUE(text.contains("44100 Hz stereo"));
  EXPECT_TRUE(text.contains("the undo history is not recovered"));

  // While the question waits for its answer, another instance starting (here the command
  // line) leaves the documents alone; Later frees them again.
  const std::string listing =
      "TMPDIR=" + root_ + "/engine " + std::string(CliPath()) + " recovered 2>/dev/null";
  std::string listedMeanwhile = "not asked";
  QTimer::singleShot(0, [&] { listedMeanwhile = CommandOutput(listing); });
  AnswerWith("Later");
  EXPECT_EQ(OfferRecovery(f), TRecoveryAnswer::Later);
  EXPECT_EQ(listedMeanwhile, "");
  EXPECT_NE(CommandOutput(listing), "");
  EXPECT_EQ(f.ActiveChild(), nullptr);
  ASSERT_EQ(FindRecoverable().size(), 1u);

  AnswerWith("Recover", "recovery-question");
  EXPECT_EQ(OfferRecovery(f), TRecoveryAnswer::Recover);
  ASSERT_NE(f.ActiveChild(), nullptr);
  // Arranged as an opened file is: alone and tiled, it fills the document area.
  EXPECT_EQ(f.MdiArea()->activeSubWindow()->geometry(), f.MdiArea()->viewport()->rect());
  Twavefile& doc = f.ActiveChild()->Document();
  EXPECT_EQ(doc.FileName(), flac);
  EXPECT_TRUE(doc.Modified());
  EXPECT_EQ(doc.Length(), 20000);
  std::vector<float> samples(static_cast<size_t>(doc.Length()) * 2);
  doc.Table()->ReadFrames(0xFFFF, samples.data(), 0, doc.Length());
  EXPECT_EQ(samples, expected);
  EXPECT_TRUE(FindRecoverable().empty());
  EXPECT_EQ(OfferRecovery(f), TRecoveryAnswer::None);

  KilledEditing(flac, 0, 99);
  AnswerWith("Discard");
  EXPECT_EQ(OfferRecovery(f), TRecoveryAnswer::Discard);
  EXPECT_TRUE(FindRecoverable().empty());
}

}  // namespace
