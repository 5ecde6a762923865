/*
 * Runs one audio document: creating it empty or from another document, running long operations on
 * a worker thread, and feeding playback. RunOperation picks a routine by kind_ and starts a
 * CThread that first waits for the not-playing event; whatever the outcome, it then posts
 * OperationDone to the main thread. OperationDone joins the worker, applies the result to the
 * flags, view and history, and journals the version. Routines poll Terminated once per block and
 * report progress in permille. Pull serves playback from a staging buffer refilled from the piece
 * table, optionally through a preview hook.
 */
#include "engine/wavfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/host.h"
#include "engine/effect.h"
#include "engine/recovery.h"

namespace {
constexpr size_t kStagingBytes = 6291456;
constexpr size_t kRawPlaybackBytes = 0x8000;
}  // namespace

// ---- Events

void TManualEvent::Set() {
  // The event stays signalled until Reset, and every waiter is woken.
  std::lock_guard lock(mutex_);
  signalled_ = true;
  cv_.notify_all();
}

void TManualEvent::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

void TManualEvent::Wait() {
  std::unique_lock lock(mutex_);
  // The predicate makes a wait on an already signalled event return at once and absorbs spurious
  // wakeups.
  cv_.wait(lock, [&] { return signalled_; });
}

std::unique_ptr<TLargeFile>& InternalClipboard() {
  // A function-local static: one clipboard for the whole program, made on first use.
  static std::unique_ptr<TLargeFile> clipboard;
  return clipboard;
}

// ---- Lifecycle

Twavefile::Twavefile()
    : staging_(kStagingBytes / sizeof(float)),
      rawPlayback_(kRawPlaybackBytes / sizeof(float)) {}

Twavefile::~Twavefile() {
  // The worker is told to stop and joined before the histories it may use are cleared.
  if (thread_ && thread_->thread.joinable()) {
    thread_->terminated = true;
    thread_->thread.join();
  }
  undo_.Clear();
  redo_.Clear();
  // Closed on purpose (saved, or its changes declined): nothing is left to recover.
  if (journal_) journal_->Remove();
}

void Twavefile::NewDocument(const std::string& name, uint32_t sampleRate, int channels) {
  fileName_ = name;
  modified_ = true;
  saved_ = false;
  channelPeaks_[0] = channelPeaks_[1] = 0;
  overallPeak_ = 0;
  overallLevel_ = -90.0;
  // Channels are read back from the new table rather than taken from the argument.
  table_ = std::make_unique<TLargeFile>(channels, sampleRate);
  table_->UpdateSize();
  channels_ = table_->Channels();
  sampleRate_ = sampleRate;
  size_ = length_ = 0;
  duration_ = 0;
  bits_ = 32;
  loadFailed_ = false;
  ready_ = true;
  channelMask_ = 0xFFFF;
  if (OnLoaded) OnLoaded(*this, true);
  if (OnReady) OnReady(*this, true);
}

void Twavefile::BuildFrom(const Twavefile& from, const std::string& name) {
  // The whole document has the same levels as its source, so they are copied; BuildFromPart
  // recomputes them because a part differs.
  TakeRange(from, name, 0, from.Length());
  channelPeaks_[0] = from.channelPeaks_[0];
  channelPeaks_[1] = from.channelPeaks_[1];
  overallPeak_ = from.overallPeak_;
  overallLevel_ = from.overallLevel_;
  Built();
}

void Twavefile::BuildFromPart(const Twavefile& from, const std::string& name, int64_t start,
                              int64_t end) {
  TakeRange(from, name, start, end);
  RecomputeLevels();
  Built();
}

void Twavefile::TakeRange(const Twavefile& from, const std::string& name, int64_t start, int64_t end) {
  fileName_ = name;
  table_ = std::make_unique<TLargeFile>(from.Channels(), from.SampleRate());
  // An empty or reversed range leaves the new table empty.
  if (end > start) table_->BuildFromRange(0xFFFF, *from.Table(), start, end);
  table_->UpdateSize();
  TakeFormat();
  metadata_ = from.Metadata();
  bits_ = 32;
}

// A built document has no file of its own yet, so it starts modified and unsaved; OnLoaded comes
// before OnReady, then the version is journalled.
void Twavefile::Built() {
  modified_ = true;
  saved_ = false;
  loadFailed_ = false;
  ready_ = true;
  channelMask_ = 0xFFFF;
  if (OnLoaded) OnLoaded(*this, true);
  if (OnReady) OnReady(*this, true);
  Journal();
}

// ---- Operations

