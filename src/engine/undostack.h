// A bounded stack of whole document versions (piece tables). Index 0 is the newest.
#pragma once

#include <deque>
#include <memory>

#include "engine/largefile.h"

class TUndoStack {
 public:
  void Push(std::unique_ptr<TLargeFile> table);
  std::unique_ptr<TLargeFile> Pop();  // nullptr when empty
  bool IsEmpty() const { return tables_.empty(); }
  void Clear() { tables_.clear(); }
  void SetLimit(int n);
  int Limit() const { return limit_; }
  int Count() const { return static_cast<int>(tables_.size()); }
  TLargeFile* Top() const { return tables_.empty() ? nullptr : tables_.front().get(); }

 private:
  void Trim();
  std::deque<std::unique_ptr<TLargeFile>> tables_;
  int limit_ = 5;  // 0 or less: no limit
};
