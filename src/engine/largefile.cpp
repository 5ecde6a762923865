/*
 * Builds and reads immutable segment tables. Each channel keeps a segment list plus a prefix array
 * of start frames that begins with 0 and ends with the channel length, so every position lookup is
 * a binary search. The builders fill a new, empty table from an old one by cloning or trimming
 * segments. Each append adds a reference to the segment's source, and the destructor drops it
 * again. Reads go from SetRange, Seek and ReadForward or ReadBackward down to ReadRun; display
 * reads go through a window that is allocated on first use and addressed by byte index.
 */
#include "engine/largefile.h"

#include <algorithm>
#include <cstring>

// Only 1 or 2 channels are kept. lists and starts are sized with the clamped count, because
// channels is declared before them. Each starts list begins as {0}, so back() gives the length
// even when the channel is empty.
TLargeFile::TLargeFile(int channels_, uint32_t sampleRate_)
    : channels(std::clamp(channels_, 1, 2)),
      sampleRate(sampleRate_),
      lists(channels),
      starts(channels, std::vector<int64_t>{0}) {}

// Each segment holds one reference on its source; the destructor drops it before calling
// ReleaseSource.
TLargeFile::~TLargeFile() {
  for (auto& list : lists) {
    for (TSegment& segment : list) {
      --segment.source->references;
      ReleaseSource(segment.source);
    }
  }
}

// ---- Bookkeeping

void TLargeFile::AppendSegment(int channel, const TSegment& segment) {
  // The new end is the old end plus the segment length: appending 300 and then 500 frames gives
  // starts {0, 300, 800}.
  lists[channel].push_back(segment);
  starts[channel].push_back(starts[channel].back() + static_cast<int64_t>(segment.length));
  ++segment.source->references;
}

void TLargeFile::AppendSource(int channel, TSampleSource* source, uint32_t sourceChannel) {
  AppendSegment(channel, TSegment{static_cast<uint64_t>(source->length), 0, sourceChannel, source});
}

void TLargeFile::AppendSourceAll(TSampleSource* source) {
  for (int c = 0; c < channels; ++c) AppendSource(c, source, static_cast<uint32_t>(c));
}

int64_t TLargeFile::ChannelLength(int channel) const { return starts[channel].back(); }

TSegmentHit TLargeFile::FindSegment(int64_t frame, int channel) const {
  const auto& s = starts[channel];
  if (frame < 0 || frame >= s.back()) return {};
  // The last segment starting at or before the frame; zero-length segments sort before it.
  const auto it = std::upper_bound(s.begin(), s.end(), frame);
  // upper_bound finds the first start after the frame, and the segment before it holds the frame:
  // with {0, 300, 800}, frame 300 gives index 2, so segment 1 at inner frame 0.
  const size_t i = static_cast<size_t>(it - s.begin()) - 1;
  return {&lists[channel][i], frame - s[i]};
}

int TLargeFile::SegmentAt(int channel, int64_t frame) const {
  const auto& s = starts[channel];
  if (frame < 0 || frame >= s.back()) return -1;
  return static_cast<int>(std::upper_bound(s.begin(), s.end(), frame) - s.begin()) - 1;
}

int TLargeFile::FirstSegmentContaining(int channel, int64_t position) const {
  const auto& s = starts[channel];
  if (lists[channel].empty() || position < 0 || position > s.back()) return -1;
  // The first segment whose end reaches the position: its span [start, end] contains it.
  const auto it = std::lower_bound(s.begin() + 1, s.end(), position);
  // The search starts at starts[1], so it compares segment ends and its distance from there is the
  // segment index. With {0, 300, 800}, position 300 finds segment 0, because a boundary belongs to
  // the segment that ends there; CopyHead and CopyTail are built on this.
  return static_cast<int>(it - (s.begin() + 1));
}

void TLargeFile::UpdateSize() {
  length = ChannelLength(0);
  size = length * channels * 4;
}

