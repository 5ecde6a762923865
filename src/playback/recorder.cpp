/*
 * Opens a capture input at construction and measures its peaks in the audio callback from then on.
 * The first Record creates the file source and the writer thread. The writer wakes every 5 ms, or
 * at once on a quit request, pops blocks from the ring and stores them, converting rate or
 * channels when the device's format differs. The callback, the writer and the main thread share
 * the ring, a set of atomics, and the error text and published index blocks, which sit behind the
 * mutex. Lost frames are logged in device frames and scaled to the document's rate only when they
 * are read.
 */
#include "playback/recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "base/tempfiles.h"
#include "base/utils.h"

namespace {
// The most frames the writer pops at a time; converted_ holds twice this many, and Store drains
// whatever did not fit.
constexpr int64_t kBlockFrames = 4096;
// The ring holds ceil(deviceRate * 8) frames, for example 384000 at 48000 Hz.
constexpr double kRingSeconds = 8;  // how long the writer may be held up before frames are lost
constexpr auto kWriterPoll = std::chrono::milliseconds(5);

// A lock-free maximum. On failure compare_exchange_weak reloads `seen`, so the loop ends once the
// stored peak is at least `value`, whoever stored it.
void RaiseTo(std::atomic<float>& peak, float value) {
  float seen = peak.load(std::memory_order_relaxed);
  while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}
}  // namespace

// The order matters: index_ and published_ need channels_, and the ring is sized from the device's
// actual rate, which may differ from the one asked for. Start comes last, after everything the
// callback and the writer use exists.
TRecorder::TRecorder(const TDSGuid* device, uint32_t rate, int channels,
                     const TCaptureFactory& factory)
    : rate_(rate), channels_(std::clamp(channels, 1, 2)) {
  if (rate_ == 0) throw ECaptureError("A recording needs a sample rate.");
  index_ = std::make_unique<TFilter>(channels_);
  published_.assign(static_cast<size_t>(channels_), {});
  for (auto& peak : peaks_) peak = 0.0f;
  input_ = factory(device, rate_, channels_, *this);
  deviceRate_ = input_->Rate();
  deviceChannels_ = std::clamp(input_->Channels(), 1, 2);
  deviceName_ = input_->Name();
  ring_ = std::make_unique<TCaptureRing>(
      deviceChannels_, static_cast<int64_t>(std::ceil(deviceRate_ * kRingSeconds)));
  // Rates are compared after rounding, so a device reporting 44100.0004 needs no converter for a
  // 44100 document. A 44100 stereo device recording a 48000 mono document does need one.
  if (std::lround(deviceRate_) != static_cast<long>(rate_) || deviceChannels_ != channels_) {
    converter_.reset(NewSRC2(static_cast<int>(std::lround(deviceRate_)), static_cast<int>(rate_),
                             deviceChannels_, channels_, 32, 32, 1));
    if (!converter_) throw ECaptureError("The input's rate cannot be converted to the document's.");
  }
  input_->Start();
}

TRecorder::~TRecorder() {
  // The input stops first, so nothing calls back into a recorder that is going.
  input_.reset();
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  // Drops the reference Record took before releasing the source.
  if (source_) {
    --source_->references;
    ReleaseSource(source_);
  }
}

// ---- Control

void TRecorder::Record() {
  // Once stopped, a recorder cannot record again.
  if (stopped_) return;
  // Only the first Record creates the source and the writer; later calls just resume storing.
  if (!source_) {
    source_ = NewFileSource(static_cast<uint32_t>(channels_));
    // Held until the recorder goes, so the tables that show a growing recording may come and go.
    ++source_->references;
    writer_ = std::thread([this] { Run(); });
  }
  storing_ = true;
}

void TRecorder::Pause() { storing_ = false; }

