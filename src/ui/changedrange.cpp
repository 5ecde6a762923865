#include "ui/changedrange.h"

#include <algorithm>

TSegmentLists SegmentListsOf(const TLargeFile& table) {
  TSegmentLists lists;
  for (int c = 0; c < table.Channels(); ++c) lists.push_back(table.Segments(c));
  return lists;
}

namespace {

int64_t Length(const std::vector<TSegment>& list) {
  int64_t length = 0;
  for (const TSegment& s : list) length += static_cast<int64_t>(s.length);
  return length;
}

// Frames that two lists share, walking from their starts (or, with `fromEnd`, their ends): the
// same frame of the same channel of the same source, run after run.
int64_t SharedFrames(const std::vector<TSegment>& a, const std::vector<TSegment>& b, bool fromEnd) {
  const auto at = [fromEnd](const std::vector<TSegment>& list, size_t k) -> const TSegment& {
    return fromEnd ? list[list.size() - 1 - k] : list[k];
  };
  size_t i = 0, j = 0;
  int64_t usedA = 0, usedB = 0, shared = 0;  // frames of the current segments already passed
  while (i < a.size() && j < b.size()) {
    const TSegment& sa = at(a, i);
    const TSegment& sb = at(b, j);
    const int64_t leftA = static_cast<int64_t>(sa.length) - usedA;
    const int64_t leftB = static_cast<int64_t>(sb.length) - usedB;
    // The frame each stands at inside its source: from the end, the last frame not yet passed.
    const int64_t frameA = fromEnd ? sa.offset + leftA - 1 : sa.offset + usedA;
    const int64_t frameB = fromEnd ? sb.offset + leftB - 1 : sb.offset + usedB;
    if (sa.source != sb.source || sa.sourceChannel != sb.sourceChannel || frameA != frameB) break;
    const int64_t step = std::min(leftA, leftB);
    shared += step;
    usedA += step;
    usedB += step;
    if (usedA == static_cast<int64_t>(sa.length)) ++i, usedA = 0;
    if (usedB == static_cast<int64_t>(sb.length)) ++j, usedB = 0;
  }
  return shared;
}

}  // namespace

TChangedRange ChangedRange(const TSegmentLists& before, const TSegmentLists& after) {
  TChangedRange range;
  if (after.empty()) return range;
  int64_t afterLength = 0;
  for (const auto& list : after) afterLength = std::max(afterLength, Length(list));
  if (before.size() != after.size()) return {true, 0, afterLength};  // other channels: all new
  for (size_t c = 0; c < after.size(); ++c) {
    const int64_t lengthA = Length(before[c]), lengthB = Length(after[c]);
    const int64_t head = SharedFrames(before[c], after[c], false);
    if (head == lengthA && head == lengthB) continue;  // this channel is as it was
    // The shared tail cannot reach into the shared head.
    const int64_t tail = std::min(SharedFrames(before[c], after[c], true),
                                  std::min(lengthA, lengthB) - head);
    const int64_t first = head, end = lengthB - tail;
    range.first = range.changed ? std::min(range.first, first) : first;
    range.end = range.changed ? std::max(range.end, end) : end;
    range.changed = true;
  }
  return range;
}