// With at most two channels, padding the channels that are at the shortest length with longest −
// shortest frames of one shared silence source makes them equal.
void TLargeFile::EqualizeLengths() {
  int64_t shortest = ChannelLength(0), longest = shortest;
  for (int c = 1; c < channels; ++c) {
    shortest = std::min(shortest, ChannelLength(c));
    longest = std::max(longest, ChannelLength(c));
  }
  if (shortest == longest) return;
  TSampleSource* silence = NewSilenceSource(longest - shortest);
  for (int c = 0; c < channels; ++c)
    if (ChannelLength(c) == shortest) AppendSource(c, silence, 0);
}

// ---- Builder steps

void TLargeFile::AppendPart(int channel, const TSegment& from, int64_t innerStart, int64_t frames) {
  // The part keeps the source and its channel and moves the offset: a part that starts 100 frames
  // into a segment at offset 5000 reads from source frame 5100.
  AppendSegment(channel, TSegment{static_cast<uint64_t>(frames), from.offset + innerStart,
                                  from.sourceChannel, from.source});
}

void TLargeFile::CopyChannel(int fromChannel, const TLargeFile& old, int toChannel) {
  for (const TSegment& segment : old.lists[fromChannel]) Clone(toChannel, segment);
}

void TLargeFile::CopyHead(int channel, const TLargeFile& old, int64_t position) {
  const int hit = old.FirstSegmentContaining(channel, position);
  if (hit < 0) {
    if (position > 0) CopyChannel(channel, old, channel);  // beyond the channel: all of it
    return;
  }
  const auto& list = old.lists[channel];
  // The segments before the hit are shared whole. The hit segment is cut to position − start
  // frames, and it is skipped when the position is its start, so no zero-length segment is added.
  for (int i = 0; i < hit; ++i) Clone(channel, list[i]);
  const int64_t start = old.starts[channel][hit];
  if (position != start) AppendPart(channel, list[hit], 0, position - start);
}

void TLargeFile::CopyTail(int channel, const TLargeFile& old, int64_t position) {
  // A position on a boundary gives the segment that ends there, which adds end − position = 0
  // frames and is skipped; with {0, 300, 800} and position 300, only segment 1 is cloned.
  const int hit = old.FirstSegmentContaining(channel, position);
  if (hit < 0) return;
  const auto& list = old.lists[channel];
  const int64_t start = old.starts[channel][hit];
  const int64_t end = start + static_cast<int64_t>(list[hit].length);
  if (position != end) AppendPart(channel, list[hit], position - start, end - position);
  for (size_t i = static_cast<size_t>(hit) + 1; i < list.size(); ++i) Clone(channel, list[i]);
}

void TLargeFile::CopyRange(int channel, const TLargeFile& old, int64_t rangeStart, int64_t rangeEnd,
                           int toChannel) {
  if (rangeEnd <= rangeStart || rangeStart < 0 || rangeStart >= old.ChannelLength(channel)) return;
  const auto& list = old.lists[channel];
  const auto& s = old.starts[channel];
  size_t i = static_cast<size_t>(std::upper_bound(s.begin(), s.end(), rangeStart) - s.begin()) - 1;
  const int64_t segEnd = s[i + 1];
  // A range inside one segment becomes one part: with {0, 300, 800}, the range [350, 500) gives
  // 150 frames starting at inner frame 50 of segment 1.
  if (rangeEnd <= segEnd) {
    AppendPart(toChannel, list[i], rangeStart - s[i], rangeEnd - rangeStart);
    return;
  }
  AppendPart(toChannel, list[i], rangeStart - s[i], segEnd - rangeStart);
  // Later segments are cloned whole until the one holding rangeEnd, which is cut; a rangeEnd past
  // the channel stops at its last segment.
  for (++i; i < list.size(); ++i) {
    if (rangeEnd <= s[i + 1]) {
      if (rangeEnd > s[i]) AppendPart(toChannel, list[i], 0, rangeEnd - s[i]);
      return;
    }
    Clone(toChannel, list[i]);
  }
}

// ---- Builders

