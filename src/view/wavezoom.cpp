// Zoom, scrolling and attaching a document.
#include <algorithm>
#include <cmath>

#include "engine/wavfile.h"
#include "view/atscroll.h"
#include "view/waveview.h"

// Attaches documents and moves the window viewStart_..viewEnd_ of visible_ frames for zoom and
// scrolling. Horizontal zooms change visible_, and ZoomAroundCursor then places the window around
// the cursor, inside the document. It updates the scroll bar through SetScrollSilently, so the
// bar's handler is not called. ZoomFull, ZoomToSelection and ShowFrames set the window directly.
// ScrollChanged runs the other way: it takes the bar's position and pulls the window back inside
// the document. Vertical zoom only scales vzoom_, then invalidates the envelope and redraws.
void TWaveView::SetDocument(Twavefile* document) {
  document_ = document;
  const int64_t length = Length();
  hasSelection_ = false;
  viewStart_ = 0;
  viewEnd_ = length - 1;
  visible_ = length;
  // More than one frame shows length − 1 frames, 0..length−2. One frame shows itself. An empty
  // document gives visible_ 0 and viewEnd_ −1.
  if (length > 1) {
    visible_ = length - 1;
    viewEnd_ = length - 2;
  }
  if (scroll_) {
    if (length == 0) scroll_->SetPageSize(0);
    SetScrollSilently(0);
    scroll_->SetMin(0);
    scroll_->SetMax(length);
    scroll_->SetPageSize(visible_);
  }
  selStart_ = selEnd_ = 0;
  cursor_ = cursorMs_ = 0;
  newCursorPixel_ = 0;
  InvalidateEnvelope();
  if (OnCursor) OnCursor(*this, 0, 0);
  Repaint();
}

void TWaveView::ClampView() {
  const int64_t length = Length();
  if (viewStart_ >= length) viewStart_ = 0;
  if (viewStart_ < 0) viewStart_ = 0;
  // An empty document leaves viewEnd_ at −1 and visible_ at 0.
  if (viewEnd_ < 0 || viewEnd_ >= length) viewEnd_ = length - 1;
  visible_ = viewEnd_ - viewStart_ + 1;
  // An inverted window, such as 50..20, falls back to the whole document.
  if (visible_ <= 0 && length > 0) {
    viewStart_ = 0;
    viewEnd_ = length - 1;
    visible_ = length;
  }
}

void TWaveView::ShowFrames(int64_t first, int64_t last) {
  const int64_t length = Length();
  if (length <= 0 || visible_ <= 0) return;
  first = std::clamp<int64_t>(first, 0, length - 1);
  last = std::clamp<int64_t>(last, first, length - 1);
  if (last >= viewStart_ && first <= viewEnd_) return;  // some of it shows already
  const int64_t count = std::min(visible_, length);
  const int64_t span = last - first + 1;
  // The frames are centred: 1000 visible and frames 4000..4099 give a start of 3550, kept within
  // 0..length−count.
  const int64_t start = span <= count ? first - (count - span) / 2 : first;
  viewStart_ = std::clamp<int64_t>(start, 0, length - count);
  viewEnd_ = viewStart_ + count - 1;
  visible_ = count;
  SetScrollSilently(viewStart_);
  Repaint();
}

void TWaveView::SetScrollSteps() {
  if (!scroll_) return;
  // Six columns' worth of frames per small step and 64 small steps per large one: 2.0 spp gives 12
  // and 768.
  const int64_t small = std::max<int64_t>(1, 6 * static_cast<int64_t>(SamplesPerPixel()));
  scroll_->SetSmallChange(small);
  scroll_->SetLargeChange(64 * small);
}

