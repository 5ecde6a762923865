#include "engine/wavfile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "effects/effect.h"
#include "base/host.h"
#include "base/instance.h"
#include "export/manager.h"
#include "import/ffdecoder.h"

namespace {
constexpr size_t kStagingBytes = 6291456;
constexpr size_t kRawPlaybackBytes = 0x8000;

std::string FileNamePart(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The file a symbolic link finally names (so a save replaces that file, not the link); any other
// name, or a link that leads nowhere, as it is.
std::string LinkTarget(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  return ec ? path : real.string();
}

// "dir/.name.~vqXXXXXX.ext": a new empty file beside `target` with its extension, mode as the
// target's (or as a new file's); empty when the folder does not take it.
std::string SiblingTempName(const std::string& target) {
  namespace fs = std::filesystem;
  const fs::path path(target);
  const std::string ext = path.extension().string();
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::string pattern = (dir / ("." + path.filename().string() + ".~vqXXXXXX" + ext)).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemps(name.data(), static_cast<int>(ext.size()));
  if (fd < 0) return {};
  struct stat st {};
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  ::close(fd);
  return std::string(name.data());
}
}  // namespace

// ---- Events

void TManualEvent::Set() {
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
  cv_.wait(lock, [&] { return signalled_; });
}

std::unique_ptr<TLargeFile>& InternalClipboard() {
  static std::unique_ptr<TLargeFile> clipboard;
  return clipboard;
}

// ---- Lifecycle

Twavefile::Twavefile()
    : index_(std::make_unique<TFilter>(1)),
      staging_(kStagingBytes / sizeof(float)),
      rawPlayback_(kRawPlaybackBytes / sizeof(float)) {}

Twavefile::~Twavefile() {
  if (thread_ && thread_->thread.joinable()) {
    thread_->terminated = true;
    thread_->thread.join();
  }
  undo_.Clear();
  redo_.Clear();
}

void Twavefile::NewDocument(const std::string& name, uint32_t sampleRate, int channels) {
  fileName_ = name;
  modified_ = true;
  saved_ = false;
  channelPeaks_[0] = channelPeaks_[1] = 0;
  overallPeak_ = 0;
  overallLevel_ = -90.0;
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
  index_ = std::make_unique<TFilter>(channels_);
  if (OnLoaded) OnLoaded(*this, true);
  if (OnReady) OnReady(*this, true);
}

void Twavefile::BuildFrom(const Twavefile& from, const std::string& name) {
  TakeRange(from, name, 0, from.Length());
  index_->Assign(from.Index());
  float peaks[2];
  index_->GetPeaks(peaks, overallPeak_, overallLevel_);
  channelPeaks_[0] = peaks[0];
  channelPeaks_[1] = peaks[1];
  Built();
}

void Twavefile::BuildFromPart(const Twavefile& from, const std::string& name, int64_t start,
                              int64_t end) {
  TakeRange(from, name, start, end);
  index_->CopyBlocks(0xFFFF, start, end, from.Index());
  RecomputeLevels();
  Built();
}

void Twavefile::TakeRange(const Twavefile& from, const std::string& name, int64_t start, int64_t end) {
  fileName_ = name;
  table_ = std::make_unique<TLargeFile>(from.Channels(), from.SampleRate());
  if (end > start) table_->BuildFromRange(0xFFFF, *from.Table(), start, end);
  table_->UpdateSize();
  TakeFormat();
  index_ = std::make_unique<TFilter>(channels_);
  metadata_ = from.Metadata();
  bits_ = 32;
}

void Twavefile::Built() {
  modified_ = true;
  saved_ = false;
  loadFailed_ = false;
  ready_ = true;
  channelMask_ = 0xFFFF;
  if (OnLoaded) OnLoaded(*this, true);
  if (OnReady) OnReady(*this, true);
}

// ---- Operations

Twavefile::TRoutine Twavefile::RoutineFor(int kind) const {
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
  if (busy_) return;
  const TRoutine routine = RoutineFor(kind_);
  if (!routine) return;
  busy_ = true;
  if (view_ && playing_) view_->Stop();
  if (view_) viewAtStart_ = view_->State();
  thread_ = std::make_unique<CThread>();
  cancelled_ = false;
  pushed_ = false;
  CThread* worker = thread_.get();
  TModalOperation op;
  op.start = [this, worker, routine] {
    worker->thread = std::thread([this, worker, routine] {
      notPlaying_.Wait();
      try {
        (this->*routine)();
      } catch (const std::exception& e) {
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
      OperationHost().Post([this] { OperationDone(); });
    });
  };
  op.requestCancel = [worker] { worker->terminated = true; };
  OperationHost().RunModal(progressCaption_, op);
}

void Twavefile::OperationDone() {
  if (thread_ && thread_->thread.joinable()) thread_->thread.join();
  const int result = thread_ ? thread_->result : 0;
  OperationHost().CloseModal();
  busy_ = false;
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
}

bool Twavefile::Terminated() {
  if (thread_ && thread_->terminated) {
    cancelled_ = true;
    thread_->result = 0;
    return true;
  }
  return false;
}

void Twavefile::ReportProgress(int permille) {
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
  return true;
}

bool Twavefile::LengthRefused(long double newLength) {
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
  if (playing) notPlaying_.Reset();
  else notPlaying_.Set();
}

// ---- Loading

void Twavefile::LoadFile(const std::string& name) {
  if (busy_) return;
  fileName_ = name;
  progressCaption_ = "Loading Audio File...";
  kind_ = okLoad;
  RunOperation();
}

void Twavefile::LoadRoutine() {
  loadFileName_.clear();
  auto decoder = std::make_unique<TFFDecoder>(fileName_);
  bool ok = decoder->Ok();
  std::string message = decoder->LastError();
  const int channels = std::max(decoder->Channels(), 1);
  // The length comes from the file's header, which may promise far more than the file holds;
  // the index grows as blocks arrive, so the header may only size a modest reservation.
  constexpr int64_t kMostReserved = int64_t{1} << 28;  // about 100 minutes at 44.1 kHz
  index_ = std::make_unique<TFilter>(channels, std::min(decoder->Length(), kMostReserved));
  TSampleSource* source = nullptr;
  try {
    if (ok) {
      source = NewFileSource(static_cast<uint32_t>(channels));
      loadFileName_ = source->fileName;
      decoder->ResetPosition();
      std::vector<float> block(static_cast<size_t>(TFFDecoder::kBlockFrames) * channels);
      TSourceWriter writer(source);
      while (decoder->HasMore()) {
        if (Terminated()) {
          ok = false;
          break;
        }
        int permille = 0;
        const int frames = decoder->ReadBlock(block.data(), TFFDecoder::kBlockFrames, &permille);
        ReportProgress(permille);
        if (frames < 0) {
          message = decoder->LastError();
          ok = false;
          break;
        }
        if (frames == 0) break;
        if (decoder->Position() > kMaxDocumentFrames) {
          message = "The file is longer than the " + std::to_string(kMaxDocumentFrames) +
                    " frames a document can hold.";
          ok = false;
          break;
        }
        index_->Feed(block.data(), static_cast<int64_t>(frames) * channels);
        if (!writer.Write(block.data(), static_cast<int64_t>(frames) * channels)) break;
      }
      if (!writer.Finish() && ok) {
        message = TempFolderProblem(writer.LastError());
        ok = false;
      }
      FinishSource(source);
    }
  } catch (const std::exception& e) {
    message = e.what();
    ok = false;
  }
  ResetProgress();

  loadWarning_ = ok ? decoder->Damage() : std::string();
  if (ok) {
    metadata_ = TMetadata{decoder->Track(), decoder->Title(), decoder->Artist(),
                          decoder->Album(), decoder->Genre(), decoder->Date()};
    bits_ = decoder->Bits();
    table_ = std::make_unique<TLargeFile>(channels, static_cast<uint32_t>(decoder->SampleRate()));
    if (source->length == 0) ReleaseSource(source);
    else table_->AppendSourceAll(source);
    source = nullptr;
    table_->UpdateSize();
    TakeFormat();
    if (length_ != 0) {
      index_->AddBlock();
      float peaks[2];
      index_->GetPeaks(peaks, overallPeak_, overallLevel_);
      channelPeaks_[0] = peaks[0];
      channelPeaks_[1] = peaks[1];
    } else {
      overallPeak_ = 0;
      overallLevel_ = -90.0;
    }
  } else {
    if (!cancelled_) {
      OperationHost().Invoke([&] {
        OperationHost().MessageBox("File Loading Error!", message, TMsgIcon::Warning, mbOK);
      });
    }
    loadFailed_ = true;
    if (source) ReleaseSource(source);  // deletes the half-written file
    thread_->result = 0;
  }
}

// ---- Saving

void Twavefile::Save() {
  if (busy_) return;
  targetFileName_ = fileName_;
  rangeStart_ = 0;
  rangeEnd_ = length_;
  StartSave();
}

void Twavefile::SaveAs(const std::string& name) {
  if (busy_) return;
  const std::string oldName = fileName_;
  TSettingsSlot oldSettings = std::move(writerSettings_);
  writerSettings_.clear();
  fileName_ = name;
  targetFileName_ = name;
  rangeStart_ = 0;
  rangeEnd_ = length_;
  if (!StartSave()) {
    writerSettings_ = std::move(oldSettings);
    fileName_ = oldName;
  }
}

void Twavefile::SaveSelection(const std::string& name, int64_t firstFrame, int64_t lastFrame) {
  if (busy_) return;
  TSettingsSlot remembered = std::move(writerSettings_);
  writerSettings_.clear();
  targetFileName_ = name;
  rangeStart_ = firstFrame;
  rangeEnd_ = lastFrame + 1;
  StartSave();
  writerSettings_ = std::move(remembered);
}

bool Twavefile::StartSave() {
  saved_ = false;
  const std::string ext = LowerFileExt(targetFileName_);
  if (ext == ".opus" && sampleRate_ != 8000 && sampleRate_ != 12000 && sampleRate_ != 16000 &&
      sampleRate_ != 24000 && sampleRate_ != 48000) {
    WarningBox(
        "Current sampling rate not supported by OPUS encoder (allowed only 8000, 12000, 16000, "
        "24000 and 48000Hz). Please convert the format before saving or select another codec.");
    return false;
  }
  const TWaveFormat format = MakeFloatFormat(channels_, sampleRate_);
  // The writer fills a sibling temporary file that replaces the target only once it is complete,
  // so a cancelled or failed save never destroys the file that was there.
  saveTempName_ = SiblingTempName(LinkTarget(targetFileName_));
  RecordOwnFile(saveTempName_);  // removed by the next start should this process die meanwhile
  writer_ = EncManager().FindWriter(saveTempName_.empty() ? targetFileName_ : saveTempName_);
  if (writer_ && !saveTempName_.empty()) writer_->ShowAs(targetFileName_);
  auto abandon = [&] {
    writer_.reset();
    if (!saveTempName_.empty()) std::remove(saveTempName_.c_str());
    ForgetOwnFile(saveTempName_);
    saveTempName_.clear();
  };
  bool opened = false;
  try {
    if (writer_) writer_->SetMetadata(metadata_);
    opened = writer_ && writer_->Open(format, writerSettings_);
  } catch (...) {
    abandon();
    throw;
  }
  if (!opened) {
    abandon();
    return false;
  }
  // The 4 GB limit is judged here alone, on the bytes the chosen encoding writes for what is
  // saved (the whole document or the selection), which only the writer knows once it is open.
  // A format with a larger container offers it instead of only refusing.
  if (const std::string problem = writer_->SizeProblem(rangeEnd_ - rangeStart_); !problem.empty()) {
    const std::string offer = writer_->LargeContainerOffer();
    const bool larger =
        !offer.empty() && OperationHost().MessageBox("Warning", problem + "\n\n" + offer,
                                                     TMsgIcon::Question,
                                                     mbYes | mbNo) == TMsgResult::Yes;
    if (!larger) {
      abandon();
      if (offer.empty()) WarningBox(problem);
      return false;
    }
    if (!writer_->UseLargeContainer()) {
      abandon();
      return false;
    }
  }
  if (!saveTempName_.empty()) {
    // The writer may have corrected the extension; the target follows it.
    const std::string written = writer_->FileName();
    if (written != saveTempName_) {
      std::remove(saveTempName_.c_str());
      ForgetOwnFile(saveTempName_);
      saveTempName_ = written;
      RecordOwnFile(saveTempName_);
      targetFileName_ = ChangeFileExt(targetFileName_, std::filesystem::path(written).extension().string());
    }
  } else {
    targetFileName_ = writer_->FileName();
  }
  progressCaption_ = "Saving Audio File: " + FileNamePart(fileName_);
  kind_ = okSave;
  RunOperation();
  return true;
}

void Twavefile::SaveRoutine() {
  std::vector<float> block(static_cast<size_t>(channels_) * 4096);
  const int64_t total = rangeEnd_ - rangeStart_;
  const std::string written = saveTempName_.empty() ? targetFileName_ : saveTempName_;
  bool complete = false;
  auto finish = [&] {
    writer_.reset();  // completes and closes the output file
    if (!saveTempName_.empty()) {
      const std::string destination = LinkTarget(targetFileName_);
      if (complete && std::rename(saveTempName_.c_str(), destination.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        std::remove(saveTempName_.c_str());
        ForgetOwnFile(saveTempName_);
        saveTempName_.clear();
        throw std::runtime_error("Could not write " + targetFileName_ + ": " + reason);
      }
      if (!complete) std::remove(saveTempName_.c_str());
      ForgetOwnFile(saveTempName_);
      saveTempName_.clear();
    } else if (cancelled_) {
      std::remove(written.c_str());
    }
    ResetProgress();
  };
  try {
    table_->SetRange(rangeStart_, total);
    table_->Seek(0, 0);
    int64_t written = 0;
    for (;;) {
      const int64_t frames = table_->ReadForward(0xFFFF, block.data(), 4096);
      if (frames <= 0) break;
      if (Terminated()) break;
      ReportProgress(static_cast<int>(written * 1000 / std::max<int64_t>(total, 1)));
      writer_->Write(block.data(), frames * 4 * channels_, channels_);
      written += frames;
    }
    complete = !cancelled_;
    if (complete) writer_->Finish();
  } catch (const std::exception& e) {
    // The person knows the file by the name they chose, not by the hidden one being written.
    std::string message = writer_ ? writer_->AsShown(e.what()) : std::string(e.what());
    if (message.find(targetFileName_) == std::string::npos)
      message = "Could not write " + targetFileName_ + ": " + message;
    complete = false;
    finish();
    throw std::runtime_error(message);
  } catch (...) {
    complete = false;
    finish();
    throw;
  }
  finish();
}

// ---- History

void Twavefile::StoreView(const TViewState& s) {
  TLargeFile& t = *table_;
  t.view.channelPeaks[0] = channelPeaks_[0];
  t.view.channelPeaks[1] = channelPeaks_[1];
  t.view.overallPeak = overallPeak_;
  t.view.levelDb = overallLevel_;
  t.view.tags = metadata_;
  if (!view_) return;
  t.view.firstVisible = s.firstVisible;
  t.view.lastVisible = s.lastVisible;
  t.view.selStart = s.selStart;
  t.view.selEnd = s.selEnd;
  t.view.hasSelection = s.hasSelection;
  t.view.visibleCount = s.visibleCount;
  t.view.verticalZoom = s.verticalZoom;
}

void Twavefile::RestoreView() {
  const TViewSnapshot& v = table_->view;
  channelPeaks_[0] = v.channelPeaks[0];
  channelPeaks_[1] = v.channelPeaks[1];
  overallPeak_ = v.overallPeak;
  overallLevel_ = v.levelDb;
  metadata_ = v.tags;
  if (!view_) return;
  view_->SetVisible(v.firstVisible, v.lastVisible, v.visibleCount);
  view_->SelectAndNotify(v.selStart, v.selEnd, v.hasSelection);
  view_->VZoom(v.verticalZoom);
}

void Twavefile::PushUndo() {
  index_->SaveToFile(table_->SnapshotFile());
  StoreView(viewAtStart_);
  old_ = table_.get();
  undo_.Push(std::move(table_));
  pushed_ = true;
  redo_.Clear();
  modified_ = true;
  Action(true, false);
}

void Twavefile::HistoryStep(TUndoStack& from, TUndoStack& to, bool saveIndex) {
  if (busy_ || from.IsEmpty()) return;
  if (view_ && view_->Playing()) view_->Stop();
  if (saveIndex) {
    // Nothing has moved yet: a snapshot that cannot be saved leaves the document as it is.
    try {
      index_->SaveToFile(table_->SnapshotFile());
    } catch (const std::exception& e) {
      OperationHost().ShowException(e.what());
      return;
    }
  }
  StoreView(view_ ? view_->State() : TViewState{});
  to.Push(std::move(table_));
  table_ = from.Pop();
  TakeFormat();
  index_->LoadFromFile(table_->Channels(), table_->SnapshotFile());
  RestoreView();
  if (OnReady) OnReady(*this, true);
  ResetProgress();
  Action(!undo_.IsEmpty(), !redo_.IsEmpty());
  modified_ = true;
}

void Twavefile::Undo() { HistoryStep(undo_, redo_, true); }

// No index snapshot is written here. Redo is only possible straight after undos (an edit empties
// the redo stack), so the current version is one an undo brought back and its snapshot file
// already holds this very index.
void Twavefile::Redo() { HistoryStep(redo_, undo_, false); }

void Twavefile::Rollback() {
  if (busy_ || undo_.IsEmpty()) return;
  table_ = undo_.Pop();
  old_ = nullptr;
  TakeFormat();
  index_->LoadFromFile(table_->Channels(), table_->SnapshotFile());
  RestoreView();
  ready_ = true;
  if (OnReady) OnReady(*this, true);
  ResetProgress();
  Action(!undo_.IsEmpty(), !redo_.IsEmpty());
}

// ---- Format and levels

std::unique_ptr<TLargeFile> Twavefile::NewTable() const {
  return std::make_unique<TLargeFile>(channels_, sampleRate_);
}

void Twavefile::TakeFormat() {
  size_ = table_->Size();
  channels_ = table_->Channels();
  sampleRate_ = table_->SampleRate();
  length_ = table_->Length();
  duration_ = sampleRate_ ? static_cast<double>(length_) / sampleRate_ : 0.0;
}

void Twavefile::RecomputeLevels() {
  channelPeaks_[0] = channelPeaks_[1] = 0;
  if (index_->BlockCount() < 2) {
    std::vector<float> block(static_cast<size_t>(channels_) * 4096);
    for (int64_t at = 0; at < length_;) {
      const int64_t n = table_->ReadFrames(0xFFFF, block.data(), at, 4096);
      if (n <= 0) break;
      for (int64_t i = 0; i < n * channels_; ++i) {
        const int c = static_cast<int>(i % channels_);
        channelPeaks_[c] = std::max(channelPeaks_[c], std::fabs(block[i]));
      }
      at += n;
    }
  } else {
    index_->ChannelPeaks(channelPeaks_);
  }
  overallPeak_ = std::max(channelPeaks_[0], channelPeaks_[1]);
  overallLevel_ = overallPeak_ > 0 ? 20.0 * std::log10(overallPeak_) : -90.0;
}

void Twavefile::FinishEdit(std::unique_ptr<TLargeFile> table, bool recompute) {
  table->UpdateSize();
  table_ = std::move(table);
  TakeFormat();
  if (recompute) RecomputeLevels();
  ready_ = true;
  Action(true, false);
}

// ---- Playback

void Twavefile::SetPlayRange(int64_t start, int64_t count) {
  table_->SetRange(start, count);
  stagingPos_ = 0;
  staged_ = 0;
}

void Twavefile::RewindPlay(int64_t offset, int origin) {
  table_->Seek(offset, origin);
  stagingPos_ = 0;
  staged_ = 0;
}

int64_t Twavefile::Pull(float* destination, int64_t frames) {
  std::fill(destination, destination + frames * channels_, 0.0f);
  int64_t remaining = frames;
  bool ended = false;
  float* out = destination;
  while (remaining > 0 && !ended) {
    if (staged_ > 0) {
      const int64_t want = remaining * channels_;
      if (staged_ > want) {
        std::memcpy(out, staging_.data() + stagingPos_, static_cast<size_t>(want) * sizeof(float));
        stagingPos_ += static_cast<size_t>(want);
        staged_ -= static_cast<int32_t>(want);
        out += want;
        remaining = 0;
      } else {
        std::memcpy(out, staging_.data() + stagingPos_, static_cast<size_t>(staged_) * sizeof(float));
        out += staged_;
        remaining -= staged_ / channels_;
        stagingPos_ = 0;
        staged_ = 0;
      }
    }
    if (remaining > 0) {
      int64_t got = table_->ReadForward(channelMask_, rawPlayback_.data(), 4096);
      if (got == 0) ended = true;
      if (PreviewHook) {
        got = PreviewHook(rawPlayback_.data(), staging_.data(), static_cast<int32_t>(got));
      } else {
        std::memcpy(staging_.data(), rawPlayback_.data(), static_cast<size_t>(got * channels_) * sizeof(float));
      }
      staged_ = static_cast<int32_t>(got * channels_);
      stagingPos_ = 0;
      if (got > 0) ended = false;
    }
  }
  return frames - remaining;
}
