#include "engine/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/pcmsource.h"
#include "engine/versionindex.h"

// ---- Channel masks

bool MaskHas(uint16_t mask, int channel) {
  return channel >= 0 && channel < 16 && (mask >> channel) & 1;
}

int MaskCount(uint16_t mask, int channels) {
  int n = 0;
  for (int c = 0; c < channels && c < 16; ++c) n += MaskHas(mask, c);
  return n;
}

bool MaskAll(uint16_t mask, int channels) { return MaskCount(mask, channels) == std::min(channels, 16); }

uint16_t MaskSet(uint16_t mask, int channel, bool on) {
  if (channel < 0 || channel >= 16) return mask;
  const uint16_t bit = static_cast<uint16_t>(1u << channel);
  return on ? static_cast<uint16_t>(mask | bit) : static_cast<uint16_t>(mask & ~bit);
}

// ---- Sample streams and sources

TSampleStream::TSampleStream(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("Can not open " + path + ": " + std::strerror(errno));
}

TSampleStream::~TSampleStream() {
  if (fd_ >= 0) ::close(fd_);
}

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
    const ssize_t n = ::pread(fd_, p + done, static_cast<size_t>(bytes - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError();
    }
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
  return std::strerror(lastErrno_ ? lastErrno_ : EIO);
}

TSampleSource* NewFileSource(uint32_t channels) {
  const std::string name = NewTempFileName();
  auto* source = new TSampleSource;
  source->kind = skFile;
  source->channels = channels;
  source->fileName = name;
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

TSourceWriter::TSourceWriter(TSampleSource* source) : source_(source), thread_([this] { Run(); }) {}

TSourceWriter::~TSourceWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool TSourceWriter::Write(const float* samples, int64_t count) {
  constexpr size_t kMostQueued = 8;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < kMostQueued || failed_; });
  if (failed_) return false;
  std::vector<float> block;
  if (!spare_.empty()) {
    block = std::move(spare_.back());
    spare_.pop_back();
  }
  block.assign(samples, samples + count);
  queue_.push_back(std::move(block));
  changed_.notify_all();
  return true;
}

bool TSourceWriter::Finish() {
  std::unique_lock lock(mutex_);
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
    lock.unlock();
    const bool ok = failed_ ? false : SourceWrite(source_, block.data(), static_cast<int64_t>(block.size()));
    lock.lock();
    writing_ = false;
    if (!ok && !failed_) {
      failed_ = true;
      error_ = source_->stream->LastError();
      queue_.clear();
    }
    spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}

TSampleSource* NewSilenceSource(int64_t length) {
  auto* source = new TSampleSource;
  source->kind = skSilence;
  source->channels = 1;
  source->length = length;
  return source;
}

TSampleSource::~TSampleSource() { delete peaks.load(); }

TSampleSource* NewPcmSource(std::unique_ptr<TPcmFile> file) {
  auto* source = new TSampleSource;
  source->kind = skPcm;
  source->channels = static_cast<uint32_t>(file->Layout().channels);
  source->length = file->Frames();
  source->pcm = file.release();
  return source;
}

int64_t ReadSourceFrames(const TSampleSource* source, int64_t first, float* destination,
                         int64_t frames) {
  if (source->kind == skPcm) return source->pcm->Read(first, destination, frames);
  const int64_t frameBytes = static_cast<int64_t>(source->channels) * 4;
  return source->stream->ReadAt(first * frameBytes, destination, frames * frameBytes) / frameBytes;
}

void ReleaseSource(TSampleSource* source) {
  if (!source || source->references != 0) return;
  if (source->kind == skPcm) delete source->pcm;
  if (source->kind == skFile) {
    delete source->stream;
    source->stream = nullptr;
    if (!source->fileName.empty()) ::unlink(source->fileName.c_str());  // failure ignored
  }
  delete source;
}

// ---- Peak index

namespace {
int64_t CeilBlocks(int64_t frames) { return frames <= 0 ? 0 : (frames + kIndexBlock - 1) / kIndexBlock; }
constexpr Tindextype kZeroBlock{0.0f, 0.0f};
}  // namespace

TFilter::TFilter(int channels) { Reset(channels); }

TFilter::TFilter(int channels, int64_t expectedSamples) {
  Reset(channels);
  if (expectedSamples > 0 && channels > 0) {
    capacity = static_cast<int32_t>(
        CeilBlocks((expectedSamples + channels - 1) / channels));
    ResizeRows(capacity);
  }
}

void TFilter::Reset(int newChannels) {
  channels = std::clamp(newChannels, 1, 2);
  accumulatorSize = channels * kIndexBlock;
  accumulator.assign(accumulatorSize, 0.0f);
  capacity = count = buffered = lastFrames = 0;
  peaks[0] = peaks[1] = peaks[2] = 0;
  level = -90.0;
  data.assign(channels, {});
}

