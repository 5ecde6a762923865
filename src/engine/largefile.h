// One immutable version of a document's audio: per channel, an ordered list of segments that
// each name a frame range of one channel of a sample source. Edits never change a table; they
// build a new one from references to the old one, so old versions cost nothing to keep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cache.h"
#include "export/maker.h"

struct TSegment {
  uint64_t length = 0;          // frames
  int64_t offset = 0;           // first frame inside the source
  uint32_t sourceChannel = 0;   // which channel of the source (0 for silence)
  TSampleSource* source = nullptr;
};

// The view state and levels a version carries while it sits in the history.
struct TViewSnapshot {
  int64_t firstVisible = 0;
  int64_t lastVisible = 0;
  int64_t selStart = 0;
  int64_t selEnd = 0;
  int64_t visibleCount = 0;
  bool hasSelection = false;
  float channelPeaks[2] = {0, 0};
  float overallPeak = 0;
  double levelDb = -90.0;
  float verticalZoom = 1.0f;
  TMetadata tags;  // the document's tags with this version, so an undo brings edited tags back
};

// A segment found by position: the segment and the frame inside it.
struct TSegmentHit {
  const TSegment* segment = nullptr;
  int64_t inner = 0;
};

class TLargeFile {
 public:
  TLargeFile(int channels, uint32_t sampleRate);
  ~TLargeFile();
  TLargeFile(const TLargeFile&) = delete;
  TLargeFile& operator=(const TLargeFile&) = delete;

  // ---- Bookkeeping
  void AppendSegment(int channel, const TSegment& segment);
  void AppendSource(int channel, TSampleSource* source, uint32_t sourceChannel);
  void AppendSourceAll(TSampleSource* source);
  int64_t ChannelLength(int channel) const;
  TSegmentHit FindSegment(int64_t frame, int channel) const;
  void UpdateSize();
  void EqualizeLengths();

  // ---- Builder steps: append to a channel of this (new) table, reading `old`.
  void CopyChannel(int fromChannel, const TLargeFile& old, int toChannel);
  void CopyHead(int channel, const TLargeFile& old, int64_t position);
  void CopyTail(int channel, const TLargeFile& old, int64_t position);
  void CopyRange(int channel, const TLargeFile& old, int64_t rangeStart, int64_t rangeEnd,
                 int toChannel);

  // ---- Builders: this table is new and empty.
  void BuildReplace(uint16_t mask, const TLargeFile& old, int64_t start, int64_t end,
                    TSampleSource* source);
  void BuildReplaceSameChannels(uint16_t mask, const TLargeFile& old, int64_t start, int64_t end,
                                TSampleSource* source);
  void BuildReplaceWithTable(uint16_t mask, const TLargeFile& old, int64_t start, int64_t end,
                             const TLargeFile& clip);
  void BuildDelete(uint16_t mask, const TLargeFile& old, int64_t start, int64_t end);
  void BuildSwap(uint16_t mask, const TLargeFile& old, int64_t start, int64_t end);
  void BuildExtractChannels(uint16_t mask, const TLargeFile& old);
  void BuildSilenceOutside(uint16_t mask, const TLargeFile& old, int64_t start, int64_t end);
  void BuildFromRange(uint16_t mask, const TLargeFile& old, int64_t start, int64_t end);

  // ---- Sequential reading within a range; destination holds all channels interleaved.
  void SetRange(int64_t start, int64_t count);
  int64_t Seek(int64_t offset, int origin);  // origin 0: from range start, 2: back from range end
  int64_t ReadForward(uint16_t mask, float* destination, int64_t frames);
  int64_t ReadBackward(uint16_t mask, float* destination, int64_t frames);
  int64_t ReadFrames(uint16_t mask, float* destination, int64_t position, int64_t frames);
  int64_t ReadRun(uint16_t mask, float* destination, int64_t position, int64_t frames);

  // ---- Display reading through a 128 KiB window, made when first needed.
  float getraw(int64_t index);  // index = (frame × channels + channel) × 4
  void ScanMinMax(int64_t start, int64_t count, int64_t step, float* minima, float* maxima);
  // Frees the window (a version leaving the screen for the history); only on the thread that
  // draws.
  void ReleaseWindow();

  int Channels() const { return channels; }
  uint32_t SampleRate() const { return sampleRate; }
  int64_t Length() const { return length; }
  int64_t Size() const { return size; }
  int64_t Cursor() const { return cursor; }
  const std::vector<TSegment>& Segments(int channel) const { return lists[channel]; }
  // The segment of a channel that holds `frame` (-1 beyond the end), and where a segment starts.
  int SegmentAt(int channel, int64_t frame) const;
  int64_t SegmentStart(int channel, int segment) const { return starts[channel][segment]; }

  TViewSnapshot view;  // filled when the table goes to the history

 private:
  static constexpr int kWindowBytes = 0x20000;
  struct TPlanEntry {
    TSampleSource* source = nullptr;
    int64_t sourceOffset = 0;
    int64_t available = 0;
    int mappings = 0;
    int32_t map[2][2] = {{0, 0}, {0, 0}};  // (source channel, destination channel)
  };

  void Clone(int channel, const TSegment& segment) { AppendSegment(channel, segment); }
  void AppendPart(int channel, const TSegment& from, int64_t innerStart, int64_t frames);
  template <typename Middle>
  void Splice(uint16_t mask, const TLargeFile& old, int64_t start, int64_t end, Middle middle);
  int64_t FillWindow(int64_t frame);
  int FirstSegmentContaining(int channel, int64_t position) const;  // closed span

  int64_t cursor = 0;
  int64_t rangeStart = 0;
  int64_t rangeEnd = -1;
  std::vector<float> window;  // empty until a display read
  int64_t windowStart = -1;
  int64_t windowEnd = -1;
  int64_t size = 0;
  int channels;
  uint32_t sampleRate;
  int64_t length = 0;
  std::vector<std::vector<TSegment>> lists;
  std::vector<std::vector<int64_t>> starts;  // starts[c][i] = start frame of segment i; back = length
};
