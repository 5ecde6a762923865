/*
 * Stores samples: channel-mask bit helpers, a raw float file used through its descriptor, sources
 * of three kinds (temporary file, silence, PCM file), a thread that gathers samples and appends
 * them to a file source, and TFilter, which keeps each channel's maximum and minimum for every
 * kIndexBlock frames. A file source is filled through TSourceWriter or SourceWrite, FinishSource
 * then derives its length from the file size, and ReadSourceFrames serves frames from it.
 * ReleaseSource frees a source only once its reference count is zero.
 */
#include "engine/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/journalwriter.h"
#include "engine/pcmsource.h"
#include "engine/versionindex.h"

// ---- Channel masks

bool MaskHas(uint16_t mask, int channel) {
  // Only bits 0 to 15 exist; a channel outside that range never counts as set.
  return channel >= 0 && channel < 16 && (mask >> channel) & 1;
}

int MaskCount(uint16_t mask, int channels) {
  int n = 0;
  for (int c = 0; c < channels && c < 16; ++c) n += MaskHas(mask, c);
  return n;
}

// Example: mask 0b011 counts 2 over two channels, so all are set; over three channels it is not.
bool MaskAll(uint16_t mask, int channels) { return MaskCount(mask, channels) == std::min(channels, 16); }

uint16_t MaskSet(uint16_t mask, int channel, bool on) {
  if (channel < 0 || channel >= 16) return mask;
  const uint16_t bit = static_cast<uint16_t>(1u << channel);
  return on ? static_cast<uint16_t>(mask | bit) : static_cast<uint16_t>(mask & ~bit);
}

// ---- Sample streams and sources

TSampleStream::TSampleStream(const std::string& path) {
  // Without O_CREAT the file must already exist; O_CLOEXEC keeps the descriptor out of child
  // processes.
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("Can not open " + path + ": " + std::strerror(errno));
}

TSampleStream::~TSampleStream() {
  if (fd_ >= 0) ::close(fd_);
}

// Loops over partial writes and retries on EINTR; on an error, or a write of zero bytes, which is
// recorded as ENOSPC, it stops and returns the bytes written so far, which SourceWrite compares
// with the request.
int64_t TSampleStream::Write(const void* data, int64_t bytes) {
  const char* p = static_cast<const char*>(data);
  int64_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::write(fd_, p + done, static_cast<size_t>(bytes - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      lastErrno_ = errno;
      break;
    }
    if (n == 0) {
      lastErrno_ = ENOSPC;
      break;
    }
    done += n;
  }
  return done;
}