bool TRecorder::Stop() {
  // Stop is idempotent: a second call only repeats the result.
  if (stopped_) return !failed_;
  storing_ = false;
  // A callback that saw storing_ before it changed may still be copying into the ring.
  while (inCallback_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  stopped_ = true;
  // What a failed write left half-written is not part of the recording.
  if (source_) source_->length = Frames();
  return !failed_;
}

void TRecorder::TakePeaks(float peaks[2]) {
  peaks[0] = peaks_[0].exchange(0.0f, std::memory_order_relaxed);
  // A mono device's one peak is shown on both meters.
  peaks[1] = deviceChannels_ > 1 ? peaks_[1].exchange(0.0f, std::memory_order_relaxed) : peaks[0];
  // A mono document shows the louder channel on both meters.
  if (channels_ == 1) peaks[0] = peaks[1] = std::max(peaks[0], peaks[1]);
}

std::string TRecorder::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

// ---- The audio callback

void TRecorder::Captured(const float* frames, int64_t count, int64_t lostBefore) {
  // The counter lets Stop wait until no callback is still inside the storing branch.
  inCallback_.fetch_add(1, std::memory_order_acq_rel);
  float high[2] = {0, 0};
  for (int64_t f = 0; f < count; ++f)
    for (int c = 0; c < deviceChannels_; ++c)
      high[c] = std::max(high[c], std::fabs(frames[f * deviceChannels_ + c]));
  for (int c = 0; c < deviceChannels_; ++c) RaiseTo(peaks_[c], high[c]);
  // Peaks are measured whether or not storing is on; frames reach the ring only while recording.
  if (storing_.load(std::memory_order_acquire)) {
    // The input reports a gap before these frames; a negative count means it could not say how
    // many.
    if (lostBefore != 0) NoteLost(lostBefore);
    // Push takes fewer than `count` frames when the ring is full, that is, when the writer is
    // about 8 s behind. The shortfall is logged after the frames that were accepted.
    const int64_t stored = ring_->Push(frames, count);
    accepted_ += stored;
    if (stored < count) NoteLost(count - stored);
  }
  inCallback_.fetch_sub(1, std::memory_order_acq_rel);
}

// Only the callback calls this, so lost_ has a single writer. The release store makes each new
// entry visible to Lost's acquire load. The position is accepted_, the number of device frames
// before the gap.
void TRecorder::NoteLost(int64_t frames) {
  if (frames < 0)
    lostUnknown_.store(true, std::memory_order_relaxed);
  else
    lostTotal_.fetch_add(frames, std::memory_order_relaxed);
  // Past the last place kept, the frames still count in the total.
  const int n = lostCount_.load(std::memory_order_relaxed);
  if (n == kMaxLostRuns) return;
  lost_[n] = TLostRun{accepted_, frames};
  lostCount_.store(n + 1, std::memory_order_release);
}

// ---- The writer thread

void TRecorder::Run() {
  std::vector<float> block(static_cast<size_t>(kBlockFrames * deviceChannels_));
  if (converter_) converted_.resize(static_cast<size_t>(2 * kBlockFrames * channels_));
  for (;;) {
    bool quit;
    {
      std::unique_lock lock(mutex_);
      // Waits up to 5 ms. quit_ is read under the lock before draining, so the drain that follows
      // a quit request sees every frame pushed before it.
      wake_.wait_for(lock, kWriterPoll, [&] { return quit_; });
      quit = quit_;
    }
    // After the quit request the callback has stopped adding, so this empties the ring.
    while (const int64_t n = ring_->Pop(block.data(), kBlockFrames)) Store(block.data(), n);
    if (quit) break;
  }
  // Pushes the converter's remaining tail out and drains it until nothing is left. This is skipped
  // once a write has failed.
  if (converter_ && !failed_) {
    int64_t bytes = 0;
    SRC2_flush(converter_.get(), converted_.data(),
               static_cast<int64_t>(converted_.size() * sizeof(float)), &bytes);
    do {
      // Bytes become frames by dividing by 4 * channels; for example, 8192 bytes of stereo is 1024
      // frames.
      Write(converted_.data(), bytes / static_cast<int64_t>(sizeof(float) * channels_));
      SRC2_drain(converter_.get(), converted_.data(),
                 static_cast<int64_t>(converted_.size() * sizeof(float)), &bytes);
    } while (bytes > 0 && !failed_);
  }
  // Closes the last, partial index block, and Publish hands it to the main thread.
  if (frames_ > 0) index_->AddBlock();
  Publish();
}

void TRecorder::Store(const float* frames, int64_t count) {
  if (failed_) return;  // what still arrives is dropped; the recording has ended
  if (!converter_) {
    Write(frames, count);
    return;
  }
  const int64_t room = static_cast<int64_t>(converted_.size() * sizeof(float));
  int64_t bytes = 0;
  // The input size is in bytes: count * deviceChannels_ * 4.
  SRC2_process(converter_.get(), frames,
               count * deviceChannels_ * static_cast<int64_t>(sizeof(float)), converted_.data(),
               room, &bytes);
  while (bytes > 0 && !failed_) {
    Write(converted_.data(), bytes / static_cast<int64_t>(sizeof(float) * channels_));
    SRC2_drain(converter_.get(), converted_.data(), room, &bytes);
  }
}

void TRecorder::Write(const float* samples, int64_t frames) {
  if (frames <= 0 || failed_) return;
  // On failure the reason is stored under the mutex, where Error reads it. failed_ makes every
  // later Store and Write return at once.
  if (!SourceWrite(source_, samples, frames * channels_)) {
    std::lock_guard lock(mutex_);
    error_ = TempFolderProblem(source_->stream->LastError());
    failed_ = true;
    return;
  }
  index_->Feed(samples, frames * channels_);
  // frames_ grows only after the frames are on disk and in the index, so Frames() never counts
  // unwritten frames.
  frames_.fetch_add(frames, std::memory_order_release);
  Publish();
}

void TRecorder::Publish() {
  const int64_t blocks = index_->BlockCount();
  // Checked without the lock, because only the writer changes BlockCount and publishedBlocks_.
  if (blocks == publishedBlocks_) return;
  std::lock_guard lock(mutex_);
  for (int c = 0; c < channels_; ++c) {
    const auto& row = index_->Data()[c];
    published_[c].insert(published_[c].end(), row.begin() + publishedBlocks_, row.begin() + blocks);
  }
  publishedBlocks_ = blocks;
}

// ---- The result

int64_t TRecorder::TakeLiveBlocks(TFilter& live) {
  std::lock_guard lock(mutex_);
  auto& rows = live.Data();
  // A live filter with more channels than the recording repeats the last recorded channel; a mono
  // recording fills both rows of a stereo filter from row 0.
  for (int c = 0; c < live.Channels(); ++c) {
    const auto& from = published_[std::min(c, channels_ - 1)];
    rows[c].insert(rows[c].end(), from.begin(), from.end());
  }
  for (auto& row : published_) row.clear();
  // The last block may be partial, so the covered frames are capped at Frames().
  return std::min<int64_t>(static_cast<int64_t>(rows[0].size()) * kIndexBlock, Frames());
}

std::vector<TLostRun> TRecorder::Lost() const {
  const int n = lostCount_.load(std::memory_order_acquire);
  std::vector<TLostRun> runs;
  // Scales device frames to the document's rate; with a 44100 Hz device and a 48000 Hz document,
  // position 44100 becomes 48000.
  const double scale = deviceRate_ > 0 ? rate_ / deviceRate_ : 1.0;
  for (int i = 0; i < n; ++i) {
    TLostRun run = lost_[i];
    run.position = static_cast<int64_t>(std::llround(static_cast<double>(run.position) * scale));
    // A known count stays at least 1 after scaling, so a small gap does not vanish.
    if (run.frames > 0) run.frames = std::max<int64_t>(1, std::llround(run.frames * scale));
    if (!runs.empty() && runs.back().position == run.position) {
      TLostRun& last = runs.back();
      // Runs that land on the same position are joined, and an unknown count (-1) makes the joined
      // count unknown.
      last.frames = last.frames < 0 || run.frames < 0 ? -1 : last.frames + run.frames;
    } else {
      runs.push_back(run);
    }
  }
  return runs;
}

std::string TRecorder::LostWarning() const {
  const std::vector<TLostRun> runs = Lost();
  if (runs.empty()) return {};
  const int64_t total = static_cast<int64_t>(std::llround(
      static_cast<double>(lostTotal_.load()) * (deviceRate_ > 0 ? rate_ / deviceRate_ : 1.0)));
  const bool unknown = lostUnknown_.load();
  const auto at = [&](int64_t position) {
    return MsToTimeText(static_cast<int64_t>(position * 1000.0 / rate_));
  };
  std::string text = "The recording lost ";
  // A total of 1 reads "1 frame"; a total of 0 with unknown losses reads just "frames".
  text += total > 0 ? std::to_string(total) + (total == 1 ? " frame" : " frames") : "frames";
  if (unknown) text += total > 0 ? " and more the input did not count" : " the input did not count";
  text += runs.size() == 1 ? ", at " : ", at these places: ";
  constexpr size_t kListed = 10;
  for (size_t i = 0; i < runs.size() && i < kListed; ++i) {
    text += (i ? ", " : "") + at(runs[i].position);
    // Per-place counts are shown only when there are several places and the count is known.
    if (runs.size() > 1 && runs[i].frames >= 0) text += " (" + std::to_string(runs[i].frames) + ")";
  }
  // With 12 places, 10 are listed followed by "and 2 more".
  if (runs.size() > kListed) text += " and " + std::to_string(runs.size() - kListed) + " more";
  return text + ".";
}
