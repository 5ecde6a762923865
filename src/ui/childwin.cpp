/*
 * A document window that owns its Twavefile and builds a waveform view, a scroll bar and eight
 * channel check boxes around it. Each static factory constructs the window, runs Created (Init,
 * caption, AddChild) and then starts a document operation: load, new, copy, part or recovery. The
 * document's callbacks (onReady, onLoaded, OnAction) and the view's (cursor, selection, play
 * status) update the main window's commands, fields and status panels, mostly only while this
 * window is active. FormActivate reapplies all of that from the state stored here when the window
 * becomes active. Closing runs FormCloseQuery unless AgreeToClose already agreed; FormClose then
 * marks the window closed and disables its commands.
 */
#include "ui/childwin.h"

#include "engine/recovery.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QSlider>
#include <QToolButton>
#include <cmath>

#include "base/host.h"
#include "base/utils.h"
#include "engine/editdialogs.h"
#include "ui/globals.h"
#include "ui/main.h"
#include "ui/mainthread.h"
#include "playback/playunit.h"
#include "view/atscroll.h"
#include "view/vumeter.h"
#include "view/waveview.h"

namespace {

// Sizes in pixels; each box sits at x = (30 - 17) / 2 = 6, centred in the panel.
constexpr int kBoxSize = 17;
constexpr int kPanelWidth = 30;

QString FileNamePart(const QString& name) { return QFileInfo(name).fileName(); }

// Any content in the internal clipboard enables the paste commands.
bool ClipboardFull() { return InternalClipboard() != nullptr; }

// A selection field in samples: a whole number, blanks around it allowed.
int64_t TypedFrame(const QString& text) {
  const std::string typed = text.trimmed().toStdString();
  try {
    return NumberField(typed);
  } catch (const EConvertError&) {
    // The message quotes the field's text as typed, untrimmed, instead of NumberField's own
    // wording.
    throw EConvertError("'" + text.toStdString() +
                        "' is not a valid sample position: type a whole number of samples");
  }
}

}  // namespace

// ---- Creation

TMDIChild::TMDIChild(TEditorForm& main) : main_(main) {
  setObjectName("MDIChild");
  // Closing deletes the window, which is why OpenFile and Recovered hold it through a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumSize(360, 180);
  resize(700, 430);

  // Undo and Redo stay disabled until the document's first OnAction report.
  canUndo_ = false;
  canRedo_ = false;
  document_ = std::make_unique<Twavefile>();
  document_->SetUndoLevels(config.undolevels);
  document_->OnReady = [this](Twavefile&, bool flag) { onReady(flag); };
  document_->OnLoaded = [this](Twavefile&, bool success) { onLoaded(success); };
  // Edits report their history on the worker thread; widgets are only touched on this one.
  document_->OnAction = OnMainThread<TOnAction>(
      this, [this](Twavefile&, bool canUndo, bool canRedo) { OnAction(canUndo, canRedo); });
  // The play controls start in the state for nothing playing.
  SetAction("PlayAction", true);
  SetAction("StopAction", false);
  SetAction("PauseAction", false);

  // The display colours are copied from config once, here.
  TWaveDisplay& display = WaveDisplay();
  display.backcolor1 = config.backcolor1;
  display.backcolor2 = config.backcolor2;
  display.wavecolor = config.wavecolor;
  display.scalecolor = config.scalecolor;
  display.selectioncolor = config.selectioncolor;
  display.textcolor = config.textcolor;
  display.gridcolor = config.gridcolor;
  display.cursorcolor = config.cursorcolor;

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  panel1_ = new QWidget;
  panel1_->setObjectName("Panel1");
  panel1_->setFixedWidth(kPanelWidth);
  scroll_ = new TATScroll;
  scroll_->setObjectName("Scroll");
  scroll_->setFixedHeight(16);
  // view_ is assigned a few lines below, before Init first moves the scroll bar.
  scroll_->OnChange = [this](TATScroll&) { view_->ScrollChanged(); };
  view_ = new TWaveView(this);
  view_->setObjectName("WaveView");
  view_->SetScrollBar(scroll_);
  view_->OnCursor = [this](TWaveView&, int64_t position, int64_t positions) {
    onCursor(position, positions);
  };
  view_->OnSelect = [this](TWaveView&, int64_t start, int64_t stop, int64_t startms,
                           int64_t stopms, bool selected) {
    onSelect(start, stop, startms, stopms, selected);
  };
  // true when playback starts and false when it stops; see playprocess.
  view_->OnPlayStatus = [this](bool action) { playprocess(action); };
  view_->setFocusPolicy(Qt::StrongFocus);
  grid->addWidget(panel1_, 0, 0);
  grid->addWidget(view_, 0, 1);
  // The panel is column 0 and the view column 1, and the scroll bar spans both in row 1; the
  // stretch factors give all extra space to the view.
  grid->addWidget(scroll_, 1, 0, 1, 2);
  grid->setRowStretch(0, 1);
  grid->setColumnStretch(1, 1);

  document_->AttachView(view_);
  // selectiontype 0 shows times on the ruler; other values show samples.
  view_->SetMsScale(config.selectiontype == 0);

  // The eight boxes start hidden; ArrangeChannels shows one per channel. The "Tag" property holds
  // the channel index that CheckBox1Click reads.
  for (int i = 0; i < 8; ++i) {
    auto* box = new QCheckBox(panel1_);
    box->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
    box->setProperty("Tag", i);
    box->setToolTip("Select/Deselect Channel");
    box->setFixedSize(kBoxSize, kBoxSize);
    box->move((kPanelWidth - kBoxSize) / 2, 0);
    box->hide();
    connect(box, &QCheckBox::clicked, this, [this, box] { CheckBox1Click(box); });
    boxes_[static_cast<size_t>(i)] = box;
  }

  // The level meter is polled every 10 ms, but only while playing (see playprocess).
  vizTimer_.setInterval(10);
  connect(&vizTimer_, &QTimer::timeout, this, [this] { VizTimerTimer(); });
}