int64_t TSampleStream::ReadAt(int64_t offset, void* data, int64_t bytes) const {
  char* p = static_cast<char*>(data);
  int64_t done = 0;
  while (done < bytes) {
    // pread leaves the file offset alone, so reads at any position do not move the point where
    // Write appends.
    const ssize_t n = ::pread(fd_, p + done, static_cast<size_t>(bytes - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError();
    }
    // End of file ends the loop, so the count returned can fall short of bytes.
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t TSampleStream::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw EReadError();
  return st.st_size;
}

std::string TSampleStream::LastError() const {
  // With no recorded errno the text is that of EIO.
  return std::strerror(lastErrno_ ? lastErrno_ : EIO);
}

TSampleSource* NewFileSource(uint32_t channels) {
  const std::string name = NewTempFileName();
  auto* source = new TSampleSource;
  source->kind = skFile;
  source->channels = channels;
  source->fileName = name;
  // If the stream cannot be opened, the temporary file and the source are removed before the error
  // goes on.
  try {
    source->stream = new TSampleStream(name);
  } catch (...) {
    std::remove(name.c_str());
    delete source;
    throw;
  }
  return source;
}

bool SourceWrite(TSampleSource* source, const float* samples, int64_t count) {
  const int64_t bytes = count * static_cast<int64_t>(sizeof(float));
  return source->stream->Write(samples, bytes) == bytes;
}

void FinishSource(TSampleSource* source) {
  if (source->kind == skFile && source->stream)
    source->length = source->stream->Size() / (static_cast<int64_t>(source->channels) * 4);
}

// The thread starts at once and sleeps until a block is queued or the writer is destroyed.
TSourceWriter::TSourceWriter(TSampleSource* source) : source_(source), thread_([this] { Run(); }) {}

TSourceWriter::~TSourceWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// pending_ is used without the mutex and only by the producer, so Write, Queue and Finish must all
// be called from one thread.
bool TSourceWriter::Write(const float* samples, int64_t count) {
  // Producers hand over blocks of a few thousand frames; gathering them into larger writes
  // spares the writing thread most wake-ups and the file system most calls.
  constexpr size_t kGathered = size_t{1} << 18;  // floats, 1 MiB
  if (pending_.capacity() < kGathered) pending_.reserve(kGathered);
  pending_.insert(pending_.end(), samples, samples + count);
  // A failed write shows at the next hand-over or at Finish.
  return pending_.size() < kGathered || Queue();
}

bool TSourceWriter::Queue() {
  constexpr size_t kMostQueued = 4;
  std::unique_lock lock(mutex_);
  // Back-pressure: the producer waits while four blocks, about 4 MiB, are queued, and gets false
  // once the thread has failed.
  changed_.wait(lock, [&] { return queue_.size() < kMostQueued || failed_; });
  if (failed_) return false;
  // A buffer the thread has written becomes the next pending_, keeping its capacity; with none
  // spare, pending_ starts empty and Write reserves again.
  std::vector<float> spare;
  if (!spare_.empty()) {
    spare = std::move(spare_.back());
    spare_.pop_back();
  }
  spare.clear();
  queue_.push_back(std::move(pending_));
  pending_ = std::move(spare);
  changed_.notify_all();
  return true;
}

bool TSourceWriter::Finish() {
  if (!pending_.empty() && !Queue()) return false;
  std::unique_lock lock(mutex_);
  // writing_ is needed because the thread takes a block off the queue before writing it: an empty
  // queue alone does not mean the data is in the file.
  changed_.wait(lock, [&] { return (queue_.empty() && !writing_) || failed_; });
  return !failed_;
}

std::string TSourceWriter::LastError() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void TSourceWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    // Stopping drains nothing more: whoever stops without Finish abandons the source.
    if (stop_) return;
    std::vector<float> block = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    // The lock is released during the write so the producer can queue more meanwhile.
    lock.unlock();
    // Once the writer has failed, a block already taken is skipped instead of written.
    const bool ok = failed_ ? false : SourceWrite(source_, block.data(), static_cast<int64_t>(block.size()));
    lock.lock();
    writing_ = false;
    if (!ok && !failed_) {
      failed_ = true;
      error_ = source_->stream->LastError();
      // The first failure drops every queued block and keeps the stream's error text for
      // LastError.
      queue_.clear();
    }
    spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}

TSampleSource* NewSilenceSource(int64_t length) {
  auto* source = new TSampleSource;
  // A silence source has no stream or file, only a length and one channel.
  source->kind = skSilence;
  source->channels = 1;
  source->length = length;
  return source;
}

// The source owns its peak data and deletes it with itself.
TSampleSource::~TSampleSource() { delete peaks.load(); }

TSampleSource* NewPcmSource(std::unique_ptr<TPcmFile> file) {
  auto* source = new TSampleSource;
  source->kind = skPcm;
  source->channels = static_cast<uint32_t>(file->Layout().channels);
  source->length = file->Frames();
  // The source takes ownership of the PCM file, which ReleaseSource deletes.
  source->pcm = file.release();
  return source;
}

int64_t ReadSourceFrames(const TSampleSource* source, int64_t first, float* destination,
                         int64_t frames) {
  if (source->kind == skPcm) return source->pcm->Read(first, destination, frames);
  // Other sources are read from their stream: frame f starts at byte f × channels × 4, and a short
  // read yields only the whole frames it covers.
  const int64_t frameBytes = static_cast<int64_t>(source->channels) * 4;
  return source->stream->ReadAt(first * frameBytes, destination, frames * frameBytes) / frameBytes;
}

void ReleaseSource(TSampleSource* source) {
  // A null source, or one still referenced, is left alone.
  if (!source || source->references != 0) return;
  if (source->kind == skPcm) delete source->pcm;
  if (source->kind == skFile) {
    delete source->stream;
    source->stream = nullptr;
    // Removing the temporary file is the last step for a file source, after its stream is closed.
    if (!source->fileName.empty()) RemoveSampleFile(source->fileName);  // failure ignored
  }
  delete source;
}

// ---- Peak index

namespace {
// Rounds up: kIndexBlock + 1 frames need two blocks, zero or fewer need none.
int64_t CeilBlocks(int64_t frames) { return frames <= 0 ? 0 : (frames + kIndexBlock - 1) / kIndexBlock; }
constexpr Tindextype kZeroBlock{0.0f, 0.0f};
}  // namespace

TFilter::TFilter(int channels) { Reset(channels); }

TFilter::TFilter(int channels, int64_t expectedSamples) {
  Reset(channels);
  if (expectedSamples > 0 && channels > 0) {
    // expectedSamples counts interleaved samples, rounded up to frames and then to blocks; e.g. 5
    // stereo samples are 3 frames.
    capacity = static_cast<int32_t>(
        CeilBlocks((expectedSamples + channels - 1) / channels));
    ResizeRows(capacity);
  }
}

void TFilter::Reset(int newChannels) {
  // Only one or two channels are indexed, and the accumulator holds one block of interleaved
  // samples.
  channels = std::clamp(newChannels, 1, 2);
  accumulatorSize = channels * kIndexBlock;
  accumulator.assign(accumulatorSize, 0.0f);
  capacity = count = buffered = lastFrames = 0;
  peaks[0] = peaks[1] = peaks[2] = 0;
  // −90 dB is the level reported for silence.
  level = -90.0;
  data.assign(channels, {});
}

void TFilter::ResizeRows(int64_t blocks) {
  for (auto& row : data) row.resize(static_cast<size_t>(std::max<int64_t>(blocks, 0)), kZeroBlock);
}

// A full accumulator becomes a block only when further samples arrive, so Feed alone always leaves
// the last samples buffered.
void TFilter::Feed(const float* samples, int64_t n) {
  int64_t i = 0;
  while (i < n) {
    if (buffered == accumulatorSize) {
      AddBlock();
      buffered = 0;
    }
    const int64_t k = std::min<int64_t>(accumulatorSize - buffered, n - i);
    std::memcpy(accumulator.data() + buffered, samples + i, static_cast<size_t>(k) * sizeof(float));
    buffered += static_cast<int32_t>(k);
    i += k;
  }
}

void TFilter::AddBlock() {
  ++count;
  if (count > capacity) capacity = count;
  // A reservation is cut back by the first block, so the rows can be shorter than capacity.
  if (BlockCount() < count) ResizeRows(count);
  // lastFrames records the newest block's frame count, below kIndexBlock only for a partial block.
  lastFrames = buffered / channels;
  const int frames = std::min(lastFrames, kIndexBlock);
  // Eight running extremes over consecutive floats: lane j always sees channel j % channels
  // (8 is a multiple of 1 and 2), and the lanes vectorise.
  float hi[8], lo[8];
  // Starting at −1 and 1, a block's maximum is at least −1 and its minimum at most 1, while
  // samples beyond full scale still move them further.
  std::fill(hi, hi + 8, -1.0f);
  std::fill(lo, lo + 8, 1.0f);
  const float* p = accumulator.data();
  const int n = frames * channels;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int j = 0; j < 8; ++j) {
      const float v = p[i + j];
      hi[j] = v > hi[j] ? v : hi[j];
      lo[j] = v < lo[j] ? v : lo[j];
    }
  }
  // The tail keeps lane i % 8, the same lane the loop above would use, because i continues from a
  // multiple of 8.
  for (; i < n; ++i) {
    const float v = p[i];
    hi[i % 8] = v > hi[i % 8] ? v : hi[i % 8];
    lo[i % 8] = v < lo[i % 8] ? v : lo[i % 8];
  }
  float blockMax[2] = {-1.0f, -1.0f};
  float blockMin[2] = {1.0f, 1.0f};
  for (int j = 0; j < 8; ++j) {
    const int c = j % channels;
    blockMax[c] = std::max(blockMax[c], hi[j]);
    blockMin[c] = std::min(blockMin[c], lo[j]);
  }
  for (int c = 0; c < channels; ++c) {
    // peaks[c] is the running absolute peak of channel c over every block since Reset or
    // SetBlocks.
    peaks[c] = std::max(std::fabs(peaks[c]), std::max(std::fabs(blockMax[c]), std::fabs(blockMin[c])));
    data[c][count - 1] = Tindextype{blockMax[c], blockMin[c]};
  }
  if (BlockCount() != count) ResizeRows(count);
}

