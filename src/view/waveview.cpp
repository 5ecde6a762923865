// The view's life, coordinates, cursor, selection, mouse and keys. Drawing is in wavedraw.cpp,
// zoom and scrolling in wavezoom.cpp, playback in waveplay.cpp.
#include "view/waveview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "engine/wavfile.h"
#include "view/atscroll.h"

// Holds the waveform control's screen metrics, its conversions between frames, device pixels and
// milliseconds, and its cursor, selection, mouse and key handling. Every routine here works on the
// view window viewStart_..viewEnd_ of visible_ frames. A press either grabs a selection edge
// within grabTolerance_ or anchors a new selection. Moves extend from anchor_, and release
// finishes through EndSelection, which reports to OnSelect. Dragging past the plot scrolls the
// view and restarts scrollTimer_, which replays the last mouse x every 100 ms; Home, End and the
// arrows use the same Begin/Extend/End steps when Shift is held. WaveDisplay returns the one
// shared colour record that LoadWaveDisplay fills from config.
TWaveDisplay& WaveDisplay() {
  static TWaveDisplay display;
  return display;
}

void LoadWaveDisplay() {
  TWaveDisplay& d = WaveDisplay();
  d.backcolor1 = config.backcolor1;
  d.backcolor2 = config.backcolor2;
  d.scalecolor = config.scalecolor;
  d.wavecolor = config.wavecolor;
  d.selectioncolor = config.selectioncolor;
  d.textcolor = config.textcolor;
  d.gridcolor = config.gridcolor;
  d.cursorcolor = config.cursorcolor;
}

namespace {
// Scales a size given at 96 dots per inch to dpi, rounding to nearest: kScaleWidth 30 at 144 dpi
// gives 45.
int MulDiv(int base, double dpi) { return static_cast<int>(std::lround(base * dpi / 96.0)); }
}  // namespace

TWaveView::TWaveView(QWidget* owner) : QWidget(owner) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  points_.assign(2, {});
  resize(698, 250);
  // The backend starts with the 96-dpi strip sizes. UpdateScreenMetrics reads backend_ and
  // rescales them, so it must come after this line.
  backend_ = std::make_unique<TGBackend>(width(), height(), scaleWidth_, rulerHeight_);
  UpdateScreenMetrics();
  scrollTimer_.setInterval(100);
  connect(&scrollTimer_, &QTimer::timeout, this, &TWaveView::AutoScrollTick);
  CreatePlayer(SettingsDevice(), /*quiet=*/true);
  if (OnSelect) OnSelect(*this, 0, 0, 0, 0, false);
  Repaint();
}

TWaveView::~TWaveView() {
  scrollTimer_.stop();
  ReleasePlayer();
}

// ---- Screen metrics

void TWaveView::UpdateScreenMetrics() {
  const double ratio = devicePixelRatioF();
  // Device dots per inch, the logical DPI times the pixel ratio: 96 at ratio 2 gives 192, so every
  // size below is in device pixels.
  const double dpi = logicalDpiX() * ratio;
  // Nothing has changed, so the strips and the envelope are left as they are.
  if (ratio == ratio_ && dpi == dpi_ && backend_->Unit() == unit_ &&
      backend_->RulerHeight() == rulerHeight_)
    return;
  ratio_ = ratio;
  dpi_ = dpi;
  // At 192 dpi the ruler becomes 40, the scale 60 and the grab tolerance 8 device pixels.
  rulerHeight_ = MulDiv(waveview::kRulerHeight, dpi);
  scaleWidth_ = MulDiv(waveview::kScaleWidth, dpi);
  grabTolerance_ = MulDiv(waveview::kGrabTolerance, dpi);
  backend_->SetStrips(scaleWidth_, rulerHeight_);
  backend_->SetDotsPerInch(dpi);
  // unit_ is read back from the backend after SetDotsPerInch, because the backend computes it.
  unit_ = backend_->Unit();
  // Column widths changed, so the cached envelope no longer matches the plot.
  InvalidateEnvelope();
}

int TWaveView::DeviceX(double logicalX) const {
  // Logical 10.7 at ratio 1.5 is 16.05, which floors to device column 16.
  return static_cast<int>(std::floor(logicalX * ratio_));
}