TMDIChild::~TMDIChild() {
  vizTimer_.stop();
  // The view goes first: the document's events still lead here.
  if (!document_->Busy()) {
    document_->AttachView(nullptr);
    delete view_;
    view_ = nullptr;
    document_.reset();
  } else {
    // An operation still holds the document; it cannot be freed under it.
    document_->OnReady = nullptr;
    document_->OnLoaded = nullptr;
    document_->OnAction = nullptr;
    (void)document_.release();
  }
}

// Init resets the selection fields and the scroll bar before the caption is set and the window
// joins the frame; the document operation starts only after this returns.
TMDIChild* TMDIChild::Created(TEditorForm& main, TMDIChild* child, const QString& name) {
  child->Init();
  child->updatecaption(name);
  main.AddChild(child);
  return child;
}

TMDIChild* TMDIChild::OpenFile(TEditorForm& main, const QString& name) {
  // The guarded pointer becomes null if the window is deleted while LoadFile runs.
  QPointer<TMDIChild> child = Created(main, new TMDIChild(main), name);
  child->document_->LoadFile(name.toStdString());
  return child;  // null when a failed load closed it
}

TMDIChild* TMDIChild::NewDocument(TEditorForm& main, uint32_t rate, int channels,
                                  const QString& name) {
  TMDIChild* child = Created(main, new TMDIChild(main), name);
  child->document_->NewDocument(name.toStdString(), rate, channels);
  return child;
}

TMDIChild* TMDIChild::Duplicate(TEditorForm& main, TMDIChild& source, const QString& name) {
  TMDIChild* child = Created(main, new TMDIChild(main), name);
  child->document_->BuildFrom(*source.document_, name.toStdString());
  return child;
}

TMDIChild* TMDIChild::Recovered(TEditorForm& main, const TRecoverable& recoverable,
                                std::string* why) {
  const QString name = QString::fromStdString(recoverable.Name());
  QPointer<TMDIChild> child = Created(main, new TMDIChild(main), name);
  // When recovery fails, the window is closed and therefore deleted, unless it is already gone.
  if (Recover(recoverable, *child->document_, why)) return child;
  if (child) child->close();
  return nullptr;
}

TMDIChild* TMDIChild::SplitPart(TEditorForm& main, TMDIChild& source, int64_t start, int64_t end,
                                const QString& name) {
  TMDIChild* child = Created(main, new TMDIChild(main), name);
  child->document_->BuildFromPart(*source.document_, name.toStdString(), start, end);
  return child;
}