// The shape of the splicing builders: unmasked channels are copied whole; masked channel j, the
// k-th masked one, gets old's head before `start`, then `middle(j, k)`, then old's tail from `end`.
template <typename Middle>
void TLargeFile::Splice(uint16_t mask, const TLargeFile& old, int64_t start, int64_t end,
                        Middle middle) {
  // k counts only the channels the mask selects, so the first selected channel gets k = 0 even
  // when it is channel 1. EqualizeLengths runs at the end because a middle of a different length
  // leaves the channels unequal.
  int k = 0;
  for (int j = 0; j < channels; ++j) {
    if (!MaskHas(mask, j)) {
      CopyChannel(j, old, j);
      continue;
    }
    CopyHead(j, old, start);
    middle(j, k++);
    CopyTail(j, old, end);
  }
  EqualizeLengths();
}

void TLargeFile::BuildReplace(uint16_t mask, const TLargeFile& old, int64_t start, int64_t end,
                              TSampleSource* source) {
  Splice(mask, old, start, end,
         [&](int j, int k) { AppendSource(j, source, static_cast<uint32_t>(k)); });
}

void TLargeFile::BuildReplaceSameChannels(uint16_t mask, const TLargeFile& old, int64_t start,
                                          int64_t end, TSampleSource* source) {
  Splice(mask, old, start, end,
         [&](int j, int) { AppendSource(j, source, static_cast<uint32_t>(j)); });
}

void TLargeFile::BuildReplaceWithTable(uint16_t mask, const TLargeFile& old, int64_t start,
                                       int64_t end, const TLargeFile& clip) {
  // A clip with fewer channels than the selected ones repeats its last channel: a mono clip pasted
  // into both stereo channels feeds its channel 0 to each.
  Splice(mask, old, start, end,
         [&](int j, int k) { CopyChannel(std::min(k, clip.channels - 1), clip, j); });
}

void TLargeFile::BuildDelete(uint16_t mask, const TLargeFile& old, int64_t start, int64_t end) {
  Splice(mask, old, start, end, [](int, int) {});
}

void TLargeFile::BuildSwap(uint16_t mask, const TLargeFile& old, int64_t start, int64_t end) {
  // a and b become the first and the last selected channels; with an empty mask, a stays −1 and
  // every channel is copied whole.
  int a = -1, b = -1;
  for (int c = 0; c < channels; ++c) {
    if (!MaskHas(mask, c)) continue;
    if (a < 0) a = c;
    b = c;
  }
  for (int c = 0; c < channels; ++c)
    if (c != a && c != b) CopyChannel(c, old, c);
  if (a < 0) return;
  CopyHead(a, old, start);
  CopyHead(b, old, start);
  CopyRange(a, old, start, end, b);
  CopyRange(b, old, start, end, a);
  CopyTail(a, old, end);
  CopyTail(b, old, end);
  EqualizeLengths();
}

void TLargeFile::BuildExtractChannels(uint16_t mask, const TLargeFile& old) {
  int k = 0;
  for (int j = 0; j < old.channels && k < channels; ++j)
    if (MaskHas(mask, j)) CopyChannel(j, old, k++);
  EqualizeLengths();
}

void TLargeFile::BuildSilenceOutside(uint16_t mask, const TLargeFile& old, int64_t start,
                                     int64_t end) {
  const int64_t oldLength = old.ChannelLength(0);
  for (int j = 0; j < channels; ++j) {
    if (!MaskHas(mask, j)) {
      CopyChannel(j, old, j);
      continue;
    }
    // With an old length of 1000 and the range [200, 700), a selected channel becomes 200 frames
    // of silence, the 500 kept frames, and then 300 frames of silence.
    AppendSource(j, NewSilenceSource(start), 0);
    CopyRange(j, old, start, end, j);
    AppendSource(j, NewSilenceSource(std::max<int64_t>(oldLength - end, 0)), 0);
  }
  EqualizeLengths();
}

void TLargeFile::BuildFromRange(uint16_t mask, const TLargeFile& old, int64_t start, int64_t end) {
  int k = 0;
  for (int j = 0; j < old.channels && k < channels; ++j)
    if (MaskHas(mask, j)) CopyRange(j, old, start, end, k++);
}

