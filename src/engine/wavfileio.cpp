// Loading a file into a document and saving a document (all of it or a range) through a writer.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "base/host.h"
#include "base/instance.h"
#include "engine/wavfile.h"
#include "export/manager.h"
#include "engine/pcmsource.h"
#include "import/ffdecoder.h"

namespace {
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

void Twavefile::LoadFile(const std::string& name) {
  if (busy_) return;
  fileName_ = name;
  progressCaption_ = "Loading Audio File...";
  kind_ = okLoad;
  RunOperation();
}

// Opens an uncompressed file where it lies: no copy, only one reading pass for the peak index.
// False when the file is not one to read so (the caller decodes it); true when the load is
// settled, done or cancelled.
bool Twavefile::LoadInPlace(const TFFDecoder& decoder) {
  if (!decoder.Ok() || decoder.SampleRate() <= 0) return false;
  std::unique_ptr<TPcmFile> file = TPcmFile::Open(fileName_);
  if (!file) return false;
  // What the decoder found must be what is read here: same samples, rate and channels.
  const TPcmLayout& layout = file->Layout();
  if (layout.CodecName() != decoder.CodecName() || layout.channels != decoder.Channels() ||
      static_cast<int>(layout.sampleRate) != decoder.SampleRate() ||
      layout.frames > kMaxDocumentFrames)
    return false;
  auto index = std::make_unique<TFilter>(layout.channels);
  const bool done = file->BuildIndex(*index, [this](int permille) {
    if (Terminated()) return false;
    ReportProgress(permille);
    return true;
  });
  ResetProgress();
  if (!done) {
    loadFailed_ = true;
    thread_->result = 0;
    return true;
  }
  // Opening may already have met the torn last frame, when the file is that short.
  const int64_t damaged = std::max<int64_t>(decoder.DamagedPackets(), layout.tornFrame ? 1 : 0);
  loadWarning_ = decoder.DamageAfter(file->Frames(), file->ReplacedSamples(), damaged);
  metadata_ = TMetadata{decoder.Track(), decoder.Title(), decoder.Artist(),
                        decoder.Album(), decoder.Genre(), decoder.Date()};
  bits_ = decoder.Bits();
  table_ = std::make_unique<TLargeFile>(layout.channels, layout.sampleRate);
  TSampleSource* source = NewPcmSource(std::move(file));
  SetSourcePeaks(source, index->Data());
  table_->AppendSourceAll(source);
  table_->UpdateSize();
  TakeFormat();
  float peaks[2];
  index->GetPeaks(peaks, overallPeak_, overallLevel_);
  channelPeaks_[0] = peaks[0];
  channelPeaks_[1] = peaks[1];
  return true;
}

void Twavefile::LoadRoutine() {
  loadFileName_.clear();
  auto decoder = std::make_unique<TFFDecoder>(fileName_);
  try {
    if (LoadInPlace(*decoder)) return;
  } catch (const std::exception&) {
    // The file could not be read where it lies (cut short while indexing, say): decode it.
  }
  bool ok = decoder->Ok();
  std::string message = decoder->LastError();
  const int channels = std::max(decoder->Channels(), 1);
  // The length comes from the file's header, which may promise far more than the file holds;
  // the index grows as blocks arrive, so the header may only size a modest reservation.
  constexpr int64_t kMostReserved = int64_t{1} << 28;  // about 100 minutes at 44.1 kHz
  auto index = std::make_unique<TFilter>(channels, std::min(decoder->Length(), kMostReserved));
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
        index->Feed(block.data(), static_cast<int64_t>(frames) * channels);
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
    if (source->length != 0) index->AddBlock();
    if (source->length == 0) {
      ReleaseSource(source);
    } else {
      SetSourcePeaks(source, index->Data());
      table_->AppendSourceAll(source);
    }
    source = nullptr;
    table_->UpdateSize();
    TakeFormat();
    if (length_ != 0) {
      float peaks[2];
      index->GetPeaks(peaks, overallPeak_, overallLevel_);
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