void TMDIChild::Init() {
  // Any selectiontype other than 0 shows a plain "0"; type 0 shows zero as time text.
  const QString zero = config.selectiontype != 0 ? QStringLiteral("0") : QString::fromStdString(MsToTimeText(0));
  main_.selstart->setText(zero);
  main_.selstop->setText(zero);
  // A placeholder range of 0 to 100 with no page; onReady sets the real values.
  scroll_->SetPageSize(0);
  scroll_->SetPosition(0);
  scroll_->SetMin(0);
  scroll_->SetMax(100);
}

// Both captions carry Qt's "[*]" mark, shown as "*" while the document has unsaved changes.
void TMDIChild::updatecaption(const QString& name) {
  captionName_ = name;
  const QString file = FileNamePart(name);
  // For "/x/a.wav" the main window's title is "a.wav[*] - " followed by the program name; an empty
  // name, as FormClose passes, leaves only the program name.
  const QString prefix = name.isEmpty() ? QString() : file + "[*] - ";
  main_.setWindowTitle(prefix + "Corvalent");
  setWindowTitle(file + "[*]");
  ShowModified();
}

void TMDIChild::ShowModified() {
  // Once closed, the main window's mark is cleared whichever child is active.
  const bool modified = !closed_ && document_ && document_->Modified();
  setWindowModified(modified);
  if (closed_ || main_.ActiveChild() == this) main_.setWindowModified(modified);
}

// ---- Small helpers

void TMDIChild::SetAction(const char* name, bool enabled) {
  // An action name the main window does not have is ignored.
  if (QAction* a = main_.Action(name)) a->setEnabled(enabled);
}

bool TMDIChild::HasSelection() const { return view_->HasSelection(); }
int64_t TMDIChild::SelStart() const { return view_->SelStart(); }
int64_t TMDIChild::SelEnd() const { return view_->SelEnd(); }
int64_t TMDIChild::Cursor() const { return view_->Cursor(); }

QString TMDIChild::PositionText(int64_t frame) const {
  // selectiontype 1 gives the frame number; any other value gives the frame's time as text.
  if (config.selectiontype == 1) return QString::number(frame);
  return QString::fromStdString(MsToTimeText(view_->SamplesToMs(frame)));
}

QString TMDIChild::FormatText() {
  const Twavefile& doc = *document_;
  return QStringLiteral(" Format: %1 Hz, %2 Channel(s), Duration: %3")
      .arg(doc.SampleRate())
      .arg(doc.Channels())
      .arg(QString::fromStdString(
          MsToTimeText(static_cast<int64_t>(std::llround(doc.Duration() * 1000)))));
}

void TMDIChild::SetPCard(int device) { view_->SetDevice(device); }

void TMDIChild::SetUndolevels(int n) { document_->SetUndoLevels(n); }

// The slider's position as the player's attenuation.
void TMDIChild::SetVolume(int position) {
  // Without a player, the volume change is dropped.
  if (TPlayer* player = view_->Player()) player->SetVolume(VolumeBarToVolume(position));
}

// ---- The document's events

void TMDIChild::onReady(bool) {
  // The flag is not used; only the document's own Ready state counts.
  if (!document_->Ready()) return;
  TChangedRange change;
  if (const TLargeFile* table = document_->Table()) {
    TSegmentLists audio = SegmentListsOf(*table);
    // The first ready after a load has nothing shown yet, so no change is shown; each later
    // version is compared with the one before.
    if (!shownAudio_.empty()) change = ChangedRange(shownAudio_, audio);
    shownAudio_ = std::move(audio);
  }
  ArrangeChannels();
  view_->ClampView();
  // Max is raised to at least the visible frame count before the page size is set, then set to the
  // document length.
  if (scroll_->Max() < view_->Visible()) scroll_->SetMax(view_->Visible());
  scroll_->SetPageSize(view_->Visible());
  scroll_->SetMax(document_->Length());
  // ShowChange runs before the scroll position is taken, so the scroll bar follows any scrolling
  // it did.
  if (change.changed) ShowChange(change);
  scroll_->SetPosition(view_->ViewStart());
  view_->InvalidateEnvelope();
  view_->Repaint();
  // What follows sets main-window state that every window shares, so only the active window sets
  // it.
  if (main_.ActiveChild() != this) return;
  main_.statusPanel0->setText(FormatText());
  ApplyClipboardState();
  SetAction("SaveAction", document_->Modified());
  SetAction("SwapAction", document_->TwoChannelsSelected());
  ShowModified();
  // Undo and redo mark the document modified after they report ready.
  QTimer::singleShot(0, this, [this] {
    if (document_->Ready()) ShowModified();
    if (main_.ActiveChild() == this && document_->Ready())
      SetAction("SaveAction", document_->Modified());
  });
}

