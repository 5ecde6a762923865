// The status bar and the selection and cursor fields say only what is true now: texts shorten
// instead of running into each other, a hint goes with its command, the fields go with the
// selection and with the document.
#include <QAction>
#include <QElapsedTimer>
#include <QSlider>
#include <QStatusBar>
#include <QTest>

#include "editor.h"
#include "ui/elidedlabel.h"

using StatusTexts = EditorTest;

TEST_F(StatusTexts, ShortenAtTheNarrowestWindowInsteadOfOverlapping) {
  TEditorForm& f = MakeForm({SineFile("a-long-name-of-a-recording.wav", 2, 44100 * 3)});
  f.resize(f.minimumSize());
  QTest::qWait(20);
  auto* format = qobject_cast<TElidedLabel*>(f.statusPanel0);
  auto* cursor = qobject_cast<TElidedLabel*>(f.statusPanel1);
  ASSERT_TRUE(format && cursor);
  const auto place = [&f](QWidget* w) { return QRect(w->mapTo(&f, QPoint(0, 0)), w->size()); };
  EXPECT_LT(place(format).right(), place(cursor).left()) << "side by side";
  EXPECT_LT(place(cursor).right(), place(f.volumebar).left());
  for (TElidedLabel* label : {format, cursor}) {
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->ShownText()),
              label->contentsRect().width());
    if (label->ShownText() != label->text()) {
      EXPECT_TRUE(label->ShownText().endsWith(QStringLiteral("…")));
      EXPECT_EQ(label->toolTip(), label->text()) << "the whole text on hover";
    }
  }
  // Wide enough, the texts are whole.
  f.resize(1600, f.height());
  QTest::qWait(20);
  if (f.width() >= 1200) EXPECT_EQ(format->ShownText(), format->text());
}

TEST_F(StatusTexts, AHintGoesWhenItsCommandGoesOff) {
  TEditorForm& f = MakeForm({SineFile("tone.wav", 2, 4410)});
  TMDIChild* child = f.ActiveChild();
  f.Action("PlayAction")->trigger();
  ASSERT_TRUE(child->Playing());
  // The pointer rests on Stop: its hint shows, and playback ends by itself under it.
  f.statusBar()->showMessage(f.Action("StopAction")->statusTip());
  QElapsedTimer clock;
  clock.start();
  while (child->Playing() && clock.elapsed() < 10000) QTest::qWait(10);
  ASSERT_FALSE(Enabled("StopAction"));
  EXPECT_EQ(f.statusBar()->currentMessage(), "");
}

TEST_F(StatusTexts, FieldsFollowTheSelectionAndTheDocument) {
  TEditorForm& f = MakeForm({SineFile("tone.wav", 2, 44100)});
  f.Action("SmplScalesAction")->trigger();
  f.selstart->setText("1000");
  f.selstop->setText("2999");
  f.sel->click();
  // Unticking Selection only sets the range aside: ticking again brings it back.
  f.Action("DeselectAction")->trigger();
  EXPECT_EQ(f.selstop->text(), "2999");
  f.sel->click();
  ASSERT_TRUE(f.ActiveChild()->HasSelection());
  // Deleted, the range is gone with its audio.
  f.Action("DeleteAction")->trigger();
  ASSERT_FALSE(f.ActiveChild()->HasSelection());
  EXPECT_FALSE(f.sel->isChecked());
  EXPECT_EQ(f.selstart->text(), "0");
  EXPECT_EQ(f.selstop->text(), "0") << "no end of a selection that is gone";

  // A position picked while nothing is selected stays to be applied.
  f.selstop->setText("500");
  f.Action("GoEndAction")->trigger();
  EXPECT_EQ(f.selstop->text(), "500");

  EXPECT_NE(f.statusPanel1->text(), "");
  answers = {TMsgResult::No};  // the deletion is not saved
  f.Action("CloseAction")->trigger();
  QCoreApplication::processEvents();
  ASSERT_EQ(f.Children().size(), 0);
  EXPECT_EQ(f.selstart->text(), "");
  EXPECT_EQ(f.selstop->text(), "");
  EXPECT_EQ(f.timedisplay->text(), "00:00:00.000");
  EXPECT_EQ(f.statusPanel0->text(), "");
  EXPECT_EQ(f.statusPanel1->text(), "");
}
