/*
 * Builds per-source peak pyramids and answers range queries for a document version by walking its
 * segments. Each source's level-0 blocks (one row per source channel) are folded sixteen at a time
 * into coarser levels. The set is installed once on the source through an atomic pointer, or
 * computed from the samples on first use. Range maps each segment's share of the request into
 * source frames and takes the whole blocks from the pyramid. It reads the partial edge blocks, and
 * any frames past a growing source's blocks, from the samples unless a whole block may stand in
 * for them.
 */
#include "engine/versionindex.h"

#include <algorithm>
#include <cmath>

#include "engine/largefile.h"

namespace {
constexpr int64_t kFanOut = 16;  // blocks of one level per block of the next

inline void Fold(Tindextype& into, const Tindextype& block) {
  into.max = std::max(into.max, block.max);
  into.min = std::min(into.min, block.min);
}

// Builds the coarser levels above row 0.
std::vector<std::vector<Tindextype>> Levels(std::vector<Tindextype> blocks) {
  std::vector<std::vector<Tindextype>> levels;
  levels.push_back(std::move(blocks));
  // Stops once a level has at most 16 blocks; that top level is then scanned block by block.
  while (levels.back().size() > static_cast<size_t>(kFanOut)) {
    const std::vector<Tindextype>& below = levels.back();
    // Each parent starts at max −1, min +1, the same start Range uses, and folds up to 16
    // children; 40 blocks give a level of (40 + 15) / 16 = 3.
    std::vector<Tindextype> above((below.size() + kFanOut - 1) / kFanOut, Tindextype{-1.0f, 1.0f});
    for (size_t i = 0; i < below.size(); ++i) Fold(above[i / kFanOut], below[i]);
    levels.push_back(std::move(above));
  }
  return levels;
}

// Blocks [first, end) of level 0, through the coarsest levels that fit.
void FoldBlocks(const std::vector<std::vector<Tindextype>>& levels, int64_t first, int64_t end,
                Tindextype& into) {
  // Takes single blocks until both ends are multiples of 16, then climbs a level: with 40 blocks,
  // [5, 40) folds 5..15 and 39..32 singly, then block 1 of level 1, which covers 16..31; the top
  // level is taken block by block.
  for (size_t level = 0; first < end; ++level) {
    const std::vector<Tindextype>& row = levels[level];
    const bool top = level + 1 == levels.size();
    while (first < end && (top || first % kFanOut != 0)) Fold(into, row[static_cast<size_t>(first++)]);
    while (first < end && end % kFanOut != 0) Fold(into, row[static_cast<size_t>(--end)]);
    // Both ends are now multiples of 16 (or the range is empty), so dividing gives the same span
    // one level up.
    first /= kFanOut;
    end /= kFanOut;
  }
}

// Frames [first, end) of one channel of a source, from its samples.
void FoldSamples(TSampleSource* source, int channel, int64_t first, int64_t end, Tindextype& into) {
  const int channels = static_cast<int>(source->channels);
  // One reused buffer per thread, sized for one block of all the source's channels; no read asks
  // for more than one block.
  thread_local std::vector<float> buffer;
  buffer.resize(static_cast<size_t>(kIndexBlock) * channels);
  while (first < end) {
    const int64_t got =
        ReadSourceFrames(source, first, buffer.data(), std::min<int64_t>(end - first, kIndexBlock));
    // A short or failed read ends the fold early, keeping what was already folded.
    if (got <= 0) break;
    for (int64_t f = 0; f < got; ++f) {
      // Samples are interleaved, so the wanted channel is every `channels`-th value starting at
      // `channel`.
      const float v = buffer[static_cast<size_t>(f * channels + channel)];
      into.max = v > into.max ? v : into.max;
      into.min = v < into.min ? v : into.min;
    }
    first += got;
  }
}

TSourcePeaks* MakePeaks(const Tindexdata& rows) {
  auto* peaks = new TSourcePeaks;
  // One pyramid per row, so the levels are indexed by source channel.
  for (const std::vector<Tindextype>& row : rows) peaks->levels.push_back(Levels(row));
  return peaks;
}

// The blocks of a source whose producer did not hand them over.
Tindexdata BlocksFromSamples(TSampleSource* source) {
  const int channels = static_cast<int>(source->channels);
  TFilter index(channels);
  // Reads interleaved frames in chunks of 64 blocks of all channels.
  std::vector<float> buffer(static_cast<size_t>(64 * kIndexBlock) * channels);
  for (int64_t at = 0; at < source->length;) {
    const int64_t got = ReadSourceFrames(source, at, buffer.data(),
                                         std::min<int64_t>(64 * kIndexBlock, source->length - at));
    if (got <= 0) break;
    index.Feed(buffer.data(), got * channels);
    at += got;
  }
  // Only a source with frames gets the final AddBlock call.
  if (source->length > 0) index.AddBlock();
  return index.Data();
}
}  // namespace

void SetSourcePeaks(TSampleSource* source, const Tindexdata& rows) {
  TSourcePeaks* made = MakePeaks(rows);
  TSourcePeaks* none = nullptr;
  // The first installed set is kept; a set that loses the race is deleted, so a reference
  // SourcePeaks has returned stays valid.
  if (!source->peaks.compare_exchange_strong(none, made)) delete made;
}

