/*
 * Keeps the selection, cursor and visible range in a plain TViewState with no display.
 * SetSelection moves the cursor to stop only when selecting, and pulls a stop beyond the
 * document's length back to its last frame. SelectAll does nothing on an empty document.
 */
#include "engine/viewhooks.h"

#include <algorithm>

#include "engine/wavfile.h"

void THeadlessView::SetSelection(int64_t start, int64_t stop, bool selected) {
  state_.selStart = start;
  state_.selEnd = stop;
  if (selected) cursor_ = stop;
  const int64_t length = document_ ? document_->Length() : 0;
  if (stop > length) state_.selEnd = std::max<int64_t>(length - 1, 0);
  state_.hasSelection = selected;
}

void THeadlessView::SelectAndNotify(int64_t start, int64_t stop, bool selected) {
  SetSelection(start, stop, selected);
}

void THeadlessView::SetVisible(int64_t first, int64_t last, int64_t count) {
  state_.firstVisible = first;
  state_.lastVisible = last;
  state_.visibleCount = count;
}

void THeadlessView::SelectAll() {
  const int64_t length = document_ ? document_->Length() : 0;
  if (length > 0) SetSelection(0, length - 1, true);
}