int TWaveView::CentreY(int row) const {
  // Converts a stored device-pixel centre to widget coordinates: 300 at ratio 2 gives 150.
  return static_cast<int>(std::lround(centres_[row] / ratio_));
}

bool TWaveView::Ready() const { return document_ && document_->Ready(); }

int64_t TWaveView::Length() const { return document_ ? document_->Length() : 0; }

// ---- Coordinates

double TWaveView::SamplesPerPixel() const {
  if (plotWidth_ <= 0) return 0.00001;
  // The first and last visible frames sit on the two plot edges: 1001 frames over 500 pixels gives
  // 2.0. The small floor keeps SampleToPixel's divisions finite when there is no plot or only one
  // frame is visible.
  const double spp = static_cast<double>(visible_ - 1) / plotWidth_;
  return spp > 0 ? spp : 0.00001;
}

int64_t TWaveView::PixelToSample(int x) const {
  // At 2.0 frames per pixel with viewStart_ 1000, pixel 7 gives frame 1014.
  return RoundEven(x * SamplesPerPixel()) + viewStart_;
}

int TWaveView::SampleToPixel(int64_t frame) const {
  const double spp = SamplesPerPixel();
  // Frame and origin are truncated separately: spp 2.0, viewStart_ 1001 and frame 1014 give 507 −
  // 500 = 7.
  const double x = std::trunc(frame / spp) - std::trunc(viewStart_ / spp);
  // Frames far outside the view clamp to half the int range, so callers that add tolerances or
  // widths stay inside int.
  return static_cast<int>(std::clamp(x, double{INT_MIN / 2}, double{INT_MAX / 2}));
}

int64_t TWaveView::MsToSamples(int64_t ms) const {
  const uint32_t rate = document_ ? document_->SampleRate() : 0;
  if (rate == 0) return 0;
  // 250 ms at 44100 Hz gives 11025 frames. Without a document or rate the result is 0.
  return RoundEven(ms / 1000.0 * rate);
}

int64_t TWaveView::SamplesToMs(int64_t frames) const {
  const uint32_t rate = document_ ? document_->SampleRate() : 0;
  if (rate == 0) return 0;
  // 11025 frames at 44100 Hz gives 250 ms.
  return RoundEven(static_cast<double>(frames) / rate * 1000.0);
}

// ---- Painting

void TWaveView::Present() { update(); }

void TWaveView::paintEvent(QPaintEvent* event) {
  // Moved to a screen of another pixel ratio: the layers are drawn again at the new one.
  if (devicePixelRatioF() != ratio_) {
    InvalidateEnvelope();
    Repaint();
  }
  QPainter painter(this);
  const QRectF logical(event->rect());
  // The dirty rectangle in device pixels, widened outward so that fractional edges at ratio 1.5
  // still cover whole pixels.
  const QRect device = QRectF(logical.x() * ratio_, logical.y() * ratio_, logical.width() * ratio_,
                              logical.height() * ratio_)
                           .toAlignedRect();
  backend_->Present(painter, device, ratio_);
}

void TWaveView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  InvalidateEnvelope();
  Repaint();
  // The scroll bar's page follows visible_ after every resize.
  if (scroll_) scroll_->SetPageSize(visible_);
}

// ---- Cursor

void TWaveView::PaintCursor() {
  // The cursor is drawn only strictly inside the view, so a cursor on viewStart_ or viewEnd_ is
  // not drawn. Both pixel fields are set so that no change is left pending.
  if (!Ready() || !(viewStart_ < cursor_ && cursor_ < viewEnd_)) return;
  const int x = SampleToPixel(cursor_);
  lastCursorPixel_ = newCursorPixel_ = x;
  backend_->DrawCursor(x, WaveDisplay().cursorcolor);
}

void TWaveView::UpdateCursor() {
  backend_->SetExtent(backend_->Width(), backend_->Height());
  // With nothing visible the cursor belongs at pixel 0.
  newCursorPixel_ = visible_ == 0 ? 0 : SampleToPixel(cursor_);
  // A move of less than one column's worth of frames, for example 1 frame at 2.0 spp, redraws
  // nothing.
  if (newCursorPixel_ == lastCursorPixel_) return;
  const int old = lastCursorPixel_;
  backend_->EraseCursor(old);
  PaintCursor();
  lastCursorPixel_ = newCursorPixel_;
  // Only the two columns changed on the screen layer.
  const int reach = 4 * unit_ + 1;
  for (const int x : {old, newCursorPixel_}) {
    const int left = static_cast<int>(std::floor((x - reach) / ratio_));
    const int right = static_cast<int>(std::ceil((x + reach) / ratio_));
    update(QRect(left, 0, right - left + 1, height()));
  }
}

