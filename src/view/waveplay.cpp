// Playback through the document's player, and the play position following.
#include <algorithm>
#include <cmath>

#include "engine/wavfile.h"
#include "view/atscroll.h"
#include "view/waveview.h"

void TWaveView::CreatePlayer(int device) {}

void TWaveView::SetDevice(int device) { CreatePlayer(device); }

void TWaveView::Play(bool loop) {}

void TWaveView::Pause() {}

void TWaveView::Stop() { playStart_ = 0; }

int TWaveView::GetLevels(int32_t* values) { return 0; }

void TWaveView::OnPlayerStatus(bool action) {
  if (OnPlayStatus) OnPlayStatus(action);
  if (OnPlayStatus2) OnPlayStatus2(action);
  if (document_) document_->SetPlaying(action);
  playing_ = action;
}

void TWaveView::OnPlayerPosition(int64_t offset) {
  const int old = SampleToPixel(cursor_);
  const int64_t previousStart = viewStart_;
  const int64_t cursor = playStart_ + offset;
  const int64_t moved = cursor - cursor_;
  cursor_ = cursor;
  cursorMs_ = SamplesToMs(cursor_);
  // The page follows with the cursor in the middle once it passes the middle.
  if (moved > 0 && (old + 1 >= plotWidth_ / 2 || SamplesPerPixel() <= 1)) {
    viewStart_ = std::max<int64_t>(0, cursor_ - RoundEven(visible_ / 2.0));
  }
  if (cursor_ == playStart_ && (cursor_ < viewStart_ || cursor_ > viewEnd_)) {
    viewStart_ = std::max<int64_t>(0, cursor_ - visible_ / 2);
  }
  viewEnd_ = viewStart_ + visible_ - 1;
  const int64_t length = Length();
  if (viewEnd_ >= length) {
    viewEnd_ = length - 1;
    viewStart_ = viewEnd_ - visible_ + 1;
  }
  const bool scrollMoved = scroll_ && scroll_->Position() != viewStart_;
  if (viewEnd_ < length && (scrollMoved || viewStart_ != previousStart)) {
    SetScrollSilently(viewStart_);
    Repaint();
  }
  UpdateCursor();
  if (OnCursor) OnCursor(*this, cursor_, cursorMs_);
}
