/*
 * Keeps versions newest-first in a deque; Push and SetLimit drop from the back while a positive
 * limit is exceeded, so with limit 2, pushing A, B, C leaves C and B.
 */
#include "engine/undostack.h"

void TUndoStack::Push(std::unique_ptr<TLargeFile> table) {
  tables_.push_front(std::move(table));
  if (limit_ > 0 && static_cast<int>(tables_.size()) > limit_) tables_.pop_back();
}

std::unique_ptr<TLargeFile> TUndoStack::Pop() {
  if (tables_.empty()) return nullptr;
  auto top = std::move(tables_.front());
  tables_.pop_front();
  return top;
}

void TUndoStack::SetLimit(int n) {
  limit_ = n;
  Trim();
}

void TUndoStack::Trim() {
  if (limit_ <= 0) return;
  while (static_cast<int>(tables_.size()) > limit_) tables_.pop_back();
}