void TWaveView::SetCursorPos(int64_t frame) {
  cursor_ = frame;
  // cursorMs_ is kept in step with cursor_ so that OnCursor and CursorMs report both.
  cursorMs_ = SamplesToMs(frame);
  UpdateCursor();
  if (OnCursor) OnCursor(*this, cursor_, cursorMs_);
}

// ---- Selection

void TWaveView::SetSelection(int64_t start, int64_t stop, bool selected) {
  // Makes the stored pixel differ from the new one, so the UpdateCursor inside SetCursorPos
  // redraws even when the cursor stays in its column.
  lastCursorPixel_ = newCursorPixel_ - 1;
  // Ends typed the wrong way round or before the start still make a selection of the frames
  // between them.
  if (stop < start) std::swap(start, stop);
  selStart_ = std::max<int64_t>(start, 0);
  // An end past the last frame becomes the last frame before the cursor goes there, so the
  // cursor stays at the selection's end instead of being reset by the next repaint.
  const int64_t length = Length();
  // With length 1000, a stop of 1200 becomes 999. An empty document gives 0.
  selEnd_ = stop >= length ? std::max<int64_t>(length - 1, 0) : std::max<int64_t>(stop, 0);
  // Keeps start ≤ end once the end is clipped: start 1500 and stop 2000 in 1000 frames give
  // 999..999.
  selStart_ = std::min(selStart_, selEnd_);
  // A later Shift+arrow extends from the start unless the cursor sits on selStart_.
  anchor_ = selStart_;
  // The cursor moves before the flag is set, and the full Repaint then draws the selection.
  if (selected) SetCursorPos(selEnd_);
  hasSelection_ = selected;
  Repaint();
}

void TWaveView::SetSelectionMs(int64_t startMs, int64_t stopMs, bool selected) {
  SetSelection(MsToSamples(startMs), MsToSamples(stopMs), selected);
}

// The listener receives the clipped ends, not the arguments.
void TWaveView::SelectAndNotify(int64_t start, int64_t stop, bool selected) {
  SetSelection(start, stop, selected);
  if (OnSelect) {
    OnSelect(*this, selStart_, selEnd_, SamplesToMs(selStart_), SamplesToMs(selEnd_), selected);
  }
}

void TWaveView::SelectView() {
  SetSelection(viewStart_, viewEnd_, true);
  if (OnSelect) {
    OnSelect(*this, selStart_, selEnd_, SamplesToMs(selStart_), SamplesToMs(selEnd_), true);
  }
}

// Looks for the frame with the smallest absolute sample over the masked channels, within rate/200
// frames either side, clipped to the document: ±220 frames at 44100 Hz. The earliest frame wins
// ties. The frame comes back unchanged when there is no table, the rate is below 200 or the window
// is empty.
int64_t TWaveView::FindQuietFrame(int64_t frame) {
  if (!Ready() || !document_->Table()) return frame;
  const int64_t r = document_->SampleRate() / 200;  // 5 ms either side
  const int64_t lo = std::max<int64_t>(0, frame - r);
  const int64_t hi = std::min<int64_t>(Length(), frame + r);
  if (hi <= lo) return frame;
  const int n = document_->Channels();
  // Frames are interleaved, so channel c of frame i is at i*n + c.
  std::vector<float> frames(static_cast<size_t>((hi - lo) * n));
  const int64_t got = document_->Table()->ReadFrames(channelMask_, frames.data(), lo, hi - lo);
  int64_t best = 0;
  float quietest = INFINITY;
  for (int64_t i = 0; i < got; ++i) {
    for (int c = 0; c < n; ++c) {
      if (!MaskHas(channelMask_, c)) continue;
      const float v = std::fabs(frames[static_cast<size_t>(i * n + c)]);
      if (v < quietest) {
        quietest = v;
        best = i;
      }
    }
  }
  // If ReadFrames returns no frames, best stays 0 and the window's first frame is returned.
  return lo + best;
}