void TMDIChild::ShowChange(const TChangedRange& change) {
  const int64_t length = document_->Length();
  // An empty document has nothing to show, and the guard keeps the clamp range 0 to length - 1
  // non-empty.
  if (length <= 0) return;
  // A selection (the pasted audio, the range an effect worked on, or the one an undo brought
  // back) has the cursor at its end already.
  if (view_->HasSelection()) {
    view_->ShowFrames(view_->SelStart(), view_->SelEnd());
    return;
  }
  // Otherwise the cursor goes where audio went or came, instead of staying beyond a shortened
  // end (where it would fall back to the start).
  const int64_t at = std::clamp<int64_t>(change.first, 0, length - 1);
  view_->SetCursorPos(at);
  view_->ShowFrames(at, std::max(at, change.end - 1));
}

void TMDIChild::ApplyClipboardState() {
  const bool full = ClipboardFull();
  for (const char* name : {"PasteAction", "PasteOverwriteAction", "PasteBeginningAction",
                           "PasteEndAction", "PasteMixAction"})
    SetAction(name, full);
  // Paste Replace needs a selection to replace as well as clipboard content.
  SetAction("PasteReplaceAction", view_->HasSelection() && full);
}

void TMDIChild::onLoaded(bool success) {
  // The close waits for the next event-loop turn. When the window sits in an MDI frame, the frame
  // is closed so that it goes too.
  if (!success) {
    SetAction("SaveAction", false);
    // Closed once the document's own completion is over.
    QTimer::singleShot(0, this, [this] {
      if (auto* w = qobject_cast<QMdiSubWindow*>(parentWidget()))
        w->close();
      else
        close();
    });
    return;
  }
  // The view gets the document only after a successful load.
  view_->SetDocument(document_.get());
  const QString name = QString::fromStdString(document_->FileName());
  // Only names with a suffix go into the recent-files list.
  if (!QFileInfo(name).suffix().isEmpty()) main_.PushMRU(name);
  main_.enablecontrols(true);
}

void TMDIChild::OnAction(bool canUndo, bool canRedo) {
  canUndo_ = canUndo;
  canRedo_ = canRedo;
  // The states are stored first, so FormActivate can restore them when this window becomes active.
  if (main_.ActiveChild() != this) return;
  SetAction("UndoAction", canUndo);
  SetAction("RedoAction", canRedo);
}

// ---- The view's events

void TMDIChild::onSelect(int64_t start, int64_t stop, int64_t startms, int64_t stopms,
                         bool selected) {
  if (main_.ActiveChild() != this) return;
  if (selected) {
    // Samples mode shows frame numbers; any other mode shows the millisecond values as time text.
    if (config.selectiontype == 1) {
      main_.selstart->setText(QString::number(start));
      main_.selstop->setText(QString::number(stop));
    } else {
      main_.selstart->setText(QString::fromStdString(MsToTimeText(startms)));
      main_.selstop->setText(QString::fromStdString(MsToTimeText(stopms)));
    }
  } else if (main_.sel->isChecked()) {
    // The selection went away: its ends are no longer shown. (Positions picked or typed while
    // nothing was selected stay for the person to apply.)
    main_.selstart->setText(PositionText(0));
    main_.selstop->setText(PositionText(0));
  }
  // The commands follow the selection before the tick box is set to match it.
  applyselectionmain(selected);
  main_.sel->setChecked(selected);
}

void TMDIChild::applyselectionmain(bool selected) {
  for (const char* name : {"CutAction", "CopyAction", "DeleteAction", "SaveSelectedAction",
                           "TrimAction", "ZoomToSelectionAction", "SnapSelectionAction"})
    SetAction(name, selected);
  SetAction("PasteReplaceAction", selected && ClipboardFull());
}

void TMDIChild::onCursor(int64_t position, int64_t positions) {
  if (main_.ActiveChild() != this) return;
  // The time display always shows time. Panel 1 in samples mode uses locale digit grouping:
  // 1234567 shows as "1,234,567" in an English locale.
  main_.timedisplay->setText(QString::fromStdString(MsToTimeText(positions)));
  // Panel 1 follows the cursor too, so it never shows a stale position.
  if (config.selectiontype == 1)
    main_.statusPanel1->setText("Cursor Position: " + QLocale().toString(position));
  else
    main_.statusPanel1->setText("Cursor Position: " +
                                QString::fromStdString(MsToTimeText(positions)));
}