void TFilter::ResizeRows(int64_t blocks) {
  for (auto& row : data) row.resize(static_cast<size_t>(std::max<int64_t>(blocks, 0)), kZeroBlock);
}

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
  lastFrames = buffered / channels;
  const int frames = std::min(lastFrames, kIndexBlock);
  // Eight running extremes over consecutive floats: lane j always sees channel j % channels
  // (8 is a multiple of 1 and 2), and the lanes vectorise.
  float hi[8], lo[8];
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
    peaks[c] = std::max(std::fabs(peaks[c]), std::max(std::fabs(blockMax[c]), std::fabs(blockMin[c])));
    data[c][count - 1] = Tindextype{blockMax[c], blockMin[c]};
  }
  if (BlockCount() != count) ResizeRows(count);
}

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

void TFilter::ChannelPeaks(float channelPeaks[2]) const {
  channelPeaks[0] = channelPeaks[1] = 0;
  for (int c = 0; c < channels; ++c)
    for (const Tindextype& b : data[c])
      channelPeaks[c] = std::max(channelPeaks[c], std::max(std::fabs(b.max), std::fabs(b.min)));
}

void TFilter::SetBlocks(Tindexdata rows) {
  if (static_cast<int>(rows.size()) != channels) throw std::invalid_argument("index rows");
  data = std::move(rows);
  count = capacity = BlockCount();
  buffered = 0;
  float channelPeaks[2];
  ChannelPeaks(channelPeaks);
  peaks[0] = channelPeaks[0];
  peaks[1] = channelPeaks[1];
}

void TFilter::SaveToFile(const std::string& path) const {
  auto fail = [&](int fd) {
    const std::string reason = std::strerror(errno);
    if (fd >= 0) {
      // A half-written snapshot is worse than none: it would be read back as a shorter index.
      if (::ftruncate(fd, 0) != 0) {
      }
      ::close(fd);
    }
    const std::string folder = std::filesystem::path(path).parent_path().string();
    throw std::runtime_error("Could not save the peak index in the folder " + folder + ": " + reason);
  };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail(fd);
  for (const auto& row : data) {
    const char* p = reinterpret_cast<const char*>(row.data());
    size_t left = row.size() * sizeof(Tindextype);
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        fail(fd);
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  if (::close(fd) != 0) fail(-1);
}

void TFilter::LoadFromFile(int newChannels, const std::string& path) {
  channels = std::clamp(newChannels, 1, 2);
  accumulatorSize = channels * kIndexBlock;
  accumulator.assign(accumulatorSize, 0.0f);
  data.assign(channels, {});
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return;  // a missing snapshot leaves an empty index
  const int64_t size = in.tellg();
  const int64_t blocks = size / 8 / channels;
  in.seekg(0);
  for (auto& row : data) {
    row.resize(static_cast<size_t>(blocks));
    in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(blocks * 8));
  }
}

void TFilter::Assign(const TFilter& other) {
  channels = other.channels;
  accumulatorSize = other.accumulatorSize;
  accumulator.assign(accumulatorSize, 0.0f);
  data = other.data;
  float overall = other.peaks[2];
  for (int c = 0; c < other.channels; ++c) overall = std::max(overall, other.peaks[c]);
  peaks[0] = other.peaks[0];
  peaks[1] = other.peaks[1];
  peaks[2] = overall;
  level = overall > 0 ? 20.0 * std::log10(overall) : -90.0;
}

void TFilter::CopyBlocks(uint16_t mask, int64_t start, int64_t end, const TFilter& other) {
  const int64_t n = CeilBlocks(end - start);
  data.assign(channels, std::vector<Tindextype>(static_cast<size_t>(n), kZeroBlock));
  const int64_t first = start / kIndexBlock;
  int k = 0;
  for (int j = 0; j < other.channels && k < channels; ++j) {
    if (!MaskHas(mask, j)) continue;
    const auto& from = other.data[j];
    for (int64_t i = 0; i < n && first + i < static_cast<int64_t>(from.size()); ++i)
      data[k][i] = from[first + i];
    ++k;
  }
}

void TFilter::ReplaceBlocks(uint16_t mask, int64_t start, int64_t end, int64_t length,
                            const TFilter& clip, int64_t clipLength) {
  ReplaceBlocksImpl(mask, start, end, length, clip, clipLength, false);
}

void TFilter::ReplaceBlocksSameChannels(uint16_t mask, int64_t start, int64_t end, int64_t length,
                                        const TFilter& clip, int64_t clipLength) {
  ReplaceBlocksImpl(mask, start, end, length, clip, clipLength, true);
}

