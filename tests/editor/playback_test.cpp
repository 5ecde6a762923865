// Playing a document from the window: the transport commands, the cursor following the play
// position, the level meter fed while playing and reset when playback ends by itself.
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <set>

#include "editor.h"
#include "view/vumeter.h"
#include "view/waveview.h"

using Playback = EditorTest;

TEST_F(Playback, PlaysOnTheVirtualDeviceWhileTheCursorFollows) {
  TEditorForm& f = MakeForm();
  const int64_t frames = 44100;  // one second, a quarter of a second at the device's speed
  f.OpenAudioFile(SineFile("tone.wav", 2, frames));
  TMDIChild* child = f.ActiveChild();
  ASSERT_TRUE(child->Document().Ready());

  f.Action("PlayAction")->trigger();
  ASSERT_TRUE(child->Playing());
  EXPECT_FALSE(Enabled("PlayAction"));
  EXPECT_FALSE(Enabled("PlayLoopAction"));
  EXPECT_TRUE(Enabled("StopAction"));
  EXPECT_TRUE(Enabled("PauseAction"));
  // One key starts and stops: Space now belongs to Stop.
  EXPECT_EQ(f.Action("StopAction")->shortcut(), QKeySequence(Qt::Key_Space));

  std::vector<int64_t> cursor;
  std::set<QString> shown;
  int loudest = 0;
  QElapsedTimer clock;
  clock.start();
  while (child->Playing() && clock.elapsed() < 10000) {
    QTest::qWait(10);
    if (!child->Playing()) break;
    cursor.push_back(child->Cursor());
    shown.insert(f.timedisplay->text());
    loudest = std::max(loudest, f.VUMeter1->Bar(0));
  }
  ASSERT_FALSE(child->Playing()) << "playback ends by itself";
  ASSERT_GT(cursor.size(), 3u);
  EXPECT_TRUE(std::is_sorted(cursor.begin(), cursor.end())) << "the cursor only moves forward";
  EXPECT_GT(cursor.back(), frames / 2);
  EXPECT_GT(shown.size(), 2u) << "the cursor display follows";
  EXPECT_GT(loudest, 0) << "the meter was fed";
  EXPECT_GE(heardFrames.load(), frames);

  // Ended by itself: Stop ran, the meter is blank, the key is Play's again.
  EXPECT_TRUE(Enabled("PlayAction"));
  EXPECT_FALSE(Enabled("StopAction"));
  EXPECT_EQ(f.VUMeter1->Bar(0), 0);
  EXPECT_EQ(f.Action("PlayAction")->shortcut(), QKeySequence(Qt::Key_Space));
  EXPECT_TRUE(messages.empty());
}

TEST_F(Playback, StopAndLoop) {
  TEditorForm& f = MakeForm();
  f.OpenAudioFile(SineFile("tone.wav", 1, 44100 * 4));
  TMDIChild* child = f.ActiveChild();
  child->View()->SelectAndNotify(0, 4409, true);
  f.Action("PlayLoopAction")->trigger();
  ASSERT_TRUE(child->Playing());
  // A tenth of a second loops at the device's speed and keeps playing past its first pass
  // (waited for, not timed: a sanitizer build runs the device's hand-offs much slower).
  QTRY_VERIFY_WITH_TIMEOUT(heardFrames.load() > 3 * 4410, 10000);
  EXPECT_TRUE(child->Playing());
  f.Action("StopAction")->trigger();
  QTest::qWait(20);
  EXPECT_FALSE(child->Playing());
  EXPECT_TRUE(Enabled("PlayAction"));
  EXPECT_TRUE(Enabled("PlayLoopAction"));
  EXPECT_FALSE(Enabled("PauseAction"));
}

// A start that fails leaves the transport as it was: Play can be tried again with its key, and
// the message names what failed on this system.
TEST_F(Playback, AFailedStartLeavesPlayUsable) {
  TWaveView::SetPlayerDeviceFactory([](const TDSGuid*) {
    const TDSGuid nowhere{"ALSA", "Nowhere"};
    return std::make_unique<TDirectSound>(&nowhere);  // the real output layer, a missing device
  });
  TEditorForm& f = MakeForm();
  f.OpenAudioFile(SineFile("tone.wav", 2, 4410));
  TMDIChild* child = f.ActiveChild();
  ASSERT_TRUE(child->Document().Ready());
  for (const char* command : {"PlayAction", "PlayLoopAction"}) {
    SCOPED_TRACE(command);
    messages.clear();
    f.Action(command)->trigger();
    EXPECT_FALSE(child->Playing());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "Corvalent: No sound output device is available. The device \"Nowhere\" (ALSA) is "
              "not present.");
    EXPECT_TRUE(Enabled("PlayAction"));
    EXPECT_TRUE(Enabled("PlayLoopAction"));
    EXPECT_FALSE(Enabled("StopAction"));
    EXPECT_FALSE(Enabled("PauseAction"));
    EXPECT_EQ(f.Action("PlayAction")->shortcut(), QKeySequence(Qt::Key_Space));
    EXPECT_TRUE(f.Action("StopAction")->shortcut().isEmpty());
  }
}

TEST_F(Playback, PausedTheMeterHoldsItsReading) {
  TEditorForm& f = MakeForm();
  f.OpenAudioFile(SineFile("tone.wav", 1, 44100 * 8));
  TMDIChild* child = f.ActiveChild();
  f.Action("PlayAction")->trigger();
  ASSERT_TRUE(child->Playing());
  QTRY_VERIFY_WITH_TIMEOUT(f.VUMeter1->Bar(0) > 0, 10000);
  f.Action("PauseAction")->trigger();
  ASSERT_TRUE(child->View()->Paused());
  QTest::qWait(50);  // the last reading may still arrive
  const int held = f.VUMeter1->Bar(0);
  const int peak = f.VUMeter1->Peak(0);
  EXPECT_GT(held, 0);
  QTest::qWait(200);  // twenty ticks of the meter's timer: a fed meter would fall 60 pixels
  EXPECT_EQ(f.VUMeter1->Bar(0), held);
  EXPECT_EQ(f.VUMeter1->Peak(0), peak);
  f.Action("PauseAction")->trigger();  // resumes, the meter moves again
  EXPECT_FALSE(child->View()->Paused());
  f.Action("StopAction")->trigger();
  EXPECT_EQ(f.VUMeter1->Bar(0), 0);
}