void TMDIChild::playprocess(bool action) {
  // Play-status reports are ignored while the document is not ready.
  if (!document_->Ready()) return;
  playing_ = action;
  if (action)
    vizTimer_.start();
  else
    vizTimer_.stop();
  SetAction("PlayAction", !playing_);
  SetAction("PlayLoopAction", !playing_);
  if (!action) main_.StopActionExecute();
  SetAction("StopAction", playing_);
  SetAction("PauseAction", playing_);
  main_.PlayKeyServesStop(playing_);
  // Reset on stop, so the meter does not hold the last levels.
  if (!action) main_.VUMeter1->Reset();
}

void TMDIChild::VizTimerTimer() {
  // Paused, the meter holds its last reading instead of falling as if the sound had stopped.
  if (view_->Paused()) return;
  int32_t levels[8] = {};
  const int n = view_->GetLevels(levels);
  int16_t values[8] = {};
  // At most eight levels are copied, matching the size of both arrays.
  for (int i = 0; i < n && i < 8; ++i) values[i] = static_cast<int16_t>(levels[i]);
  main_.VUMeter1->SetLevels(values, document_->Channels());
}

// ---- Channel boxes

void TMDIChild::ArrangeChannels() {
  for (int i = 0; i < 8; ++i) {
    QCheckBox* box = boxes_[static_cast<size_t>(i)];
    // Boxes from index Channels() upward are hidden; for 2 channels, boxes 0 and 1 show.
    const bool visible = i < document_->Channels();
    box->setVisible(visible);
    if (!visible) continue;
    // The box's signals are blocked while its state is set from the mask.
    const QSignalBlocker block(box);
    // Bit i of the mask checks box i: mask 0b101 checks boxes 0 and 2.
    box->setChecked((document_->ChannelMask() >> i) & 1);
    // Each box is centred vertically on its channel's row in the view.
    box->move(box->x(), view_->CentreY(i) - box->height() / 2);
  }
}

void TMDIChild::CheckBox1Click(QCheckBox* box) {
  const int channel = box->property("Tag").toInt();
  // With 2 channels and mask 0b01, clicking box 0 rechecks it, and the mask computed below stays
  // 0b01.
  if (MaskCount(document_->ChannelMask(), document_->Channels()) == 1 &&
      ((document_->ChannelMask() >> channel) & 1)) {
    // The last selected channel stays selected.
    const QSignalBlocker block(box);
    box->setChecked(true);
  }
  // The clicked channel's bit is set or cleared from the box's resulting state.
  uint16_t mask = view_->ChannelMask();
  if (box->isChecked())
    mask = static_cast<uint16_t>(mask | (1u << channel));
  else
    mask = static_cast<uint16_t>(mask & ~(1u << channel));
  view_->SetChannelMask(mask);
  // Focus returns to the view, so keys go to the waveform again.
  view_->setFocus();
  SetAction("SwapAction", document_->TwoChannelsSelected());
}

void TMDIChild::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The view lays out its rows in its own resize; place the boxes after it.
  QTimer::singleShot(0, this, [this] {
    // The guard skips the arrangement when there is no document.
    if (document_) ArrangeChannels();
  });
}

// ---- Activation

void TMDIChild::FormActivate() {
  // Activation reapplies to the shared main-window controls everything this window stored, in case
  // another window changed them.
  main_.statusPanel0->setText(document_->Ready() ? FormatText() : QString());
  main_.StopAll();
  SetAction("UndoAction", canUndo_);
  SetAction("RedoAction", canRedo_);
  SetAction("PlayAction", true);
  SetAction("StopAction", false);
  SetAction("PauseAction", false);
  SetAction("SwapAction", document_->TwoChannelsSelected());
  updatecaption(captionName_);
  main_.timedisplay->setText(QString::fromStdString(MsToTimeText(view_->CursorMs())));
  onCursor(view_->Cursor(), view_->CursorMs());
  main_.sel->setChecked(view_->HasSelection());
  // The main window's volume bar is applied to this window's player.
  SetVolume(main_.volumebar->value());
  applyselectionmain(view_->HasSelection());
  ApplyClipboardState();
  SetAction("SaveAction", document_->Modified());
  if (document_->Ready()) {
    // The fields show the selection only once the document is ready; otherwise they keep their
    // text.
    main_.selstart->setText(PositionText(view_->SelStart()));
    main_.selstop->setText(PositionText(view_->SelEnd()));
  }
}

