// Where a new version of a document's audio differs from the one before, found from the two
// versions' segment lists alone (no audio is read), so the window can show the place an edit,
// an undo or a redo changed.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/largefile.h"

// A version's segment lists, one per channel, kept to compare with the next version.
using TSegmentLists = std::vector<std::vector<TSegment>>;

TSegmentLists SegmentListsOf(const TLargeFile& table);

struct TChangedRange {
  bool changed = false;
  // In the new version: frames [first, end) are new; first == end where audio only went.
  int64_t first = 0;
  int64_t end = 0;
};

TChangedRange ChangedRange(const TSegmentLists& before, const TSegmentLists& after);
