// Sample sources (immutable temporary files of interleaved floats, or runs of silence) and the
// peak index that lets the view draw hours of audio without reading samples.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/tempfiles.h"

class TPcmFile;
struct TSourcePeaks;

// ---- Channel masks: bit i set = channel i takes part.
bool MaskHas(uint16_t mask, int channel);
int MaskCount(uint16_t mask, int channels);        // set bits among the first `channels`
bool MaskAll(uint16_t mask, int channels);         // every one of the first `channels` set
uint16_t MaskSet(uint16_t mask, int channel, bool on);

// A stream failure on a sample file.
class EReadError : public std::runtime_error {
 public:
  EReadError() : std::runtime_error("Read transaction failed") {}
};

// ---- Sample sources
// skPcm: the frames of an uncompressed file read where they lie (engine/pcmsource).
enum TSourceKind : int16_t { skFile = 1, skSilence = 2, skPcm = 3 };

// A read/write file stream with positional access, so readers never disturb each other.
class TSampleStream {
 public:
  explicit TSampleStream(const std::string& path);  // opens an existing file read/write
  ~TSampleStream();
  TSampleStream(const TSampleStream&) = delete;
  TSampleStream& operator=(const TSampleStream&) = delete;
  // Appends; returns the bytes written (short on a full disk or a file-size limit).
  int64_t Write(const void* data, int64_t bytes);
  // Reads at a byte offset; returns the bytes read (short at the end); raises EReadError on failure.
  int64_t ReadAt(int64_t offset, void* data, int64_t bytes) const;
  int64_t Size() const;
  // The last error of Write as text.
  std::string LastError() const;

 private:
  int fd_ = -1;
  int lastErrno_ = 0;
};

struct TSampleSource {
  int64_t length = 0;        // frames
  int16_t kind = skFile;
  uint32_t channels = 1;     // a silence source always has 1
  TSampleStream* stream = nullptr;
  int32_t references = 0;    // segments that point into this source
  std::string fileName;      // the temporary file the source owns
  TPcmFile* pcm = nullptr;   // skPcm: the file read in place, owned by the source
  // The source's own peak blocks (engine/versionindex), set once by its producer or on first use.
  std::atomic<TSourcePeaks*> peaks{nullptr};
  TSampleSource() = default;
  ~TSampleSource();
  TSampleSource(const TSampleSource&) = delete;
  TSampleSource& operator=(const TSampleSource&) = delete;
};

// A new file-backed source on a fresh temporary file, references 0, length 0 until finished.
TSampleSource* NewFileSource(uint32_t channels);
// Writes interleaved floats to a file-backed source; returns false on a short write.
bool SourceWrite(TSampleSource* source, const float* samples, int64_t count);
// Sets the length from the stream size once the creator has written everything.
void FinishSource(TSampleSource* source);
TSampleSource* NewSilenceSource(int64_t length);
// A source over an uncompressed file read in place; takes the file.
TSampleSource* NewPcmSource(std::unique_ptr<TPcmFile> file);
// Reads `frames` interleaved float frames (all the source's channels) from frame `first` of a
// file-backed or in-place source; returns the frames read (short at the end).
int64_t ReadSourceFrames(const TSampleSource* source, int64_t first, float* destination,
                         int64_t frames);
// Frees the source when nothing refers to it any more (deleting its file); otherwise does nothing.
void ReleaseSource(TSampleSource* source);

// Writes a file-backed source's samples on a thread of its own, so that producing the next
// block (decoding, processing) overlaps with storing the last one.
class TSourceWriter {
 public:
  explicit TSourceWriter(TSampleSource* source);
  ~TSourceWriter();  // waits for what is queued
  TSourceWriter(const TSourceWriter&) = delete;
  TSourceWriter& operator=(const TSourceWriter&) = delete;
  // Queues a copy of `count` floats; false once a write has failed.
  bool Write(const float* samples, int64_t count);
  // Waits until everything queued is stored; false if any write failed.
  bool Finish();
  // Why a write failed.
  std::string LastError() const;

 private:
  void Run();
  bool Queue();  // hands the gathered samples to the writing thread
  TSampleSource* source_;
  std::vector<float> pending_;  // gathered on the producer's thread
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<float>> queue_;
  std::vector<std::vector<float>> spare_;
  bool writing_ = false;
  bool stop_ = false;
  bool failed_ = false;
  std::string error_;
  std::thread thread_;
};

// ---- Peak index
struct Tindextype {
  float max;
  float min;
};
using Tindexdata = std::vector<std::vector<Tindextype>>;

constexpr int kIndexBlock = 1024;  // frames per index block

// The longest document the engine holds, in frames (about 9 days at 44100 Hz). The sources' peak
// blocks stay in memory: at this length they take 256 MiB per channel, which is as far as it
// sensibly goes.
constexpr int64_t kMaxDocumentFrames = int64_t{1} << 35;

class TFilter {
 public:
  explicit TFilter(int channels);
  TFilter(int channels, int64_t expectedSamples);

  void Feed(const float* samples, int64_t n);  // n interleaved floats
  void AddBlock();
  void GetPeaks(float channelPeaks[2], float& overallPeak, double& level);
  // Takes finished blocks built elsewhere (one row per channel, as AddBlock would have made
  // them) with the peaks they give.
  void SetBlocks(Tindexdata rows);
  void ChannelPeaks(float channelPeaks[2]) const;
  int32_t BlockCount() const { return data.empty() ? 0 : static_cast<int32_t>(data[0].size()); }
  int Channels() const { return channels; }
  const Tindexdata& Data() const { return data; }
  Tindexdata& Data() { return data; }
  float Peak(int i) const { return peaks[i]; }
  double Level() const { return level; }

 private:
  void Reset(int channels);
  void ResizeRows(int64_t blocks);

  std::vector<float> accumulator;
  int32_t capacity = 0;
  int32_t count = 0;
  int32_t buffered = 0;  // floats, not frames
  float peaks[3] = {0, 0, 0};
  double level = -90.0;
  int32_t lastFrames = 0;
  int32_t accumulatorSize = 0;
  int32_t channels = 0;
  Tindexdata data;
};