void TMDIChild::ScaleFormatChanged() {
  const bool samples = config.selectiontype == 1;
  if (document_->Ready()) {
    main_.selstart->setText(PositionText(view_->SelStart()));
    main_.selstop->setText(PositionText(view_->SelEnd()));
  } else {
    const QString zero = samples ? QStringLiteral("0") : QString::fromStdString(MsToTimeText(0));
    main_.selstart->setText(zero);
    main_.selstop->setText(zero);
  }
  main_.statusPanel1->setText(
      "Cursor Position: " + (samples ? QLocale().toString(view_->Cursor())
                                     : QString::fromStdString(MsToTimeText(view_->CursorMs()))));
  view_->SetMsScale(!samples);
  view_->Repaint();
}

// ---- The selection fields

void TMDIChild::selClick() {
  // The view takes the focus only when the fields were read and applied.
  if (ApplySelectionFields(main_.sel->isChecked())) view_->setFocus();
}

void TMDIChild::SelectionFieldEdited(bool entered) {
  // A valid edit also ticks the selection box.
  if (!ApplySelectionFields(true)) return;
  main_.sel->setChecked(true);
  if (entered) view_->setFocus();
}

bool TMDIChild::ApplySelectionFields(bool ticked) {
  const Twavefile& doc = *document_;
  // An unloaded or empty document has nothing to select.
  if (!doc.Ready() || doc.Length() <= 0) return false;
  try {
    if (config.selectiontype == 1) {
      const int64_t a = TypedFrame(main_.selstart->text());
      int64_t b = TypedFrame(main_.selstop->text());
      // Only the end is clamped, and the field is rewritten to the clamped value: in a 1000-frame
      // document, 5000 becomes 999.
      if (b >= doc.Length()) b = doc.Length() - 1;
      main_.selstop->setText(QString::number(b));
      view_->SetSelection(a, b, ticked);
    } else {
      const int64_t a = TypedTimeToMs(main_.selstart->text().toStdString());
      int64_t b = TypedTimeToMs(main_.selstop->text().toStdString());
      // The typed time is compared in frames and, when it falls past the end, replaced by the last
      // frame's time.
      if (view_->MsToSamples(b) >= doc.Length()) b = view_->SamplesToMs(doc.Length() - 1);
      main_.selstop->setText(QString::fromStdString(MsToTimeText(b)));
      view_->SetSelectionMs(a, b, ticked);
    }
  } catch (const std::exception& e) {
    OperationHost().ShowException(e.what());
    return false;
  }
  applyselectionmain(ticked);
  return true;
}

void TMDIChild::PickStartSClick() { main_.selstart->setText(PositionText(view_->Cursor())); }
void TMDIChild::PickStopSClick() { main_.selstop->setText(PositionText(view_->Cursor())); }

void TMDIChild::RestoreCursorQuietly(int64_t frame) {
  // The callback is moved out so the cursor move reports to nobody, then moved back.
  auto saved = std::move(view_->OnCursor);
  view_->OnCursor = nullptr;
  view_->SetCursorPos(frame);
  view_->OnCursor = std::move(saved);
}

// ---- Mouse wheel and pop-up menu

void TMDIChild::wheelEvent(QWheelEvent* event) {
  // Accepted, so the wheel does not reach the parent.
  event->accept();
  // A mouse wheel turns in notches of 120; a touchpad sends small parts of one, which add up.
  constexpr int kNotch = 120;
  QPoint delta = event->angleDelta();
  // Shift turns the wheel sideways, as on other programs of this desktop.
  if ((event->modifiers() & Qt::ShiftModifier) && delta.x() == 0) delta = QPoint(delta.y(), 0);
  if (delta.x() != 0) {
    // Sideways: an eighth of the view per notch, later in time for a turn down or right.
    if (!document_->Ready() || document_->Length() <= 0) return;
    // With 8000 visible frames, one 120 notch moves 8000 * 120 / 960 = 1000 frames; a touchpad
    // delta of 12 moves 100 frames.
    wheelFrames_ += static_cast<double>(view_->Visible()) * delta.x() / (8.0 * kNotch);
    const auto frames = static_cast<int64_t>(wheelFrames_);
    if (frames == 0) return;
    // The fraction below one frame carries over to the next event.
    wheelFrames_ -= static_cast<double>(frames);
    // The position stays between 0 and length minus visible, or 0 when the document is shorter
    // than the view.
    scroll_->SetPosition(std::clamp<int64_t>(scroll_->Position() - frames, 0,
                                             std::max<int64_t>(0, document_->Length() - view_->Visible())));
    return;
  }
  // Up and down zoom, one step per notch.
  wheelZoom_ += delta.y();
  // Three touchpad deltas of 50 add up to 150: one zoom in, with 30 kept for later.
  for (; wheelZoom_ >= kNotch; wheelZoom_ -= kNotch) main_.Action("ZoomInAction")->trigger();
  for (; wheelZoom_ <= -kNotch; wheelZoom_ += kNotch) main_.Action("ZoomOutAction")->trigger();
}