// ---- Sequential reading

void TLargeFile::SetRange(int64_t start, int64_t count) {
  // rangeEnd is inclusive: start 100 and count 50 give 100..149, and count 0 leaves rangeEnd below
  // rangeStart, an empty range.
  rangeStart = start;
  rangeEnd = start + count - 1;
}

int64_t TLargeFile::Seek(int64_t offset, int origin) {
  // With the range 100..149, Seek(10, 2) puts the cursor at 139 and returns 39; offsets past
  // either end are clamped into the range.
  cursor = origin == 2 ? rangeEnd - offset : rangeStart + offset;
  cursor = std::max(rangeStart, std::min(cursor, rangeEnd));
  return cursor - rangeStart;
}

int64_t TLargeFile::ReadForward(uint16_t mask, float* destination, int64_t frames) {
  frames = std::min(frames, rangeEnd - cursor + 1);
  if (frames <= 0) return 0;
  const int64_t got = ReadFrames(mask, destination, cursor, frames);
  cursor += got;
  return got;
}

int64_t TLargeFile::ReadBackward(uint16_t mask, float* destination, int64_t frames) {
  if (rangeEnd < rangeStart) return 0;  // an empty range has nothing to read either way
  // A backward read ends at the cursor: with the cursor at 149 and 20 frames, frames 130..149 are
  // read in forward order and the cursor moves to 129.
  frames = std::min(frames, cursor - rangeStart + 1);
  if (frames <= 0) return 0;
  const int64_t got = ReadFrames(mask, destination, cursor - frames + 1, frames);
  cursor -= got;
  return got;
}

int64_t TLargeFile::ReadFrames(uint16_t mask, float* destination, int64_t position, int64_t frames) {
  int64_t total = 0;
  while (total < frames) {
    // ReadRun stops at the nearest segment end of any channel, so reads that cross boundaries take
    // several runs; a run of 0 ends the loop early with a short count.
    const int64_t got = ReadRun(mask, destination + total * channels, position + total, frames - total);
    if (got <= 0) break;
    total += got;
  }
  return total;
}

int64_t TLargeFile::ReadRun(uint16_t mask, float* destination, int64_t position, int64_t n) {
  if (position >= length || position < 0 || n <= 0) return 0;
  // The plan and the raw buffer belong to the call (the raw buffer to the thread), so the view
  // may read through the display window while a worker reads the same table sequentially.
  TPlanEntry plan[2];
  int planCount = 0;
  thread_local std::vector<float> raw(kWindowBytes / sizeof(float));
  std::memset(destination, 0, static_cast<size_t>(n * channels) * sizeof(float));

  // Each selected channel becomes a plan entry. Channels that read the same source at the same
  // source frame share one entry with two mappings, so an unedited stereo file is read only once.
  for (int c = 0; c < channels; ++c) {
    if (!MaskHas(mask, c)) continue;
    const TSegmentHit hit = FindSegment(position, c);
    if (!hit.segment) continue;
    const TSegment& s = *hit.segment;
    const int64_t at = s.offset + hit.inner;
    const int64_t available = static_cast<int64_t>(s.length) - hit.inner;
    TPlanEntry* entry = nullptr;
    for (int e = 0; e < planCount; ++e)
      if (plan[e].source == s.source && plan[e].sourceOffset == at) entry = &plan[e];
    if (entry) {
      entry->available = std::min(entry->available, available);
    } else {
      entry = &plan[planCount++];
      *entry = TPlanEntry{s.source, at, available, 0, {}};
    }
    entry->map[entry->mappings][0] = static_cast<int32_t>(s.sourceChannel);
    entry->map[entry->mappings][1] = c;
    ++entry->mappings;
  }
  if (planCount == 0) return 0;

  // The run is limited to the shortest remaining segment, which keeps the channels aligned:
  // segments with 400 and 250 frames left give at most 250.
  int64_t m = plan[0].available;
  for (int e = 1; e < planCount; ++e) m = std::min(m, plan[e].available);

  int64_t result = 0;
  for (int e = 0; e < planCount; ++e) {
    TPlanEntry& entry = plan[e];
    entry.available = m;
    const int64_t want = std::min(m, n);
    // Silence needs no read, because the destination was already zeroed.
    if (entry.source->kind == skSilence) {
      result = want;
      continue;
    }
    const int64_t srcChannels = entry.source->channels;
    const int64_t frameBytes = srcChannels * 4;
    // An unedited file read in full: its layout is the destination's, read straight into it.
    bool direct = srcChannels == channels && entry.mappings == channels;
    for (int i = 0; direct && i < entry.mappings; ++i)
      direct = entry.map[i][0] == entry.map[i][1];
    if (direct) {
      result = ReadSourceFrames(entry.source, entry.sourceOffset, destination, want);
      continue;
    }
    // Otherwise the source's interleaved frames go into raw, and each mapping copies one channel
    // across with the two strides; a mapping to a channel the source lacks stays zero.
    const int64_t bytes = want * frameBytes;
    if (static_cast<int64_t>(raw.size() * sizeof(float)) < bytes)
      raw.resize(static_cast<size_t>(bytes / sizeof(float)));
    const int64_t got = ReadSourceFrames(entry.source, entry.sourceOffset, raw.data(), want);
    for (int i = 0; i < entry.mappings; ++i) {
      const int64_t from = entry.map[i][0], to = entry.map[i][1];
      if (from >= srcChannels) continue;
      const float* in = raw.data() + from;
      float* out = destination + to;
      for (int64_t f = 0; f < got; ++f) out[f * channels] = in[f * srcChannels];
    }
    result = got;
  }
  return result;
}