Twavefile::TRoutine Twavefile::RoutineFor(int kind) const {
  // An unknown kind yields nullptr, and RunOperation then does nothing.
  switch (kind) {
    case okAnalyseProcess: return &Twavefile::AnalyseProcessRoutine;
    case okLoad: return &Twavefile::LoadRoutine;
    case okSave: return &Twavefile::SaveRoutine;
    case okSwap: return &Twavefile::SwapRoutine;
    case okCut: return &Twavefile::CutRoutine;
    case okCopy: return &Twavefile::CopyRoutine;
    case okPaste: return &Twavefile::PasteRoutine;
    case okDelete: return &Twavefile::DeleteRoutine;
    case okInsertSilence: return &Twavefile::InsertSilenceRoutine;
    case okTrim: return &Twavefile::TrimRoutine;
    case okMute: return &Twavefile::MuteRoutine;
    case okTrimSilence: return &Twavefile::TrimSilenceRoutine;
    case okProcess: return &Twavefile::ProcessRoutine;
    case okAnalyse: return &Twavefile::AnalyseRoutine;
    default: return nullptr;
  }
}

void Twavefile::RunOperation() {
  // A second request while one runs is ignored.
  if (busy_) return;
  const TRoutine routine = RoutineFor(kind_);
  if (!routine) return;
  busy_ = true;
  if (view_ && playing_) view_->Stop();
  // Snapshot taken here, on the main thread, for the worker to store with the version it pushes.
  if (view_) viewAtStart_ = view_->State();
  thread_ = std::make_unique<CThread>();
  cancelled_ = false;
  pushed_ = false;
  CThread* worker = thread_.get();
  TModalOperation op;
  op.start = [this, worker, routine] {
    worker->thread = std::thread([this, worker, routine] {
      // The routine never starts while the document plays.
      notPlaying_.Wait();
      try {
        (this->*routine)();
      } catch (const std::exception& e) {
        // The message is copied out before the handler ends; the failure is recorded as −1 on the
        // main thread.
        const std::string message = e.what();
        OperationHost().Invoke([&] {
          worker->result = -1;
          OperationHost().ShowException(message);
        });
      } catch (...) {
        OperationHost().Invoke([&] {
          worker->result = -1;
          OperationHost().ShowException("Unknown error");
        });
      }
      // Posted on success, cancel and exception alike, so busy_ is always cleared.
      OperationHost().Post([this] { OperationDone(); });
    });
  };
  // Cancel only raises the flag; the routine notices it at its next Terminated call.
  op.requestCancel = [worker] { worker->terminated = true; };
  OperationHost().RunModal(progressCaption_, op);
}

void Twavefile::OperationDone() {
  if (thread_ && thread_->thread.joinable()) thread_->thread.join();
  const int result = thread_ ? thread_->result : 0;
  OperationHost().CloseModal();
  busy_ = false;
  // Only result 1 counts; a cancel (0) and an exception (−1) both take the failure branch.
  lastOk_ = result == 1;
  if (result == 1) {
    ready_ = true;
    if (kind_ == okLoad) {
      if (OnLoaded) OnLoaded(*this, true);
    } else if (kind_ == okSave) {
      saved_ = true;
      // Only the whole document written to its own name makes it unmodified: after a Save
      // Selection elsewhere, closing must still offer to save the changes.
      if (targetFileName_ == fileName_ && rangeStart_ == 0 && rangeEnd_ == length_) modified_ = false;
    } else if (kind_ == okAnalyse) {
      if (effect_) effect_->Finish();
      effect_.reset();
    } else if (view_) {
      view_->SelectAndNotify(rangeStart_, rangeEnd_, showSelection_);
    }
  } else {
    if (kind_ == okLoad) {
      if (OnLoaded) OnLoaded(*this, false);
    } else if (kind_ == okSave) {
      saved_ = false;
    } else if (kind_ == okAnalyse) {
      effect_.reset();
    } else {
      effect_.reset();
      // Only a version this operation pushed may be taken back; otherwise the document
      // would lose the previous edit.
      if (pushed_) Rollback();
      else ready_ = table_ != nullptr;
    }
  }
  pushed_ = false;
  if (OnReady) OnReady(*this, true);
  ResetProgress();
  // A damaged file opens with what could be read; the person is told once it is there.
  if (result == 1 && kind_ == okLoad && !loadWarning_.empty()) {
    const std::string warning = std::move(loadWarning_);
    loadWarning_.clear();
    OperationHost().MessageBox("Warning", warning, TMsgIcon::Warning, mbOK);
  }
  // Copy and analysis leave the version unchanged, so nothing new is journalled.
  if (kind_ != okCopy && kind_ != okAnalyse) Journal();
}

