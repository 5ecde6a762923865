// The window on a desktop: after a dialog, a message box or a progress window closes, the keys
// reach the document again without a click; a stored size never makes it larger than the screen.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QtTest/QTest>

#include "editor.h"
#include "engine/editdialogs.h"
#include "view/waveview.h"

using Desktop = EditorTest;

namespace {

// Lets the queued focus hand-back run.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Shows a dialog of the main window modally and closes it by Return, as a person would.
void AcceptByReturn(QDialog& dialog) {
  QTimer::singleShot(0, &dialog, [&dialog] {
    QTest::keyClick(&dialog, Qt::Key_Return);
    if (dialog.isVisible()) dialog.accept();
  });
  dialog.exec();
}

}  // namespace

TEST_F(Desktop, ReturnsToTheDocumentAfterEachKindOfWindow) {
  TEditorForm& f = MakeForm({SineFile("in.wav", 2, 44100)});
  TMDIChild* child = f.ActiveChild();
  ASSERT_NE(child, nullptr);
  f.activateWindow();
  const std::vector<std::pair<const char*, std::function<void()>>> windows = {
      {"settings dialog",
       [&] {
         QDialog dialog(&f);
         auto* field = new QLineEdit(&dialog);
         field->setFocus();
         AcceptByReturn(dialog);
       }},
      {"message box",
       [&] {
         QMessageBox box(QMessageBox::Information, "Corvalent", "Done.", QMessageBox::Ok, &f);
         AcceptByReturn(box);
       }},
      {"progress window", [&] { f.Action("InvertAction")->trigger(); }},
  };
  for (const auto& [kind, show] : windows) {
    // Focus somewhere in the main window that is no field (the Selection box).
    f.sel->setFocus();
    show();
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), child->View()) << kind;
  }
  // Ctrl+Z now reaches the window's Undo: the invert is undone.
  ASSERT_FALSE(Enabled("RedoAction"));
  QTest::keyClick(f.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Enabled("RedoAction"));
}

TEST_F(Desktop, ASelectionFieldBeingTypedInKeepsIt) {
  TEditorForm& f = MakeForm({SineFile("in.wav", 2, 44100)});
  f.activateWindow();
  f.selstart->setFocus();
  QMessageBox box(QMessageBox::Warning, "Corvalent", "Not valid.", QMessageBox::Ok, &f);
  AcceptByReturn(box);
  Settle();
  EXPECT_EQ(QApplication::focusWidget(), f.selstart)
      << QApplication::focusWidget()->metaObject()->className();
}

TEST_F(Desktop, AStoredSizeLargerThanTheScreenIsFitted) {
  config.width = 3840;
  config.height = 2120;
  TEditorForm& f = MakeForm();
  const QRect area = f.screen()->availableGeometry();
  EXPECT_TRUE(area.contains(f.frameGeometry()))
      << f.frameGeometry().width() << "x" << f.frameGeometry().height() << " on "
      << area.width() << "x" << area.height();
}

TEST_F(Desktop, TypedSelectionFieldsApplyOnEnterAndWhenLeft) {
  TEditorForm& f = MakeForm({SineFile("in.wav", 2, 3 * 44100)});
  TMDIChild* child = f.ActiveChild();
  ASSERT_NE(child, nullptr);
  f.activateWindow();
  Settle();
  const auto type = [](QLineEdit* field, const char* text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
  };
  // Begin in a short form, left with Tab: the selection is there, the focus went on.
  type(f.selstart, "0.5");
  QTest::keyClick(f.selstart, Qt::Key_Tab);
  Settle();
  EXPECT_TRUE(child->HasSelection());
  EXPECT_TRUE(f.sel->isChecked());
  // (End still reads 0: the frames between the two.)
  EXPECT_EQ(child->SelStart(), 0);
  EXPECT_EQ(child->SelEnd(), 22050);
  EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(f.PickStartMS))
      << "the focus stays where Tab took it";
  // End as minutes and seconds, confirmed by Enter: applied, and the keys go to the view again.
  type(f.selstop, "0:02");
  QTest::keyClick(f.selstop, Qt::Key_Return);
  Settle();
  EXPECT_EQ(child->SelStart(), 22050);
  EXPECT_EQ(child->SelEnd(), 88200);
  EXPECT_EQ(QApplication::focusWidget(), child->View());
  EXPECT_TRUE(exceptions.empty());

  // A text that is no time: the message shows what may be typed; the selection stays. (The field
  // takes only digits, blanks, colons and points.)
  type(f.selstart, "1:2:3:4");
  QTest::keyClick(f.selstart, Qt::Key_Return);
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_EQ(exceptions[0],
            "'1:2:3:4' is not a valid time: type hh:mm:ss.zzz, or shorter, as in 12, 1:30 "
            "or 1:02:03.5");
  EXPECT_EQ(child->SelStart(), 22050);

  // In samples, the fields take whole numbers.
  f.Action("SmplScalesAction")->trigger();
  type(f.selstart, " 1000 ");
  QTest::keyClick(f.selstart, Qt::Key_Return);
  EXPECT_EQ(child->SelStart(), 1000);
  type(f.selstop, " ");
  QTest::keyClick(f.selstop, Qt::Key_Return);
  ASSERT_EQ(exceptions.size(), 2u);
  EXPECT_EQ(exceptions[1], "' ' is not a valid sample position: type a whole number of samples");
}