void TWaveView::SnapSelection() {
  if (!hasSelection_) return;
  const int64_t a = FindQuietFrame(selStart_);
  const int64_t b = FindQuietFrame(selEnd_);
  // The snapped ends are applied only when they stay in order. An inverted or collapsed result
  // leaves the selection as it was.
  if (a < b) SelectAndNotify(a, b, true);
}

void TWaveView::DropSelection() {
  // Only the flag is cleared; selStart_ and selEnd_ keep their values.
  hasSelection_ = false;
  Repaint();
}

void TWaveView::BeginSelection(int64_t frame) {
  pressFrame_ = frame;
  SetCursorPos(frame);
  newCursorPixel_ = SampleToPixel(cursor_);
  if (Playing()) {
    Play(false);
    // playing_ records that playback was running, so the release can resume it.
    playing_ = true;
  }
  dragActive_ = true;
  // An edge drag keeps the old selection, and the caller has already set anchor_. Otherwise the
  // selection collapses to the pressed frame and the listener hears that nothing is selected.
  if (!edgeDrag_) {
    if (hasSelection_) {
      hasSelection_ = false;
      backend_->CopyWaveToOverlay();
      Repaint();
    }
    if (OnSelect) OnSelect(*this, 0, 0, 0, 0, false);
    selStart_ = selEnd_ = pressFrame_;
  }
}

void TWaveView::ExtendSelection(int64_t frame) {
  // Only active between BeginSelection, or a Shift key, and the end, so plain mouse moves do
  // nothing here.
  if (!dragActive_) return;
  frame = std::clamp<int64_t>(frame, 0, std::max<int64_t>(Length() - 1, 0));
  newCursorPixel_ = SampleToPixel(frame);
  // anchor_ stays fixed and the moving end can cross it: anchor 500 and frame 300 give 300..500.
  if (frame > anchor_) {
    selStart_ = anchor_;
    selEnd_ = frame;
  } else {
    selStart_ = frame;
    selEnd_ = anchor_;
  }
  // Layer order: restore the wave on the overlay, draw the selection, compose the screen, draw the
  // cursor, then show it.
  backend_->CopyWaveToOverlay();
  hasSelection_ = true;
  DrawSelection();
  backend_->ComposeScreen(true);
  PaintCursor();
  Present();
  SetCursorPos(frame);
}

void TWaveView::EndSelection() {
  dragActive_ = false;
  // A click without a drag gives a zero-width range and clears the selection. A zero-width edge
  // drag still counts as selected.
  if (selStart_ != selEnd_ || edgeDrag_) {
    hasSelection_ = true;
    if (OnSelect) {
      OnSelect(*this, selStart_, selEnd_, SamplesToMs(selStart_), SamplesToMs(selEnd_), true);
    }
  } else {
    hasSelection_ = false;
    if (OnSelect) OnSelect(*this, 0, 0, 0, 0, false);
  }
}

// ---- Mouse

void TWaveView::mousePressEvent(QMouseEvent* event) {
  // Focus is taken on any button, before the left-button check.
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton || !Ready()) return;
  int x = DeviceX(event->position().x());
  lastMouseX_ = x;
  // Below one frame per pixel, x snaps to the column of the frame under it, so edge hits compare
  // columns that belong to frames.
  if (SamplesPerPixel() < 1) x = SampleToPixel(PixelToSample(x));
  // Clicks past the plot's right edge count as its last column.
  x = std::min(x, plotWidth_);
  const int a = SampleToPixel(selStart_);
  const int b = SampleToPixel(selEnd_);
  const int tolerance = grabTolerance_;
  // The start edge is tested first, so when a narrow selection puts both edges within tolerance,
  // the start edge wins. The end becomes the anchor.
  if (hasSelection_ && a - tolerance <= x && x <= a + tolerance) {
    edgeDrag_ = true;
    anchorPixel_ = b;
    anchor_ = selEnd_;
    selecting_ = true;
    BeginSelection(selStart_);
  } else if (hasSelection_ && b - tolerance <= x && x <= b + tolerance) {
    edgeDrag_ = true;
    anchorPixel_ = a;
    anchor_ = selStart_;
    selecting_ = true;
    BeginSelection(selEnd_);
  } else {
    // A new selection is anchored at the frame under the pointer.
    edgeDrag_ = false;
    anchorPixel_ = x;
    anchor_ = PixelToSample(x);
    selecting_ = true;
    BeginSelection(anchor_);
  }
}

