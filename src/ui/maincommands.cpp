// The main window's view, edit, selection, transport, effect and window commands. Each checks
// its preconditions (an active window, a ready document, a selection) and passes the active
// window's selection and cursor on.
#include <QAction>
#include <algorithm>
#include <iterator>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include "analysis/forms/frequencyform.h"
#include "analysis/forms/statisticsform.h"
#include "base/utils.h"
#include "effects/effectcommands.h"
#include "engine/editdialogs.h"
#include "ui/childwin.h"
#include "ui/globals.h"
#include "ui/main.h"
#include "view/vumeter.h"
#include "view/waveview.h"

namespace {

// Sends a key press and then its release, both without modifiers, straight to the view and
// synchronously, so the view's own key handling does the move just as if the key had been typed
// while it had focus.
void SendKey(TWaveView* view, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(view, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(view, &release);
}

}  // namespace

// ---- View

void TEditorForm::ZoomInActionExecute() {
  // The zoom commands need only an active window, not a ready document, and do nothing when no
  // document window is active.
  if (TMDIChild* c = ActiveChild()) c->View()->ZoomIn();
}
void TEditorForm::ZoomOutActionExecute() {
  if (TMDIChild* c = ActiveChild()) c->View()->ZoomOut();
}
void TEditorForm::ZoomFullActionExecute() {
  if (TMDIChild* c = ActiveChild()) c->View()->ZoomFull();
}
void TEditorForm::Zoom11ActionExecute() {
  if (TMDIChild* c = ActiveChild()) c->View()->Zoom11();
}
void TEditorForm::ZoomToSelectionActionExecute() {
  if (TMDIChild* c = ActiveChild()) c->View()->ZoomToSelection();
}
void TEditorForm::VZoomInActionExecute() {
  if (TMDIChild* c = ActiveChild()) c->View()->VZoomIn();
}
void TEditorForm::VZoomOutActionExecute() {
  if (TMDIChild* c = ActiveChild()) c->View()->VZoomOut();
}
void TEditorForm::VZoomAllActionExecute() {
  if (TMDIChild* c = ActiveChild()) c->View()->VZoomAll();
}

// ---- Scale format

void TEditorForm::SetSelectionMask() {
  // A nonzero selectiontype means positions are shown as frame numbers; zero means time text.
  // Checking one action of the scale group also sets the ticks in the menu.
  const bool samples = config.selectiontype != 0;
  Action(samples ? "SmplScalesAction" : "MsScalesAction")->setChecked(true);
  // Typed positions: up to twelve digits, or a time in the full form or a shorter one ("12",
  // "1:30"). A validator rather than an input mask, so the text stays as written; it keeps out
  // only characters no position has, and the reading of the field says what is wrong with the
  // rest.
  static const QRegularExpression frames(QStringLiteral("\\s*\\d{0,12}\\s*"));
  // Any mix of whitespace, digits, colons and dots passes; whether the text is a well-formed time
  // is left to the reading of the field.
  static const QRegularExpression times(QStringLiteral("[\\s\\d:.]*"));
  for (QLineEdit* edit : {selstart, selstop}) {
    // setValidator does not delete the validator it replaces, so the old one is removed here;
    // otherwise every change of format would leave one more validator parented to the field.
    delete edit->validator();
    edit->setValidator(new QRegularExpressionValidator(samples ? frames : times, edit));
    // 14 leaves room for the twelve digits plus a space on each side, which the frame pattern
    // allows; 20 is the limit for time text.
    edit->setMaxLength(samples ? 14 : 20);
  }
}

QString TEditorForm::PositionText(TMDIChild* child, int64_t frame) const {
  // In frame format the number is written as it is (frame 44100 gives "44100"); otherwise the view
  // turns the frame into milliseconds and that becomes time text.
  if (config.selectiontype != 0) return QString::number(frame);
  return QString::fromStdString(MsToTimeText(child->View()->SamplesToMs(frame)));
}

void TEditorForm::MsScalesActionExecute() {
  // With no document windows the format setting is left unchanged. Otherwise the setting and the
  // field validators change first, then every window is told, and the active window's FormActivate
  // runs last, after all windows know the new format.
  const QList<TMDIChild*> children = Children();
  if (children.isEmpty()) return;
  config.selectiontype = 0;
  SetSelectionMask();
  for (TMDIChild* child : children) child->ScaleFormatChanged();
  if (TMDIChild* active = ActiveChild()) active->FormActivate();
}

void TEditorForm::SmplScalesActionExecute() {
  // Same order as the time-format command, with selectiontype set to 1 for frame numbers.
  const QList<TMDIChild*> children = Children();
  if (children.isEmpty()) return;
  config.selectiontype = 1;
  SetSelectionMask();
  for (TMDIChild* child : children) child->ScaleFormatChanged();
  if (TMDIChild* active = ActiveChild()) active->FormActivate();
}

// ---- History and edits

void TEditorForm::UndoActionExecute() {
  // Undo and redo need only an active window; the document is not checked for being ready.
  if (TMDIChild* c = ActiveChild()) c->Document().Undo();
}
void TEditorForm::RedoActionExecute() {
  if (TMDIChild* c = ActiveChild()) c->Document().Redo();
}

void TEditorForm::CutActionExecute() {
  TMDIChild* c = ReadyChild();
  if (!c || !c->HasSelection()) return;
  // The bounds are read first, and the cursor goes to the start of the selection, where the
  // removed range began, before the cut runs.
  const int64_t start = c->SelStart(), end = c->SelEnd();
  c->View()->SetCursorPos(start);
  c->Document().Cut(start, end);
}

void TEditorForm::CopyActionExecute() {
  TMDIChild* c = ReadyChild();
  if (!c || !c->HasSelection()) return;
  c->Document().Copy(c->SelStart(), c->SelEnd());
  // The clipboard now holds audio: every paste command of this window can run.
  c->ApplyClipboardState();
}

void TEditorForm::PasteActionExecute() {
  // Every paste needs a ready document and audio in the internal clipboard. Passing the cursor as
  // both ends gives an empty range at the cursor; the mode (insert, overwrite, mix) decides what
  // happens there.
  if (TMDIChild* c = ReadyChild(); c && InternalClipboard())
    c->Document().Paste(c->Cursor(), c->Cursor(), pvInsert);
}
void TEditorForm::PasteBeginningActionExecute() {
  if (TMDIChild* c = ReadyChild(); c && InternalClipboard()) c->Document().Paste(0, 0, pvInsert);
}
void TEditorForm::PasteEndActionExecute() {
  if (TMDIChild* c = ReadyChild(); c && InternalClipboard()) {
    // Using the length as both ends pastes after the last frame: a document of 1000 frames gets
    // the paste at 1000.
    const int64_t length = c->Document().Length();
    c->Document().Paste(length, length, pvInsert);
  }
}
void TEditorForm::PasteReplaceActionExecute() {
  // Replace is the only paste that needs a selection, since the selection is the range that is
  // replaced.
  if (TMDIChild* c = ReadyChild(); c && c->HasSelection() && InternalClipboard())
    c->Document().Paste(c->SelStart(), c->SelEnd(), pvReplace);
}
void TEditorForm::PasteOverwriteActionExecute() {
  if (TMDIChild* c = ReadyChild(); c && InternalClipboard())
    c->Document().Paste(c->Cursor(), c->Cursor(), pvOverwrite);
}
void TEditorForm::PasteMixActionExecute() {
  if (TMDIChild* c = ReadyChild(); c && InternalClipboard())
    c->Document().Paste(c->Cursor(), c->Cursor(), pvMix);
}

void TEditorForm::DeleteActionExecute() {
  TMDIChild* c = ReadyChild();
  if (!c || !c->HasSelection()) return;
  const int64_t start = c->SelStart(), end = c->SelEnd();
  c->View()->SetCursorPos(start);
  c->Document().DeleteRange(start, end);
}

void TEditorForm::TrimActionExecute() {
  // Trim does nothing without a selection.
  if (TMDIChild* c = ReadyChild(); c && c->HasSelection())
    c->Document().Trim(c->SelStart(), c->SelEnd());
}

void TEditorForm::TrimSilenceActionExecute() {
  TMDIChild* c = ReadyChild();
  if (!c) return;
  // TrimSilence runs with or without a selection; the flag tells the document whether the range
  // applies. The cursor is moved to the selection start in both cases.
  const bool selected = c->HasSelection();
  const int64_t start = c->SelStart(), end = c->SelEnd();
  c->View()->SetCursorPos(start);
  c->Document().TrimSilence(selected, start, end);
}

void TEditorForm::MuteActionExecute() {
  // As with swap and the effects, the bounds are passed even without a selection, and the flag
  // tells the document whether to use them.
  if (TMDIChild* c = ReadyChild()) c->Document().Mute(c->HasSelection(), c->SelStart(), c->SelEnd());
}

void TEditorForm::InsertSilenceActionExecute() {
  if (TMDIChild* c = ReadyChild()) c->Document().InsertSilence(c->Cursor());
}

void TEditorForm::SwapActionExecute() {
  if (TMDIChild* c = ReadyChild())
    c->Document().SwapChannels(c->HasSelection(), c->SelStart(), c->SelEnd());
}

// ---- Selection

void TEditorForm::selClick() {
  // The selection controls' clicks are handed to the active window; with no window they do
  // nothing.
  if (TMDIChild* c = ActiveChild()) c->selClick();
}
void TEditorForm::PickStartClick() {
  if (TMDIChild* c = ActiveChild()) c->PickStartSClick();
}
void TEditorForm::PickStopClick() {
  if (TMDIChild* c = ActiveChild()) c->PickStopSClick();
}

// These commands click the tool buttons, so they do whatever the buttons' own click does; they
// check for no active window themselves.
void TEditorForm::BeginSelectionActionExecute() { PickStartMS->click(); }
void TEditorForm::EndSelectionActionExecute() { PickStopMS->click(); }

void TEditorForm::SnapSelectionActionExecute() {
  if (TMDIChild* c = ActiveChild()) c->View()->SnapSelection();
}

void TEditorForm::SelectViewActionExecute() {
  if (TMDIChild* c = ActiveChild()) c->View()->SelectView();
}

// Writes the fields, sets the view's selection with the present tick, then ticks `sel`, whose
// handler applies the fields as an active selection.
void TEditorForm::SelectRange(int64_t a, int64_t b) {
  // Callers make sure there is an active window. selClick is called directly because setChecked
  // does not emit the clicked signal, so ticking the box alone would not apply the fields.
  TMDIChild* c = ActiveChild();
  selstart->setText(PositionText(c, a));
  selstop->setText(PositionText(c, b));
  c->View()->SetSelection(a, b, sel->isChecked());
  sel->setChecked(true);
  c->selClick();
}

void TEditorForm::SelectAllActionExecute() {
  TMDIChild* c = ReadyChild();
  // An empty document gets no selection. The last frame is Length() - 1: 1000 frames select 0 to
  // 999.
  if (!c || c->Document().Length() <= 0) return;
  SelectRange(0, c->Document().Length() - 1);
}

void TEditorForm::SelectFromBeginningActionExecute() {
  TMDIChild* c = ReadyChild();
  if (!c || c->Document().Length() <= 0) return;
  // The selection runs from frame 0 to the cursor, inclusive.
  SelectRange(0, c->Cursor());
}

void TEditorForm::SelectFromEndActionExecute() {
  TMDIChild* c = ReadyChild();
  if (!c || c->Document().Length() <= 0) return;
  const int64_t cursor = c->Cursor();
  // The cursor is saved before the range is set and put back afterwards through
  // RestoreCursorQuietly.
  SelectRange(cursor, c->Document().Length() - 1);
  c->RestoreCursorQuietly(cursor);
}

void TEditorForm::DeselectActionExecute() {
  TMDIChild* c = ActiveChild();
  if (!c) return;
  // Unticking does not emit clicked either, so the window's handler is called directly to drop the
  // selection.
  sel->setChecked(false);
  c->selClick();
}

// ---- Transport

void TEditorForm::PlayActionExecute() {
  TMDIChild* c = ActiveChild();
  if (!c) return;
  // Play's key is handed to Stop before playback starts; when the start fails, TransportAfterPlay
  // gives it back.
  PlayKeyServesStop(true);
  if (!c->Document().Ready()) return;
  c->View()->Play(false);
  TransportAfterPlay(c, "PlayAction");
}

void TEditorForm::PlayLoopActionExecute() {
  TMDIChild* c = ReadyChild();
  if (!c) return;
  // Looped playback goes through the same transport update, with PlayLoopAction as the command to
  // disable.
  c->View()->Play(true);
  TransportAfterPlay(c, "PlayLoopAction");
}

// The commands follow what happened: a start that failed (no device, a refused format) leaves
// the transport as it was before, with Play's key where the user can press it again.
void TEditorForm::TransportAfterPlay(TMDIChild* c, const char* started) {
  // The meter is reset whether or not playback started. On success only the command that started
  // is disabled, so after Play the loop command stays enabled, and the other way round.
  VUMeter1->Reset();
  if (c->View()->Playing()) {
    Action("StopAction")->setEnabled(true);
    Action("PauseAction")->setEnabled(true);
    Action(started)->setEnabled(false);
    return;
  }
  // The start failed: the transport returns to its idle state and the key goes back to Play.
  Action("StopAction")->setEnabled(false);
  Action("PauseAction")->setEnabled(false);
  Action("PlayAction")->setEnabled(true);
  Action("PlayLoopAction")->setEnabled(true);
  PlayKeyServesStop(false);
}

void TEditorForm::StopActionExecute() {
  TMDIChild* c = ActiveChild();
  if (!c) return;
  // The key goes back to Play even when nothing in this window plays.
  PlayKeyServesStop(false);
  if (!c->Playing()) return;
  c->View()->Stop();
  Action("StopAction")->setEnabled(false);
  Action("PauseAction")->setEnabled(false);
  Action("PlayAction")->setEnabled(true);
  Action("PlayLoopAction")->setEnabled(true);
  VUMeter1->Reset();
}

void TEditorForm::PauseActionExecute() {
  // Pause needs a ready document.
  if (TMDIChild* c = ReadyChild()) c->View()->Pause();
}

void TEditorForm::StopAll() {
  // Every playing window is stopped, and the transport is then reset whether or not anything
  // played.
  for (TMDIChild* c : Children())
    if (c->Playing()) c->View()->Stop();
  Action("StopAction")->setEnabled(false);
  Action("PauseAction")->setEnabled(false);
  Action("PlayAction")->setEnabled(true);
  Action("PlayLoopAction")->setEnabled(true);
  VUMeter1->Reset();
  PlayKeyServesStop(false);
}

void TEditorForm::GoStartActionExecute() {
  // Start, end, forward and rewind are sent to the view as Home, End, Right and Left keys.
  if (TMDIChild* c = ActiveChild()) SendKey(c->View(), Qt::Key_Home);
}
void TEditorForm::GoEndActionExecute() {
  if (TMDIChild* c = ActiveChild()) SendKey(c->View(), Qt::Key_End);
}
void TEditorForm::ForwardActionExecute() {
  if (TMDIChild* c = ActiveChild()) SendKey(c->View(), Qt::Key_Right);
}
void TEditorForm::RewindActionExecute() {
  if (TMDIChild* c = ActiveChild()) SendKey(c->View(), Qt::Key_Left);
}

void TEditorForm::volumebarChange(int position) {
  // The volume applies to the active window only.
  if (TMDIChild* c = ActiveChild()) c->SetVolume(position);
}

// ---- Operations

void TEditorForm::RunEffect(bool (*command)(Twavefile&, bool, int64_t, int64_t)) {
  // The effect gets the selection flag and bounds; its bool result is not used.
  if (TMDIChild* c = ReadyChild()) command(c->Document(), c->HasSelection(), c->SelStart(), c->SelEnd());
}

void TEditorForm::NormalizeActionExecute() { RunEffect(NormalizeCommand); }
void TEditorForm::ReverseActionExecute() { RunEffect(ReverseCommand); }
void TEditorForm::InvertActionExecute() { RunEffect(InvertCommand); }
void TEditorForm::AplifyActionExecute() { RunEffect(AmplifyCommand); }
void TEditorForm::FadeInActionExecute() { RunEffect(FadeInCommand); }
void TEditorForm::FadeOutActionExecute() { RunEffect(FadeOutCommand); }
void TEditorForm::LowPassActionExecute() { RunEffect(FilterCommand); }
void TEditorForm::EqualizerActionExecute() { RunEffect(EqualizerCommand); }
void TEditorForm::SmoothActionExecute() { RunEffect(SmoothCommand); }
void TEditorForm::NoiseGateActionExecute() { RunEffect(NoiseGateCommand); }
void TEditorForm::LimiterActionExecute() { RunEffect(LimiterCommand); }
void TEditorForm::CompressorActionExecute() { RunEffect(CompressorCommand); }
void TEditorForm::LoudnessActionExecute() { RunEffect(LoudnessCommand); }
void TEditorForm::DeclickerActionExecute() { RunEffect(DeclickerCommand); }
// The two analysis windows exist once, made on first use, and keep their choices.
void TEditorForm::FrequencyAnalysisActionExecute() {
  // findChild searches this window's children, and the form is made with this window as its
  // parent, so later calls find the same form. It is made even when no document is ready.
  auto* form = findChild<TFrequencyForm*>();
  if (!form) form = new TFrequencyForm(this);
  if (TMDIChild* c = ReadyChild())
    form->Analyze(c->Document(), c->HasSelection(), c->SelStart(), c->SelEnd());
}
void TEditorForm::StatisticsActionExecute() {
  auto* form = findChild<TStatisticsForm*>();
  if (!form) form = new TStatisticsForm(this);
  if (TMDIChild* c = ReadyChild())
    form->Measure(c->Document(), c->HasSelection(), c->SelStart(), c->SelEnd());
}
void TEditorForm::ConvertActionExecute() {
  TMDIChild* c = ReadyChild();
  if (!c) return;
  // The dialog starts from the document's own format, so only what the person changes changes
  // (a rate the list lacks keeps the last choice).
  TFormatRequest& format = FormatSettings();
  // Example: if the document's rate is at position 3 of kRates, rateIndex becomes 3; a rate not in
  // the list leaves rateIndex as it was. Channels map as 1 to index 0 and 2 or more to index 1 (6
  // gives 1, 0 gives 0).
  const Twavefile& doc = c->Document();
  const auto& rates = TFormatRequest::kRates;
  if (const auto* rate = std::find(std::begin(rates), std::end(rates), doc.SampleRate());
      rate != std::end(rates))
    format.rateIndex = static_cast<int>(rate - std::begin(rates));
  format.channelsIndex = std::clamp(doc.Channels(), 1, 2) - 1;
  c->Document().ConvertFormat();
}

// ---- Window arrangement

void TEditorForm::WindowCascadeExecute() { mdiArea_->cascadeSubWindows(); }

// Side by side (vertical) or one above the other (horizontal), each window the full other size.
void TEditorForm::TileChildren(bool horizontal) {
  // Only windows that are not minimized are tiled, in creation order. A maximized window is
  // restored first so that its new geometry takes effect.
  QList<QMdiSubWindow*> windows;
  for (QMdiSubWindow* w : mdiArea_->subWindowList(QMdiArea::CreationOrder))
    if (!w->isMinimized()) windows.append(w);
  if (windows.isEmpty()) return;
  const QRect area = mdiArea_->viewport()->rect();
  const int n = static_cast<int>(windows.size());
  for (int i = 0; i < n; ++i) {
    QMdiSubWindow* w = windows[i];
    if (w->isMaximized()) w->showNormal();
    QRect r;
    if (horizontal) {
      // The bounds are computed from i*size/n, so the slices cover the area exactly: a height of
      // 500 with three windows gives 0, 166, 333, 500, that is heights of 166, 167 and 167.
      const int top = area.height() * i / n, bottom = area.height() * (i + 1) / n;
      r = QRect(0, top, area.width(), bottom - top);
    } else {
      const int left = area.width() * i / n, right = area.width() * (i + 1) / n;
      r = QRect(left, 0, right - left, area.height());
    }
    w->setGeometry(r);
  }
}

void TEditorForm::WindowTileHorizontalExecute() { TileChildren(true); }
void TEditorForm::WindowTileVerticalExecute() { TileChildren(false); }

void TEditorForm::WindowMinimizeAllExecute() {
  // Every document window is minimized, whatever its state.
  for (QMdiSubWindow* w : mdiArea_->subWindowList()) w->showMinimized();
}

// Lines the minimized windows up along the bottom edge.
void TEditorForm::WindowArrangeExecute() {
  // y starts at the viewport's last pixel row; moving to y - height + 1 puts each window's bottom
  // edge on that row.
  const QRect area = mdiArea_->viewport()->rect();
  int x = 0, y = area.bottom();
  for (QMdiSubWindow* w : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
    if (!w->isMinimized()) continue;
    const QSize size = w->size();
    // A window that would pass the right edge starts a new row above, unless it is the first in
    // its row. Example: an 800-wide area with 300-wide windows fits two per row, since the third
    // would reach 900.
    if (x + size.width() > area.width() && x > 0) {
      x = 0;
      y -= size.height();
    }
    w->move(x, y - size.height() + 1);
    x += size.width();
  }
}
