// Uncompressed audio files read where they lie: a sample source over the frames of a WAV
// (also WAVE_FORMAT_EXTENSIBLE, RIFX, RF64/BW64), Wave64, AIFF/AIFC or CAF file, converted to
// float on every read, so opening such a file copies nothing.
//
// The document must not change when another program writes the file, so the source holds a
// read lease on it. When the lease breaks (someone opens the file for writing or truncates it)
// the frames are first copied into a temporary float file, and reads go there from then on;
// only then is the lease given back and the other program may go on. Files on which no lease can
// be had are not read in place (the caller decodes them as before).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "engine/cache.h"


enum class TPcmEncoding { Unsigned8, Signed8, Int16, Int24, Int32, Float32, Float64 };

// Where the frames of an uncompressed file lie and how they are stored.
struct TPcmLayout {
  int64_t dataOffset = 0;     // byte offset of the first frame
  int64_t frames = 0;         // whole frames present in the file (never more than it holds)
  int64_t claimedBytes = 0;   // what the data chunk claims (more when the file was cut short)
  bool tornFrame = false;     // the file ends inside a frame
  int channels = 0;
  uint32_t sampleRate = 0;
  TPcmEncoding encoding = TPcmEncoding::Int16;
  bool bigEndian = false;
  int BytesPerSample() const;
  int FrameBytes() const { return BytesPerSample() * channels; }
  // The name FFmpeg gives the codec of such samples ("pcm_s16le", ...), to check a parse against
  // what the decoder found in the same file.
  std::string CodecName() const;
};

// Reads the header of the file open on `fd`. False when it is no container read here, or its
// samples are not plain PCM of 8, 16, 24 or 32 bits or floats of 32 or 64 bits.
bool ParsePcmLayout(int fd, TPcmLayout& layout);

// Converts `samples` stored samples to floats with the values the decoder gives; NaN becomes 0
// and ±infinity ±1, as on the decoding path. Returns how many values were replaced so.
int64_t ConvertPcmSamples(const unsigned char* raw, float* out, int64_t samples,
                          TPcmEncoding encoding, bool bigEndian);

class TPcmFile {
 public:
  // Opens `path` read-only, parses it and takes a read lease. Null (and `why` says why) when the
  // file is not read in place: no PCM container, or no lease to be had.
  static std::unique_ptr<TPcmFile> Open(const std::string& path, std::string* why = nullptr);
  // Reads over an already open descriptor without a lease (for tests of the read path).
  TPcmFile(int fd, const TPcmLayout& layout);
  ~TPcmFile();
  TPcmFile(const TPcmFile&) = delete;
  TPcmFile& operator=(const TPcmFile&) = delete;

  const TPcmLayout& Layout() const { return layout_; }
  int64_t Frames() const { return layout_.frames; }
  // Reads `frames` interleaved float frames from frame `first`; returns the frames read (short
  // only at the end). A file that became shorter than its frames raises EReadError.
  int64_t Read(int64_t first, float* destination, int64_t frames);
  // Builds the peak index of every frame, reading the file once on two threads. `progress`
  // gets per-mille values and answers false to cancel (then false is returned).
  bool BuildIndex(TFilter& index, const std::function<bool(int)>& progress);
  // Sample values that were not numbers, found by BuildIndex.
  int64_t ReplacedSamples() const { return replaced_; }
  // True once the frames live in a temporary copy (the lease broke).
  bool Copied() const {
    std::shared_lock lock(switching_);  // the watcher thread may be switching right now
    return copy_ != nullptr;
  }
  // Copies the frames into a temporary float file and reads from there from now on, then gives
  // the lease and the file back. Run when the lease breaks; false when the copy failed (the
  // file is then still read where it is).
  bool CopyOut();
  // The name the file was opened by (empty for a source made over a descriptor), its open
  // descriptor, and the temporary copy's name once the frames were copied (else empty): what a
  // document's journal names.
  const std::string& Path() const { return path_; }
  int Descriptor() const { return fd_; }
  std::string CopyName();

 private:
  // Buffers one indexing thread reuses from chunk to chunk.
  struct TIndexScratch {
    std::vector<unsigned char> raw;
    std::vector<float> samples;
    int64_t replaced = 0;
  };
  int64_t ReadOriginal(int64_t first, float* destination, int64_t frames, int64_t* replaced);
  // Reads from the temporary copy; the caller holds `switching_`.
  int64_t ReadCopy(int64_t first, float* destination, int64_t frames);
  // The index blocks [firstBlock, firstBlock + blocks) into `rows`; returns the frames read.
  int64_t IndexChunk(int64_t firstBlock, int64_t blocks, Tindexdata& rows, TIndexScratch& scratch);
  int64_t ReadCounting(int64_t first, float* destination, int64_t frames, int64_t* replaced);

  int fd_ = -1;
  bool leased_ = false;
  TPcmLayout layout_;
  mutable std::shared_mutex switching_;  // reads share it; the switch to the copy takes it alone
  std::unique_ptr<TSampleStream> copy_;
  std::string copyName_;
  std::string path_;
  std::atomic<int64_t> replaced_{0};
};