bool Twavefile::Terminated() {
  // On a cancel, result becomes 0 and cancelled_ is set; the routine is expected to return
  // promptly.
  if (thread_ && thread_->terminated) {
    cancelled_ = true;
    thread_->result = 0;
    return true;
  }
  return false;
}

void Twavefile::ReportProgress(int permille) {
  // Only changes are posted, so calling once per block costs nothing while the permille stays the
  // same.
  if (permille == lastProgress_) return;
  lastProgress_ = permille;
  OperationHost().PostProgress(permille);
}

void Twavefile::ResetProgress() {
  if (lastProgress_ == 0) return;
  lastProgress_ = 0;
  OperationHost().PostProgress(0);
}

bool Twavefile::WarningBox(const std::string& text) {
  OperationHost().MessageBox("Warning", text, TMsgIcon::Warning, mbOK);
  // Always true, so a caller can return it directly as its refusal.
  return true;
}

bool Twavefile::LengthRefused(long double newLength) {
  // Lengths are compared as long double, so a sum past the int64 range is still refused.
  if (newLength <= static_cast<long double>(kMaxDocumentFrames)) return false;
  char frames[64];
  std::snprintf(frames, sizeof frames, "%.0Lf", newLength);
  return WarningBox("The document would be " + std::string(frames) + " frames long; a document " +
                    "holds at most " + std::to_string(kMaxDocumentFrames) + " frames.");
}

bool Twavefile::MaskRefused() {
  if (MaskCount(channelMask_, channels_) > 0) return false;
  return WarningBox("Please select at least one channel to process.");
}

void Twavefile::Action(bool canUndo, bool canRedo) {
  if (OnAction) OnAction(*this, canUndo, canRedo);
}

void Twavefile::SetPlaying(bool playing) {
  playing_ = playing;
  // Reset while playing makes a starting worker block in Wait until playback stops.
  if (playing) notPlaying_.Reset();
  else notPlaying_.Set();
}

// ---- Loading


void Twavefile::SetPlayRange(int64_t start, int64_t count) {
  table_->SetRange(start, count);
  // Staged frames belong to the old position and are dropped.
  stagingPos_ = 0;
  staged_ = 0;
}

void Twavefile::RewindPlay(int64_t offset, int origin) {
  table_->Seek(offset, origin);
  stagingPos_ = 0;
  staged_ = 0;
}

int64_t Twavefile::Pull(float* destination, int64_t frames) {
  // Zero-filled first, so frames left unfilled at the end of the audio play as silence.
  std::fill(destination, destination + frames * channels_, 0.0f);
  int64_t remaining = frames;
  bool ended = false;
  float* out = destination;
  while (remaining > 0 && !ended) {
    if (staged_ > 0) {
      const int64_t want = remaining * channels_;
      // Stereo example: asking for 1000 frames with 600 staged floats copies those 600 (300
      // frames), refills 4096 frames (8192 floats), then copies 1400 and leaves 6792 staged.
      if (staged_ > want) {
        std::memcpy(out, staging_.data() + stagingPos_, static_cast<size_t>(want) * sizeof(float));
        stagingPos_ += static_cast<size_t>(want);
        staged_ -= static_cast<int32_t>(want);
        out += want;
        remaining = 0;
      } else {
        std::memcpy(out, staging_.data() + stagingPos_, static_cast<size_t>(staged_) * sizeof(float));
        out += staged_;
        // Staged counts are whole frames of all channels, so dividing gives the frames handed out.
        remaining -= staged_ / channels_;
        stagingPos_ = 0;
        staged_ = 0;
      }
    }
    if (remaining > 0) {
      // Reads up to 4096 frames of the masked channels into the raw buffer.
      int64_t got = table_->ReadForward(channelMask_, rawPlayback_.data(), 4096);
      if (got == 0) ended = true;
      if (PreviewHook) {
        got = PreviewHook(rawPlayback_.data(), staging_.data(), static_cast<int32_t>(got));
      } else {
        std::memcpy(staging_.data(), rawPlayback_.data(), static_cast<size_t>(got * channels_) * sizeof(float));
      }
      staged_ = static_cast<int32_t>(got * channels_);
      stagingPos_ = 0;
      // A preview hook may still produce frames after the source is exhausted, and those keep the
      // loop going.
      if (got > 0) ended = false;
    }
  }
  // Frames delivered; fewer than asked only when the audio ended.
  return frames - remaining;
}