void TWaveView::ZoomAroundCursor() {
  const int64_t length = Length();
  visible_ = std::min(visible_, length);
  const int64_t half = visible_ / 2;
  // Near either end the window is pinned to that end. Otherwise the cursor sits at the middle:
  // 1000 visible and cursor 5000 give 4500..5499.
  if (cursor_ < half) {
    viewStart_ = 0;
    viewEnd_ = visible_ - 1;
  } else if (cursor_ + half > length) {
    viewStart_ = length - visible_;
    viewEnd_ = length - 1;
  } else {
    viewStart_ = cursor_ - half;
    viewEnd_ = cursor_ + visible_ - half - 1;
  }
  if (scroll_) {
    // The repaint below draws the new view, so the scroll bar need not report the change.
    scroll_->SetPageSize(visible_);
    SetScrollSilently(viewStart_);
    SetScrollSteps();
  }
  Repaint();
}

void TWaveView::ZoomIn() {
  if (!Ready()) return;
  // Each step shows 1/1.2 of the frames, cut to four decimals before rounding: 1000 gives 833.
  // Zoom stops when 15 or fewer frames would show.
  const double v = std::trunc(visible_ / 1.2 * 10000) / 10000;
  const int64_t visible = RoundEven(v);
  if (visible <= 15) return;
  visible_ = visible;
  ZoomAroundCursor();
}

void TWaveView::ZoomOut() {
  if (!Ready() || visible_ >= Length()) return;
  const int64_t visible = std::max<int64_t>(visible_, 1);
  // 1.2 times 1 or 2 rounds back to the same count: grow by at least one frame.
  visible_ = std::max(RoundEven(visible * 1.2), visible + 1);
  ZoomAroundCursor();
}

void TWaveView::Zoom11() {
  if (!Ready() || plotWidth_ <= 0) return;
  visible_ = plotWidth_;
  ZoomAroundCursor();
}

void TWaveView::ZoomFull() {
  if (!Ready()) return;
  const int64_t length = Length();
  viewStart_ = 0;
  viewEnd_ = length - 1;
  visible_ = length;
  if (scroll_) {
    scroll_->SetPageSize(visible_);
    SetScrollSilently(0);
    // About two frames per pixel, for example 88200 frames over 500 pixels gives 352.
    const int64_t small = plotWidth_ > 0 ? 2 * visible_ / plotWidth_ : 1;
    scroll_->SetSmallChange(small);
    scroll_->SetLargeChange(64 * std::max<int64_t>(small, 1));
  }
  Repaint();
}

void TWaveView::ZoomToSelection() {
  // The 15-frame limit is tested on the current view, not on the selection.
  if (!Ready() || !hasSelection_ || visible_ <= 15) return;
  viewStart_ = selStart_;
  viewEnd_ = selEnd_;
  visible_ = selEnd_ - selStart_ + 1;
  Repaint();
  if (scroll_) {
    scroll_->SetPageSize(visible_);
    SetScrollSilently(viewStart_);
    SetScrollSteps();
  }
}

void TWaveView::VZoomIn() {
  // Each step scales the amplitude by 10%, growing while below 100 and shrinking while above 0.01.
  if (vzoom_ < 100) vzoom_ *= 1.1f;
  InvalidateEnvelope();
  Repaint();
}

void TWaveView::VZoomOut() {
  if (vzoom_ > 0.01f) vzoom_ *= 0.9f;
  InvalidateEnvelope();
  Repaint();
}

void TWaveView::VZoomAll() {
  vzoom_ = 1.0f;
  InvalidateEnvelope();
  Repaint();
}

void TWaveView::ScrollChanged() {
  if (!Ready() || !scroll_) return;
  const int64_t length = Length();
  viewStart_ = scroll_->Position();
  viewEnd_ = viewStart_ + visible_ - 1;
  // A position that runs past the end is pulled back. If the document is shorter than visible_,
  // the window shrinks to the whole document.
  if (viewEnd_ >= length) {
    viewEnd_ = length - 1;
    viewStart_ = viewEnd_ - visible_ + 1;
    if (viewStart_ < 0) {
      viewStart_ = 0;
      visible_ = viewEnd_ + 1;
    }
    SetScrollSilently(viewStart_);
  }
  Repaint();
}