// ---- Display reading

int64_t TLargeFile::FillWindow(int64_t frame) {
  const int64_t frameBytes = static_cast<int64_t>(channels) * 4;
  // Made on first use: most versions live in the history and are never drawn.
  if (window.empty()) window.resize(kWindowBytes / sizeof(float));
  const int64_t got = ReadFrames(0xFFFF, window.data(), frame, kWindowBytes / frameBytes);
  // windowStart and windowEnd are inclusive byte indexes. A fill at the end that reads nothing
  // leaves windowEnd below windowStart, so every index misses.
  windowStart = frame * frameBytes;
  windowEnd = windowStart + got * frameBytes - 1;
  return got;
}

void TLargeFile::ReleaseWindow() {
  std::vector<float>().swap(window);
  windowStart = windowEnd = -1;
}

float TLargeFile::getraw(int64_t index) {
  if (index < windowStart || index > windowEnd) FillWindow(index / 4 / channels);
  if (index < windowStart || index > windowEnd) return 0.0f;  // beyond the audio
  // (index − windowStart) / 4 is the float offset: for stereo with windowStart 0, index 12 is
  // frame 1, channel 1, which is window[3].
  return window[static_cast<size_t>((index - windowStart) / 4)];
}

void TLargeFile::ScanMinMax(int64_t start, int64_t count, int64_t step, float* minima,
                            float* maxima) {
  const int64_t frameBytes = static_cast<int64_t>(channels) * 4;
  if (step < 1) step = 1;
  if (start < windowStart || start + count * frameBytes > windowEnd) FillWindow(start / frameBytes);
  const int64_t first = start / frameBytes;
  // The loop includes offset == count, so count + 1 frames are sampled at step spacing, and each
  // one widens minima and maxima as seeded by the caller.
  for (int64_t offset = 0; offset <= count; offset += step) {
    const int64_t frame = first + offset;
    int64_t byte = frame * frameBytes;
    if (byte < windowStart || byte > windowEnd) {
      if (FillWindow(frame) == 0) return;
      byte = windowStart;
    }
    const float* p = window.data() + (byte - windowStart) / 4;
    for (int c = 0; c < channels; ++c) {
      if (p[c] > maxima[c]) maxima[c] = p[c];
      if (p[c] < minima[c]) minima[c] = p[c];
    }
  }
}