void TFilter::ReplaceBlocksImpl(uint16_t mask, int64_t start, int64_t end, int64_t length,
                                const TFilter& clip, int64_t clipLength, bool sameChannels) {
  end = std::min(end, length);
  const int64_t oldBlocks = BlockCount();
  const int64_t newBlocks = CeilBlocks(length - (end - start) + clipLength);
  const int64_t f = end / kIndexBlock;
  const bool all = MaskAll(mask, channels);
  const int64_t at = start / kIndexBlock;
  // The block where the edit starts keeps the audio before `start`; remember it so that what
  // lands on that block is merged with it rather than replacing it.
  std::vector<Tindextype> head(channels, kZeroBlock);
  const bool seam = start % kIndexBlock != 0 && at < oldBlocks;
  for (int c = 0; c < channels && seam; ++c) head[c] = data[c][at];

  if (newBlocks < oldBlocks) {
    const int64_t shift = std::min(oldBlocks - newBlocks, f);
    for (int c = 0; c < channels; ++c) {
      if (!MaskHas(mask, c)) continue;
      auto& row = data[c];
      for (int64_t b = std::max(f, shift); b < oldBlocks; ++b) row[b - shift] = row[b];
    }
    if (all) {
      ResizeRows(newBlocks);
    } else {
      // Block newBlocks - 1 still holds the end of the channel's audio.
      for (int c = 0; c < channels; ++c) {
        if (!MaskHas(mask, c)) continue;
        for (int64_t b = newBlocks; b < oldBlocks; ++b) data[c][b] = kZeroBlock;
      }
    }
  } else if (newBlocks > oldBlocks) {
    const int64_t grow = newBlocks - oldBlocks;
    ResizeRows(newBlocks);
    for (int c = 0; c < channels; ++c) {
      auto& row = data[c];
      if (!MaskHas(mask, c)) {
        // Padded with silence at the end; block oldBlocks - 1 still holds the channel's last audio.
        for (int64_t b = oldBlocks; b < newBlocks; ++b) row[b] = kZeroBlock;
      } else {
        for (int64_t b = oldBlocks - 1; b >= f; --b) row[b + grow] = row[b];
      }
    }
  }

  int k = 0;
  for (int c = 0; c < channels; ++c) {
    if (!MaskHas(mask, c)) continue;
    const int from = sameChannels ? c : k;
    ++k;
    auto& row = data[c];
    if (from < clip.channels) {
      const auto& src = clip.data[from];
      for (size_t i = 0; i < src.size() && at + static_cast<int64_t>(i) < static_cast<int64_t>(row.size()); ++i)
        row[at + i] = src[i];
    }
    if (seam && at < static_cast<int64_t>(row.size())) {
      row[at].max = std::max(row[at].max, head[c].max);
      row[at].min = std::min(row[at].min, head[c].min);
    }
  }
}

void TFilter::CropBlocks(uint16_t mask, int64_t start, int64_t end) {
  const int64_t n = CeilBlocks(end - start);
  const int64_t first = start / kIndexBlock;
  if (MaskAll(mask, channels)) {
    for (auto& row : data) {
      const int64_t size = static_cast<int64_t>(row.size());
      std::vector<Tindextype> cropped(static_cast<size_t>(n), kZeroBlock);
      for (int64_t i = 0; i < n && first + i < size; ++i) cropped[i] = row[first + i];
      row = std::move(cropped);
    }
  } else {
    for (int c = 0; c < channels; ++c) {
      if (!MaskHas(mask, c)) continue;
      auto& row = data[c];
      const int64_t size = static_cast<int64_t>(row.size());
      // Only blocks wholly outside the kept range fall silent; the partial ones still hold audio.
      for (int64_t b = 0; b < std::min(first, size); ++b) row[b] = kZeroBlock;
      for (int64_t b = CeilBlocks(end); b < size; ++b) row[b] = kZeroBlock;
    }
  }
}

void TFilter::SwapBlocks(uint16_t mask, int64_t start, int64_t end) {
  int a = -1, b = 0;
  for (int c = 0; c < channels; ++c) {
    if (!MaskHas(mask, c)) continue;
    if (a < 0) a = c;
    b = c;
  }
  if (a < 0 || a == b) return;
  const int64_t size = BlockCount();
  for (int64_t i = start / kIndexBlock; i < std::min(end / kIndexBlock, size); ++i)
    std::swap(data[a][i], data[b][i]);
}

void TFilter::SilenceBlocks(uint16_t mask, int64_t start, int64_t end) {
  // Only blocks wholly inside the range: a partly silenced block still holds audio.
  const int64_t size = BlockCount();
  for (int c = 0; c < channels; ++c) {
    if (!MaskHas(mask, c)) continue;
    for (int64_t b = CeilBlocks(start); b < std::min(end / kIndexBlock, size); ++b) data[c][b] = kZeroBlock;
  }
}

void TFilter::InsertSilenceBlocks(uint16_t mask, int64_t start, int64_t length, int64_t count) {
  const int64_t oldBlocks = BlockCount();
  const int64_t newBlocks = CeilBlocks(length + count);
  if (newBlocks <= oldBlocks) return;
  const int64_t grow = newBlocks - oldBlocks;
  ResizeRows(newBlocks);
  const int64_t at = start / kIndexBlock;
  for (int c = 0; c < channels; ++c) {
    if (!MaskHas(mask, c)) continue;
    auto& row = data[c];
    for (int64_t b = oldBlocks - 1; b >= at; --b) row[b + grow] = row[b];
    // An insertion inside block `at` leaves that block its audio before the insertion point.
    const int64_t first = start % kIndexBlock ? at + 1 : at;
    for (int64_t b = first; b < at + grow && b < newBlocks; ++b) row[b] = kZeroBlock;
  }
}