// peaks[2] keeps the largest channel peak seen by any call since Reset, and the level is its dB
// value: a peak of 0.5 gives about −6.02 dB, silence gives −90.
void TFilter::GetPeaks(float channelPeaks[2], float& overallPeak, double& outLevel) {
  channelPeaks[0] = channelPeaks[1] = 0;
  for (int c = 0; c < channels; ++c) {
    channelPeaks[c] = peaks[c];
    peaks[2] = std::max(peaks[2], peaks[c]);
  }
  level = peaks[2] > 0 ? 20.0 * std::log10(peaks[2]) : -90.0;
  overallPeak = peaks[2];
  outLevel = level;
}

// Derives the peaks from the stored rows, not the running values, so rows given to SetBlocks
// count.
void TFilter::ChannelPeaks(float channelPeaks[2]) const {
  channelPeaks[0] = channelPeaks[1] = 0;
  for (int c = 0; c < channels; ++c)
    for (const Tindextype& b : data[c])
      channelPeaks[c] = std::max(channelPeaks[c], std::max(std::fabs(b.max), std::fabs(b.min)));
}

void TFilter::SetBlocks(Tindexdata rows) {
  // One row per channel is required; the rows replace the index, buffered samples are dropped and
  // the channel peaks are recomputed from the rows.
  if (static_cast<int>(rows.size()) != channels) throw std::invalid_argument("index rows");
  data = std::move(rows);
  count = capacity = BlockCount();
  buffered = 0;
  float channelPeaks[2];
  ChannelPeaks(channelPeaks);
  peaks[0] = channelPeaks[0];
  peaks[1] = channelPeaks[1];
}