TEST_F(Desktop, EditsUndoAndRedoStayInSight) {
  const int64_t frames = 44100 * 60;
  TEditorForm& f = MakeForm({SineFile("in.wav", 1, frames)});
  TMDIChild* child = f.ActiveChild();
  TWaveView* view = child->View();
  f.Action("Zoom11Action")->trigger();  // a few thousand frames in sight, at the start
  ASSERT_LT(view->ViewEnd(), 44100);
  const auto inSight = [view](int64_t frame) {
    return view->ViewStart() <= frame && frame <= view->ViewEnd();
  };
  view->SelectAndNotify(1000, 1099, true);  // fits in sight
  f.Action("CopyAction")->trigger();
  f.Action("DeselectAction")->trigger();

  // Paste at the end: the pasted audio is selected, in sight, the cursor at its end.
  f.Action("PasteEndAction")->trigger();
  ASSERT_EQ(child->Document().Length(), frames + 100);
  EXPECT_EQ(view->SelStart(), frames);
  EXPECT_EQ(child->Cursor(), frames + 99);
  EXPECT_TRUE(inSight(frames) && inSight(frames + 99));
  // Undo: the cursor stays at the end, where the audio went, instead of jumping to the start.
  f.Action("UndoAction")->trigger();
  ASSERT_EQ(child->Document().Length(), frames);
  EXPECT_EQ(child->Cursor(), frames - 1);
  EXPECT_TRUE(inSight(frames - 1));
  // Redo: the pasted audio again, with the cursor at its end.
  f.Action("RedoAction")->trigger();
  ASSERT_EQ(child->Document().Length(), frames + 100);
  EXPECT_EQ(child->Cursor(), frames + 99);
  EXPECT_TRUE(inSight(frames + 99));

  // A deletion far from the view: the cursor goes to where the audio was taken out, in sight;
  // after undo and redo it is there again.
  view->SelectAndNotify(0, 0, false);
  f.Action("ZoomFullAction")->trigger();
  f.Action("Zoom11Action")->trigger();
  const int64_t cut = 30 * 44100;
  view->SelectAndNotify(cut, cut + 99, true);
  view->SetCursorPos(0);
  view->ShowFrames(0, 0);
  ASSERT_FALSE(inSight(cut));
  f.Action("DeleteAction")->trigger();
  EXPECT_FALSE(child->HasSelection());
  EXPECT_EQ(child->Cursor(), cut);
  EXPECT_TRUE(inSight(cut));
  f.Action("UndoAction")->trigger();
  EXPECT_TRUE(child->HasSelection());  // the deleted range comes back selected
  EXPECT_TRUE(inSight(cut + 99));
  view->ShowFrames(0, 0);
  f.Action("RedoAction")->trigger();
  EXPECT_EQ(child->Cursor(), cut);
  EXPECT_TRUE(inSight(cut));
}

TEST_F(Desktop, ConvertAudioStartsFromTheDocumentsFormat) {
  TEditorForm& f = MakeForm({SineFile("in.wav", 2, 4800, 48000)});
  // The last choice was mono at 96000 Hz (New, or an earlier conversion).
  TFormatRequest& format = FormatSettings();
  format.rateIndex = 0;
  format.channelsIndex = 0;
  // Accepted as it shows: nothing about the audio changes.
  dialogs.answers.push_back({true, {}});
  f.Action("ConvertAction")->trigger();
  EXPECT_EQ(dialogs.shown.back(), "formatsettings");
  EXPECT_EQ(format.Rate(), 48000u);
  EXPECT_EQ(format.Channels(), 2);
  EXPECT_EQ(f.ActiveChild()->Document().SampleRate(), 48000u);
  EXPECT_EQ(f.ActiveChild()->Document().Channels(), 2);

  // A rate the list does not have keeps the last choice; the channels still follow.
  f.OpenAudioFile(SineFile("odd.wav", 1, 1234, 12345));
  format.rateIndex = 4;
  format.channelsIndex = 1;
  dialogs.answers.push_back({false, {}});
  f.Action("ConvertAction")->trigger();
  EXPECT_EQ(format.Rate(), 44100u);
  EXPECT_EQ(format.Channels(), 1);
}

TEST_F(Desktop, TheWheelZoomsAndScrollsSideways) {
  TEditorForm& f = MakeForm({SineFile("in.wav", 1, 44100 * 60)});
  TWaveView* view = f.ActiveChild()->View();
  // Over the middle of the waveform, as from the desktop (only such events go on to the
  // widgets around the one under the pointer).
  const auto wheel = [view](QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    QWheelEvent event(at, view->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(view, &event);  // (sendEvent would take the mark off)
  };
  const int64_t all = view->Visible();
  wheel({0, 120});  // a notch up: zoom in
  ASSERT_LT(view->Visible(), all);
  for (int i = 0; i < 4; ++i) wheel({0, 120});
  const int64_t zoomed = view->Visible();
  ASSERT_LT(zoomed, all);
  EXPECT_EQ(view->ViewStart(), 0);

  // Shift with the wheel down, and a horizontal wheel to the right: later in time, same zoom.
  wheel({0, -120}, Qt::ShiftModifier);
  const int64_t step = view->ViewStart();
  EXPECT_GT(step, 0);
  EXPECT_NEAR(double(step), zoomed / 8.0, 2.0);  // an eighth of the view per notch
  wheel({-120, 0});
  EXPECT_NEAR(double(view->ViewStart()), 2.0 * step, 2.0);
  wheel({120, 0});
  wheel({0, 120}, Qt::ShiftModifier);
  EXPECT_EQ(view->ViewStart(), 0);
  EXPECT_EQ(view->Visible(), zoomed);

  // A touchpad's small parts of a notch add up: four of 30 zoom once.
  for (int i = 0; i < 3; ++i) wheel({0, -30});
  EXPECT_EQ(view->Visible(), zoomed);
  wheel({0, -30});
  EXPECT_GT(view->Visible(), zoomed);
}