void TMDIChild::contextMenuEvent(QContextMenuEvent* event) {
  // exec blocks until the menu closes.
  main_.PopupMenu()->exec(event->globalPos());
}

// ---- Closing

void TMDIChild::closeEvent(QCloseEvent* event) {
  // A window that FormClose has already handled closes without asking again.
  if (closed_) {
    event->accept();
    return;
  }
  // A window that agreed through AgreeToClose closes without asking again.
  if (!closeAgreed_ && !FormCloseQuery()) {
    event->ignore();
    return;
  }
  // Accepting then deletes the window, because of WA_DeleteOnClose.
  FormClose();
  event->accept();
}

bool TMDIChild::AgreeToClose() {
  closeAgreed_ = FormCloseQuery();
  return closeAgreed_;
}

bool TMDIChild::FormCloseQuery() {
  // Closing is refused while an operation holds the document.
  if (document_->Busy()) {
    OperationHost().MessageBox("Confirm", "Please wait. Operation in progress...",
                               TMsgIcon::Question, mbOK);
    return false;
  }
  // An unready or failed document has nothing to save.
  if (!document_->Ready() || document_->LoadFailed()) return true;
  // Playback stops before the question is asked.
  view_->Stop();
  // An earlier "No to all" answer skips the question for the remaining windows.
  if (!document_->Modified() || main_.noToAll()) return true;
  const std::string text = "Would you like to save changes to \"" +
                           FileNamePart(QString::fromStdString(document_->FileName())).toStdString() +
                           "\"?";
  unsigned buttons = mbYes | mbNo | mbCancel;
  // "No to all" is offered only while the program is closing with more than one window open.
  if (main_.applicationClosing() && main_.Children().size() > 1) buttons |= mbNoToAll;
  switch (OperationHost().MessageBox("Confirm", text, TMsgIcon::Question, buttons)) {
    case TMsgResult::Yes:
      return save_helper();
    case TMsgResult::No:
      return true;
    case TMsgResult::NoToAll:
      main_.setNoToAll();
      return true;
    // Cancel, or any other answer, keeps the window open.
    default:
      return false;
  }
}

// Saves before closing. The window closes only when the save took: a cancelled Save As or a
// failed save keeps it open, so the changes are not lost.
bool TMDIChild::save_helper() {
  // This frame is made active, so the main window's Save acts on this document.
  if (auto* w = qobject_cast<QMdiSubWindow*>(parentWidget()))
    main_.MdiArea()->setActiveSubWindow(w);
  // The save may continue as an operation; the loop waits for it while handling events in waits of
  // up to 50 ms.
  main_.SaveActionExecute();
  while (document_->Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return !document_->Modified();
}

void TMDIChild::FormClose() {
  // closed_ is set first, so updatecaption below clears the main window's "*".
  closed_ = true;
  vizTimer_.stop();
  // This window still counts among the children, so a count above 1 means another window remains.
  main_.enablecontrols(main_.Children().size() > 1);
  for (const char* name : {"SwapAction", "SaveAction", "PasteAction", "PasteBeginningAction",
                           "PasteEndAction", "PasteOverwriteAction", "PasteMixAction",
                           "PasteReplaceAction"})
    SetAction(name, false);
  updatecaption(QString());
  main_.statusPanel0->clear();
  // The frame's window state is captured now and handed to the main window once the frame is
  // destroyed; the connection's context is the main window, so it still fires after this widget is
  // gone.
  if (auto* w = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    const Qt::WindowStates state = w->windowState();
    TEditorForm* main = &main_;
    connect(w, &QObject::destroyed, main, [main, state] { main->ChildDestroyed(state); });
  }
}
