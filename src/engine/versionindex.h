// The peak index of a document version, assembled from its segments instead of stored.
//
// Every sample source keeps the peak blocks of its own frames (one maximum and minimum per 1024
// frames and channel, made once when the source is made, never changed), with coarser levels
// above them (each block of a level covers 16 of the level below). A version's index is then
// read through its segments: the whole source blocks a range covers come from those levels,
// and only the parts of blocks at a segment's edges are read from the samples. So an edit or a
// history step costs nothing for the index, and versions share it as they share samples.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cache.h"

class TLargeFile;

struct TSourcePeaks {
  // levels[channel][0] are the blocks of 1024 frames; levels[channel][k + 1][i] covers blocks
  // [16 i, 16 i + 16) of levels[channel][k].
  std::vector<std::vector<std::vector<Tindextype>>> levels;
};

// Gives a new source the blocks its producer computed, one row per source channel, as a
// `TFilter` fed with the source's samples holds them.
void SetSourcePeaks(TSampleSource* source, const Tindexdata& rows);
// The blocks of a file-backed or in-place source; a source whose producer gave none gets them
// from its samples the first time they are asked for.
const TSourcePeaks& SourcePeaks(TSampleSource* source);
// Replaces the blocks of a source that is still growing (a recording), on the one thread that
// reads the document meanwhile; its frames beyond the blocks are read from the samples.
void UpdateGrowingSourcePeaks(TSampleSource* source, const Tindexdata& rows);

class TVersionIndex {
 public:
  explicit TVersionIndex(const TLargeFile* table) : table_(table) {}
  int Channels() const;
  // Blocks of 1024 frames, the last one partial.
  int64_t BlockCount() const;
  // The extremes of frames [first, end) of a channel, as a peak block holds them (`max` at least
  // −1, `min` at most +1). Exact reads the samples of the source blocks a range covers only in
  // part; otherwise such blocks count whole where the segment holds all of them, which can widen
  // the result by the samples of up to one block beyond either end of the range, never more
  // and never narrower.
  Tindextype Range(int channel, int64_t first, int64_t end, bool exact) const;
  // One block, exactly as a `TFilter` fed with this version's samples would hold it.
  Tindextype Block(int channel, int64_t block) const;
  // The largest absolute sample of each channel (0 for a missing one).
  void ChannelPeaks(float peaks[2]) const;

 private:
  const TLargeFile* table_;
};