void TWaveView::mouseDoubleClickEvent(QMouseEvent* event) {
  mousePressEvent(event);
  // The press path runs first. The release then selects the whole document.
  doubleClickPending_ = true;
}

void TWaveView::UpdatePointer(int x) {
  const bool onEdge = hasSelection_ && (std::abs(x - SampleToPixel(selStart_)) <= grabTolerance_ ||
                                        std::abs(x - SampleToPixel(selEnd_)) <= grabTolerance_);
  if (onEdge) {
    setCursor(Qt::SizeHorCursor);
  } else {
    unsetCursor();
  }
}

void TWaveView::mouseMoveEvent(QMouseEvent* event) {
  lastMouseX_ = DeviceX(event->position().x());
  MouseMoveAt(lastMouseX_);
}

void TWaveView::MouseMoveAt(int x) {
  if (!Ready() || Length() <= 0) return;
  UpdatePointer(x);
  // Each move stops the timer. It restarts only when this move scrolled, so ticks keep scrolling
  // only while the pointer stays beyond the view.
  scrollTimer_.stop();
  const int64_t f = PixelToSample(x);
  if (selecting_) {
    // Measured before the selection is extended.
    const bool apart = SampleToPixel(selStart_) != SampleToPixel(selEnd_);
    ExtendSelection(f);
    // Playback pauses while a selection is dragged and resumes from it at the release.
    if (playing_ && apart) {
      Stop();
      playing_ = true;
    }
    const int64_t length = Length();
    bool scrolled = false;
    if (f > viewEnd_ && viewEnd_ < length - 1) {
      // The view slides so that f becomes its last frame while keeping visible_: 1000 visible and
      // f 5200 give 4201..5200.
      viewEnd_ = std::clamp<int64_t>(f, 0, length - 1);
      viewStart_ = std::max<int64_t>(0, viewEnd_ - visible_ + 1);
      scrolled = true;
    } else if (f < viewStart_ && viewStart_ > 0) {
      viewStart_ = std::max<int64_t>(0, f);
      viewEnd_ = viewStart_ + visible_ - 1;
      scrolled = true;
    }
    if (scrolled) {
      // The view is already set, so the scroll bar only follows it.
      SetScrollSilently(viewStart_);
      Repaint();
      scrollTimer_.start();
    }
  }
}

void TWaveView::AutoScrollTick() { MouseMoveAt(lastMouseX_); }

void TWaveView::mouseReleaseEvent(QMouseEvent* event) {
  scrollTimer_.stop();
  if (!Ready()) return;
  if (selecting_) {
    EndSelection();
    selecting_ = false;
    // Resumes the playback that the press or drag paused.
    if (playing_ && !Playing()) {
      Play(false);
      playing_ = false;
    }
  }
  if (doubleClickPending_) {
    doubleClickPending_ = false;
    const int64_t length = Length();
    if (length > 0) {
      SetSelection(0, length - 1, true);
      // Set after SetSelection so that a Shift+arrow grows from frame 0.
      anchor_ = 0;
      SetCursorPos(length - 1);
      if (OnSelect) OnSelect(*this, 0, length - 1, 0, SamplesToMs(length - 1), true);
    }
  }
}

// ---- Keys

bool TWaveView::event(QEvent* event) {
  // The four keys belong to the view while it has the focus, even when a menu command uses them.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Shift and the keypad flag are ignored, so Shift+arrows and keypad keys stay with the view,
    // while Ctrl or Alt combinations reach the shortcuts.
    const auto mods = key->modifiers() & ~Qt::ShiftModifier & ~Qt::KeypadModifier;
    switch (key->key()) {
      case Qt::Key_Home:
      case Qt::Key_End:
      case Qt::Key_Left:
      case Qt::Key_Right:
        if (mods == Qt::NoModifier) {
          event->accept();
          return true;
        }
        break;
      default:
        break;
    }
  }
  return QWidget::event(event);
}