void UpdateGrowingSourcePeaks(TSampleSource* source, const Tindexdata& rows) {
  // The previous set is deleted at once, so no reference to it may be held across this call.
  delete source->peaks.exchange(MakePeaks(rows));
}

const TSourcePeaks& SourcePeaks(TSampleSource* source) {
  if (TSourcePeaks* peaks = source->peaks.load(std::memory_order_acquire)) return *peaks;
  // Two threads may both build here; SetSourcePeaks keeps one, and the reload returns the
  // installed one.
  const Tindexdata rows = BlocksFromSamples(source);
  SetSourcePeaks(source, rows);
  return *source->peaks.load(std::memory_order_acquire);
}

int TVersionIndex::Channels() const { return table_ ? table_->Channels() : 0; }

int64_t TVersionIndex::BlockCount() const {
  // Rounds up: 2049 frames give 3 blocks.
  return table_ ? (table_->Length() + kIndexBlock - 1) / kIndexBlock : 0;
}

Tindextype TVersionIndex::Range(int channel, int64_t first, int64_t end, bool exact) const {
  // The empty result, max −1 and min +1, which any fold widens; it comes back unchanged for a
  // missing table, a bad channel or a start that no segment holds.
  Tindextype result{-1.0f, 1.0f};
  if (!table_ || channel < 0 || channel >= table_->Channels()) return result;
  const std::vector<TSegment>& segments = table_->Segments(channel);
  first = std::max<int64_t>(first, 0);
  int i = table_->SegmentAt(channel, first);
  if (i < 0) return result;
  for (; i < static_cast<int>(segments.size()); ++i) {
    const int64_t segmentStart = table_->SegmentStart(channel, i);
    // Segments follow document order, so the first one starting at or after end finishes the walk.
    if (segmentStart >= end) break;
    const TSegment& s = segments[static_cast<size_t>(i)];
    const int64_t a = std::max(first, segmentStart);
    const int64_t b = std::min(end, segmentStart + static_cast<int64_t>(s.length));
    if (a >= b) continue;
    // Silence contributes a zero block without reading any samples.
    if (s.source->kind == skSilence) {
      Fold(result, Tindextype{0.0f, 0.0f});
      continue;
    }
    // Source frames of the clipped part: a segment at document frame 1000 with offset 5000, asked
    // for [1500, 2500), gives from 5500 and to 6500.
    const int64_t from = s.offset + (a - segmentStart);
    int64_t to = from + (b - a);
    const int64_t segmentFirst = s.offset, segmentEnd = s.offset + static_cast<int64_t>(s.length);
    const auto& levels = SourcePeaks(s.source).levels[s.sourceChannel];
    // A growing source (a recording) has frames beyond its blocks: those come from the samples.
    const int64_t covered = static_cast<int64_t>(levels[0].size()) * kIndexBlock;
    // Frames past the last block are folded from the samples, and the block work stops where the
    // blocks end.
    if (to > covered) {
      FoldSamples(s.source, static_cast<int>(s.sourceChannel), std::max(from, covered), to, result);
      to = std::max(from, covered);
    }
    // With 1024-frame blocks, 5500 and 6500 give wholeFirst 6 and wholeEnd 6: no whole block, and
    // edge parts [5500, 6144) in block 5 and [6144, 6500) in block 6.
    const int64_t wholeFirst = (from + kIndexBlock - 1) / kIndexBlock, wholeEnd = to / kIndexBlock;
    // Part of one source block. Unless exact, a block that lies wholly inside the segment counts
    // whole: its other frames are the range's neighbours in the document. One the segment cuts
    // holds frames the document no longer has there, so its part is read from the samples.
    auto part = [&](int64_t partFirst, int64_t partEnd) {
      if (partFirst >= partEnd) return;
      const int64_t block = partFirst / kIndexBlock;
      // The last block of a source may be short, so its end is clamped to the source's length.
      const int64_t blockEnd = std::min((block + 1) * kIndexBlock, s.source->length);
      if (!exact && block * kIndexBlock >= segmentFirst && blockEnd <= segmentEnd)
        Fold(result, levels[0][static_cast<size_t>(block)]);
      else
        FoldSamples(s.source, static_cast<int>(s.sourceChannel), partFirst, partEnd, result);
    };
    // For example, from 5200 to 5300 gives wholeFirst 6 and wholeEnd 5.
    if (wholeFirst > wholeEnd) {  // inside one block
      part(from, to);
    } else {
      FoldBlocks(levels, wholeFirst, wholeEnd, result);
      part(from, wholeFirst * kIndexBlock);
      part(wholeEnd * kIndexBlock, to);
    }
  }
  return result;
}

Tindextype TVersionIndex::Block(int channel, int64_t block) const {
  const int64_t first = block * kIndexBlock;
  // Always exact, and clamped to the document's length, so the last block can be partial.
  return Range(channel, first, std::min(first + kIndexBlock, table_ ? table_->Length() : 0), true);
}

void TVersionIndex::ChannelPeaks(float peaks[2]) const {
  peaks[0] = peaks[1] = 0;
  if (!table_ || table_->Length() == 0) return;
  // At most two channels are measured; a missing second channel keeps its 0.
  for (int c = 0; c < std::min(table_->Channels(), 2); ++c) {
    const Tindextype all = Range(c, 0, table_->Length(), true);
    peaks[c] = std::max(std::fabs(all.max), std::fabs(all.min));
  }
}
