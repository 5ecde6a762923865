// The recording window: the live meter before recording, a recording into a new document and
// into the active one at the cursor (one undoable step), the document growing while it records.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "editor.h"
#include "playback/recorder.h"
#include "ui/recordform.h"
#include "view/vumeter.h"

namespace {

// A loud tone on the virtual input, at real time.
class RecordWindow : public EditorTest {
 protected:
  // Every capture the record window opens reads this virtual input instead of a device, so each
  // test here records a known, steady signal.
  void SetUp() override {
    EditorTest::SetUp();
    TVirtualInputOptions options;
    options.signal = [](int64_t frame, int channel) {
      // Peak 0.5 on each channel, each channel shifted by one radian, so the meter has a level to
      // show.
      return static_cast<float>(0.5 * std::sin(frame * 0.0627 + channel));
    };
    // The factory is static, and the lambda holds its own copy of `options`, which outlives SetUp.
    TRecordForm::SetCaptureFactory([options](const TDSGuid*, double, int, TCaptureTarget& target) {
      return OpenVirtualInput(options, target);
    });
  }
  void TearDown() override {
    // Cleared before the base teardown so no later test opens this virtual input.
    TRecordForm::SetCaptureFactory(nullptr);
    EditorTest::TearDown();
  }

  // Records for about `ms` milliseconds; the document's lengths seen on the way.
  std::vector<int64_t> RecordFor(TRecordForm& window, int ms) {
    window.RecordButton()->click();
    std::vector<int64_t> lengths;
    // One reading per 50 ms, so 800 ms gives 16 readings; before the recording creates its
    // document, Child() is null and that tick records nothing.
    for (int t = 0; t < ms; t += 50) {
      QTest::qWait(50);
      if (window.Child()) lengths.push_back(window.Child()->Document().Length());
    }
    window.StopButton()->click();
    return lengths;
  }
};

TEST_F(RecordWindow, MeterRunsBeforeRecordingAndARecordingBecomesANewDocument) {
  TEditorForm& f = MakeForm();
  ASSERT_TRUE(f.Action("RecordAction")->isEnabled());
  TRecordForm window(f);
  window.show();
  EXPECT_EQ(window.Devices()->itemText(0), "Default input (Virtual input)");
  EXPECT_EQ(window.Target()->count(), 1) << "without a document only a new one";
  EXPECT_TRUE(window.Rates()->isEnabled());
  window.Rates()->setCurrentIndex(3);  // 48000
  // The meter runs from the input before Record is pressed; 300 ms gives it readings.
  QTest::qWait(300);
  EXPECT_GT(window.Meter()->Bar(0), 0) << "the level shows before recording";
  EXPECT_FALSE(window.StopButton()->isEnabled());
  const std::vector<int64_t> lengths = RecordFor(window, 800);
  ASSERT_NE(window.Child(), nullptr);
  Twavefile& doc = window.Child()->Document();
  EXPECT_EQ(doc.SampleRate(), 48000u);
  EXPECT_EQ(doc.Channels(), 2);
  // About 800 ms were recorded at 48000 Hz, so more than half a second (24000 frames) is expected.
  EXPECT_GT(doc.Length(), 48000 / 2);
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_FALSE(doc.Busy());
  EXPECT_GT(std::count_if(lengths.begin(), lengths.end(), [](int64_t n) { return n > 0; }), 3)
      << "the waveform grows while recording";
  // Sorted readings show the document only grew, never shrank or restarted.
  EXPECT_TRUE(std::is_sorted(lengths.begin(), lengths.end()));
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(window.RecordButton()->isEnabled()) << "ready for another take";
}

TEST_F(RecordWindow, IntoTheActiveDocumentAtTheCursorAsOneStep) {
  TEditorForm& f = MakeForm({SineFile("sine.wav", 2, 44100)});
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return f.ActiveChild() && f.ActiveChild()->Document().Ready(); }));
  TMDIChild* child = f.ActiveChild();
  child->View()->SetCursorPos(1000);
  TRecordForm window(f);
  window.show();
  // With a document open, the target starts on it at index 1; index 0 is the new document.
  ASSERT_EQ(window.Target()->currentIndex(), 1);
  EXPECT_FALSE(window.Rates()->isEnabled()) << "the document's own format";
  window.RecordButton()->click();
  EXPECT_TRUE(child->Document().Busy()) << "editing waits while recording";
  EXPECT_FALSE(window.Devices()->isEnabled());
  QTest::qWait(600);
  if (!qEnvironmentVariableIsEmpty("CORVALENT_SCREENSHOTS")) {
    const QString folder = qEnvironmentVariable("CORVALENT_SCREENSHOTS");
    QDir().mkpath(folder);
    const QString scale = QString::number(window.devicePixelRatioF());
    EXPECT_TRUE(window.grab().save(folder + "/record-window@" + scale + "x.png"));
    f.resize(1000, 700);
    QTest::qWait(100);
    EXPECT_TRUE(f.grab().save(folder + "/record-main@" + scale + "x.png"));
  }
  window.StopButton()->click();
  Twavefile& doc = child->Document();
  // The file had 44100 frames, so the surplus is what recording inserted; 600 ms should exceed
  // 11025.
  const int64_t recorded = doc.Length() - 44100;
  EXPECT_GT(recorded, 44100 / 4);
  EXPECT_EQ(doc.UndoCount(), 1);
  EXPECT_EQ(child->SelStart(), 1000) << "the recording is selected";
  // The selection end is inclusive: 20000 frames inserted at 1000 end at 20999.
  EXPECT_EQ(child->SelEnd(), 1000 + recorded - 1);
  f.Action("UndoAction")->trigger();
  // The single undo step removes the whole inserted recording.
  EXPECT_EQ(doc.Length(), 44100);
}

}  // namespace
