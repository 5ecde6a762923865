// Where a version differs from the one before, from the segment lists alone.
#include <gtest/gtest.h>

#include "ui/changedrange.h"

namespace {

// Stand-ins for sample sources: only their addresses are compared.
TSampleSource* const A = reinterpret_cast<TSampleSource*>(0x1000);
TSampleSource* const B = reinterpret_cast<TSampleSource*>(0x2000);

// Takes the fields in the order source, offset, length, channel and builds the segment in its own
// field order.
TSegment Seg(TSampleSource* source, int64_t offset, uint64_t length, uint32_t channel = 0) {
  return TSegment{length, offset, channel, source};
}

}  // namespace

// Cutting the same source range into more segments is expected to count as no change.
TEST(ChangedRange, FoundFromTheSegmentListsOfBothVersions) {
  struct Case {
    const char* what;
    TSegmentLists before, after;
    TChangedRange expected;
  };
  // Expected ranges are in frames of the after version: B appended after 1000 frames gives [1000,
  // 1050), and a removal gives an empty range at the cut, such as [900, 900) when the end is
  // removed.
  const std::vector<Case> cases = {
      {"the same audio, cut into other segments", {{Seg(A, 0, 1000)}},
       {{Seg(A, 0, 400), Seg(A, 400, 600)}}, {false, 0, 0}},
      {"inserted in the middle", {{Seg(A, 0, 1000)}},
       {{Seg(A, 0, 300), Seg(B, 0, 50), Seg(A, 300, 700)}}, {true, 300, 350}},
      {"appended", {{Seg(A, 0, 1000)}}, {{Seg(A, 0, 1000), Seg(B, 0, 50)}}, {true, 1000, 1050}},
      {"the end removed", {{Seg(A, 0, 1000)}}, {{Seg(A, 0, 900)}}, {true, 900, 900}},
      {"the start removed", {{Seg(A, 0, 1000)}}, {{Seg(A, 100, 900)}}, {true, 0, 0}},
      {"replaced in the middle", {{Seg(A, 0, 1000)}},
       {{Seg(A, 0, 200), Seg(B, 0, 100), Seg(A, 300, 700)}}, {true, 200, 300}},
      {"another channel of the same source", {{Seg(A, 0, 1000, 0)}},
       {{Seg(A, 0, 500, 0), Seg(A, 500, 500, 1)}}, {true, 500, 1000}},
      {"a repeated run: the change is not counted twice", {{Seg(A, 0, 100), Seg(A, 0, 100)}},
       {{Seg(A, 0, 100)}}, {true, 100, 100}},
      {"only the second channel", {{Seg(A, 0, 1000, 0)}, {Seg(A, 0, 1000, 1)}},
       {{Seg(A, 0, 1000, 0)}, {Seg(A, 0, 600, 1), Seg(B, 0, 10), Seg(A, 610, 390, 1)}},
       {true, 600, 610}},
      {"different in each channel: both places", {{Seg(A, 0, 1000, 0)}, {Seg(A, 0, 1000, 1)}},
       {{Seg(A, 0, 100, 0), Seg(B, 0, 10), Seg(A, 110, 890, 0)},
        {Seg(A, 0, 800, 1), Seg(B, 0, 10), Seg(A, 810, 190, 1)}},
       {true, 100, 810}},
      {"mono became stereo", {{Seg(A, 0, 1000)}}, {{Seg(A, 0, 1000)}, {Seg(A, 0, 1000)}},
       {true, 0, 1000}},
      {"everything went", {{Seg(A, 0, 1000)}}, {{}}, {true, 0, 0}},
  };
  // SCOPED_TRACE names the failing case. When the two channels change in different places, the
  // expected span covers both changes, so [100, 110) and [800, 810) give [100, 810).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TChangedRange got = ChangedRange(c.before, c.after);
    EXPECT_EQ(got.changed, c.expected.changed);
    // Bounds are compared only when a change is found, so the 0, 0 of the unchanged case is never
    // checked.
    if (got.changed) {
      EXPECT_EQ(got.first, c.expected.first);
      EXPECT_EQ(got.end, c.expected.end);
    }
  }
}