void TWaveView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key != Qt::Key_Home && key != Qt::Key_End && key != Qt::Key_Left && key != Qt::Key_Right) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int64_t length = Length();
  if (!Ready() || length <= 0) return;
  // One column's worth of frames, and at least 1: at 2.0 spp an arrow moves 2 frames.
  int64_t step = RoundEven(SamplesPerPixel());
  if (step == 0) step = 1;
  int64_t target = cursor_;
  switch (key) {
    case Qt::Key_Home:
      target = 0;
      break;
    case Qt::Key_End:
      target = length - 1;
      break;
    case Qt::Key_Left:
      target = cursor_ <= step ? 0 : cursor_ - step;
      break;
    default:
      // Never goes past the last frame. A cursor already at or past length stays where it is.
      target = cursor_ < length ? std::min(cursor_ + step, length - 1) : cursor_;
      break;
  }
  if (!(event->modifiers() & Qt::ShiftModifier)) {
    SetCursorPos(target);
    if (hasSelection_) DropSelection();
  } else {
    // Shift with no selection anchors at the cursor before it moves. When the cursor is on the
    // start, the end becomes the anchor so the start edge moves.
    if (!hasSelection_) {
      edgeDrag_ = false;
      BeginSelection(cursor_);
      anchor_ = cursor_;
      hasSelection_ = true;
    } else if (cursor_ == selStart_) {
      anchor_ = selEnd_;
    }
    // Needed because ExtendSelection ignores calls unless a drag is active.
    dragActive_ = true;
    ExtendSelection(target);
  }
  ScrollCursorIntoView();
  // The selection edges may have moved under a still pointer, so its shape is recomputed.
  UpdatePointer(DeviceX(mapFromGlobal(QCursor::pos()).x()));
}

void TWaveView::keyReleaseEvent(QKeyEvent* event) {
  // Auto-repeats are ignored, so the selection is reported once, when the key really lifts.
  if (event->isAutoRepeat()) return;
  const int key = event->key();
  if (key != Qt::Key_Home && key != Qt::Key_End && key != Qt::Key_Left && key != Qt::Key_Right) {
    QWidget::keyReleaseEvent(event);
    return;
  }
  if (hasSelection_) EndSelection();
}

void TWaveView::ScrollCursorIntoView() {
  const int64_t length = Length();
  bool moved = false;
  // Keeps visible_ and puts the cursor at the near edge: 1000 visible and cursor 5000 give
  // 4001..5000.
  if (viewEnd_ < cursor_ && cursor_ < length) {
    viewEnd_ = cursor_;
    viewStart_ = cursor_ + 1 - visible_;
    moved = true;
  } else if (0 <= cursor_ && cursor_ < viewStart_) {
    viewStart_ = cursor_;
    viewEnd_ = cursor_ + visible_ - 1;
    moved = true;
  }
  if (moved) {
    SetScrollSilently(viewStart_);
    Repaint();
  }
}

void TWaveView::SetScrollSilently(int64_t position) {
  if (!scroll_ || scroll_->Position() == position) return;
  // The handler is detached while the position is set, so the change is not reported back, and
  // then it is restored. Nothing happens without a bar or when the position is unchanged.
  auto handler = std::move(scroll_->OnChange);
  scroll_->OnChange = nullptr;
  scroll_->SetPosition(position);
  scroll_->OnChange = std::move(handler);
}

// ---- Display options and the document's hooks

void TWaveView::SetMsScale(bool value) {
  if (msScale_ == value) return;
  msScale_ = value;
  Repaint();
}

void TWaveView::SetChannelMask(uint16_t mask) {
  // The mask is stored even without a document. It is passed on and redrawn only when one is
  // attached.
  channelMask_ = mask;
  if (document_) {
    document_->SetChannelMask(mask);
    Repaint();
  }
}

TViewState TWaveView::State() const {
  TViewState s;
  s.firstVisible = viewStart_;
  s.lastVisible = viewEnd_;
  s.visibleCount = visible_;
  s.selStart = selStart_;
  s.selEnd = selEnd_;
  s.hasSelection = hasSelection_;
  s.verticalZoom = vzoom_;
  return s;
}

void TWaveView::SetVisible(int64_t first, int64_t last, int64_t count) {
  // Stores the values as given, with no clamping, redraw or scroll-bar update.
  viewStart_ = first;
  viewEnd_ = last;
  visible_ = count;
}
