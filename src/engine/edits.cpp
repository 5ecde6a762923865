// Edit commands. None copies audio: each builds a new piece table out of references into the old
// one and patches the peak index block by block, so its cost follows the number of segments, not
// the document's length. Each runs as a document operation, which makes it undoable like the rest.
#include <algorithm>

#include "engine/resample.h"
#include "engine/editdialogs.h"
#include "engine/wavfile.h"

// ---- Entries (main thread)

void Twavefile::InsertSilence(int64_t cursor) {
  if (busy_ || MaskRefused()) return;
  TInsertSilenceRequest& request = InsertSilenceSettings();
  if (!DialogHost().ShowDialog(request)) return;
  // The dialog's value becomes frames at the document's current sample rate.
  InsertSilenceFrames(cursor, request.Frames(sampleRate_));
}

void Twavefile::InsertSilenceFrames(int64_t at, int64_t frames) {
  // The length check takes a long double, so length_ + frames cannot overflow before it is judged.
  if (busy_ || MaskRefused() || frames <= 0) return;
  if (LengthRefused(static_cast<long double>(length_) + frames)) return;
  // Clamped into [0, length_], so a position past the end inserts at the end; InsertSilenceRoutine
  // reads this and insertLength_ back.
  rangeStart_ = std::clamp<int64_t>(at, 0, length_);
  insertLength_ = frames;
  progressCaption_ = "Inserting a Pause...";
  kind_ = okInsertSilence;
  RunOperation();
}

namespace {
// The view's selection [start, end] as an operation range [start, end + 1) inside the document.
bool SelectionRange(int64_t start, int64_t end, int64_t length, int64_t& from, int64_t& to) {
  // Turns the inclusive selection into a half-open range: start 10, end 19 gives [10, 20); a
  // selection starting at or past the end, or with end before start, yields false and the entry
  // does nothing.
  from = std::clamp<int64_t>(start, 0, length);
  to = std::clamp<int64_t>(end + 1, 0, length);
  return to > from;
}
}  // namespace

void Twavefile::DeleteRange(int64_t start, int64_t end) {
  if (busy_ || length_ == 0 || MaskRefused()) return;
  if (!SelectionRange(start, end, length_, rangeStart_, rangeEnd_)) return;
  // A cursor at or after the deleted start moves to the frame before it: deleting from 100 with
  // the cursor at 150 leaves it at 99.
  if (view_ && view_->Cursor() >= rangeStart_) view_->SetCursorPos(std::max<int64_t>(rangeStart_ - 1, 0));
  progressCaption_ = "Deleting selected...";
  kind_ = okDelete;
  RunOperation();
}

void Twavefile::Trim(int64_t start, int64_t end) {
  if (busy_ || length_ == 0 || MaskRefused()) return;
  if (!SelectionRange(start, end, length_, rangeStart_, rangeEnd_)) return;
  showSelection_ = true;
  progressCaption_ = "Trimming selected...";
  kind_ = okTrim;
  RunOperation();
}

void Twavefile::Mute(bool hasSelection, int64_t start, int64_t end) {
  if (busy_ || length_ == 0 || MaskRefused()) return;
  // Without a selection the whole document is muted and no selection is shown afterwards.
  if (!hasSelection) {
    start = 0;
    end = length_ - 1;
  }
  if (!SelectionRange(start, end, length_, rangeStart_, rangeEnd_)) return;
  showSelection_ = hasSelection;
  progressCaption_ = "Muting selected...";
  kind_ = okMute;
  RunOperation();
}

void Twavefile::Cut(int64_t start, int64_t end) {
  if (busy_ || length_ == 0 || MaskRefused()) return;
  if (!SelectionRange(start, end, length_, rangeStart_, rangeEnd_)) return;
  progressCaption_ = "Cutting selected...";
  kind_ = okCut;
  RunOperation();
}

void Twavefile::Copy(int64_t start, int64_t end) {
  if (busy_ || length_ == 0 || MaskRefused()) return;
  if (!SelectionRange(start, end, length_, rangeStart_, rangeEnd_)) return;
  showSelection_ = true;
  progressCaption_ = "Copying selected...";
  kind_ = okCopy;
  RunOperation();
}

void Twavefile::Paste(int64_t start, int64_t end, int variant) {
  if (busy_ || MaskRefused()) return;
  rangeStart_ = std::clamp<int64_t>(start, 0, length_);
  // Only replace turns the inclusive end into an exclusive one; the end never falls before the
  // start.
  rangeEnd_ = variant == pvReplace ? std::clamp<int64_t>(end + 1, rangeStart_, length_)
                                   : std::clamp<int64_t>(end, rangeStart_, length_);
  pasteVariant_ = variant;
  if (const TLargeFile* clip = InternalClipboard().get(); clip && clip->SampleRate() > 0) {
    // The clip's length at the document's rate: 44100 frames at 22050 Hz pasted into a 44100 Hz
    // document become 88200.
    const long double pasted =
        static_cast<long double>(clip->Length()) * sampleRate_ / clip->SampleRate();
    // Mix grows the document only where the paste runs past the end: length 1000, start 900, 300
    // pasted gives 1200.
    const long double grown = variant == pvInsert    ? length_ + pasted
                              : variant == pvReplace ? length_ - (rangeEnd_ - rangeStart_) + pasted
                                                     : std::max<long double>(length_, rangeStart_ + pasted);
    if (LengthRefused(grown)) return;
  }
  showSelection_ = true;
  progressCaption_ = "Pasting from internal clipboard...";
  kind_ = okPaste;
  RunOperation();
}

void Twavefile::SwapChannels(bool hasSelection, int64_t start, int64_t end) {
  if (busy_ || length_ == 0) return;
  // Swapping checks its own channel condition in place of MaskRefused.
  if (!TwoChannelsSelected()) {
    WarningBox("Please select at least two channels to process.");
    return;
  }
  if (!hasSelection) {
    start = 0;
    end = length_ - 1;
  }
  if (!SelectionRange(start, end, length_, rangeStart_, rangeEnd_)) return;
  showSelection_ = hasSelection;
  progressCaption_ = "Swapping channels...";
  kind_ = okSwap;
  RunOperation();
}

void Twavefile::SetTags(const TMetadata& tags) {
  if (!ready_ || busy_ || tags == metadata_) return;
  // The player reads the version being replaced; the copy has the same audio, but is a table of
  // its own.
  if (view_ && view_->Playing()) view_->Stop();
  // Recorded before the history step, as the operations do.
  viewAtStart_ = view_ ? view_->State() : TViewState{};
  // The history step comes first: when that fails, nothing has moved yet.
  try {
    PushUndo();
  } catch (const std::exception& e) {
    OperationHost().ShowException(e.what());
    return;
  }
  auto table = NewTable();
  // Every channel is copied from old_, the table the routines also read after PushUndo, so the
  // audio is unchanged.
  for (int c = 0; c < channels_; ++c) table->CopyChannel(c, *old_, c);
  old_ = nullptr;
  pushed_ = false;
  metadata_ = tags;
  FinishEdit(std::move(table), false);
  if (OnReady) OnReady(*this, true);
  Journal();
}

// ---- Routines (worker thread)
// The view takes an operation's range as a selection whose end is its last frame, so each
// routine leaves rangeEnd_ at the last frame of what it produced.

void Twavefile::InsertSilenceRoutine() {
  // Each editing routine first clears ready_, then pushes the history step before building the new
  // table.
  ready_ = false;
  PushUndo();
  auto table = NewTable();
  // Replacing the empty range [start, start) with a silence source inserts it without moving any
  // audio.
  table->BuildReplace(channelMask_, *old_, rangeStart_, rangeStart_, NewSilenceSource(insertLength_));
  FinishEdit(std::move(table), false);
  // Inserting 100 frames at 50 leaves the selection 50..149.
  rangeEnd_ = rangeStart_ + insertLength_ - 1;
  showSelection_ = true;
}

void Twavefile::DeleteRoutine() {
  ready_ = false;
  PushUndo();
  auto table = NewTable();
  table->BuildDelete(channelMask_, *old_, rangeStart_, rangeEnd_);
  FinishEdit(std::move(table), true);
  showSelection_ = false;
  // No selection remains; rangeEnd_ marks the frame before the deleted range, or 0.
  rangeEnd_ = std::max<int64_t>(rangeStart_ - 1, 0);
}

void Twavefile::TrimRoutine() {
  ready_ = false;
  PushUndo();
  auto table = NewTable();
  // With every channel selected the document shrinks to the range, so the range shifts to begin at
  // 0: [100, 300) becomes [0, 200), shown as 0..199; otherwise the length stays and the range
  // keeps its place.
  if (MaskAll(channelMask_, channels_)) {
    table->BuildFromRange(channelMask_, *old_, rangeStart_, rangeEnd_);
    rangeEnd_ -= rangeStart_;
    rangeStart_ = 0;
  } else {
    table->BuildSilenceOutside(channelMask_, *old_, rangeStart_, rangeEnd_);
  }
  FinishEdit(std::move(table), true);
  rangeEnd_ -= 1;
  showSelection_ = true;
}

void Twavefile::MuteRoutine() {
  ready_ = false;
  PushUndo();
  auto table = NewTable();
  table->BuildReplace(channelMask_, *old_, rangeStart_, rangeEnd_,
                      NewSilenceSource(rangeEnd_ - rangeStart_));
  FinishEdit(std::move(table), true);
  rangeEnd_ -= 1;
}

void Twavefile::CopyRoutine() {
  ready_ = false;
  // Cleared first, so a failure while building leaves no clipboard rather than the previous one.
  InternalClipboard().reset();
  const int n = MaskCount(channelMask_, channels_);
  auto clip = std::make_unique<TLargeFile>(n, sampleRate_);
  // Reads table_ directly, since copying pushes no history step; the clip holds only the selected
  // channels.
  clip->BuildFromRange(channelMask_, *table_, rangeStart_, rangeEnd_);
  rangeEnd_ -= 1;
  clip->UpdateSize();
  InternalClipboard() = std::move(clip);
  ready_ = true;
}

void Twavefile::CutRoutine() {
  CopyRoutine();
  // CopyRoutine left rangeEnd_ at the last frame; this restores the exclusive end that
  // DeleteRoutine expects.
  rangeEnd_ += 1;
  DeleteRoutine();
}

void Twavefile::SwapRoutine() {
  ready_ = false;
  PushUndo();
  auto table = NewTable();
  table->BuildSwap(channelMask_, *old_, rangeStart_, rangeEnd_);
  FinishEdit(std::move(table), true);
  rangeEnd_ -= 1;
}

void Twavefile::MixInto(float* output, int64_t frames, TLargeFile& mixing, int64_t& mixPosition) {
  const int n = mixing.Channels();
  thread_local std::vector<float> document;
  document.resize(static_cast<size_t>(frames) * n);
  // Past the end of `mixing` fewer frames come back and only those are mixed; the position still
  // advances by all `frames`, keeping later blocks aligned.
  const int64_t inside = mixing.ReadFrames(0xFFFF, document.data(), mixPosition, frames);
  for (int64_t i = 0; i < inside * n; ++i)
    output[i] = std::clamp(output[i] + document[i], -1.0f, 1.0f);
  mixPosition += frames;
}

std::unique_ptr<TLargeFile> Twavefile::ConvertClip(const TLargeFile& clip, int n) {
  // Builds the clip at the document's rate and the selected channel count into a new file source,
  // computing its peak blocks in the same pass; any exception releases the source before passing
  // on.
  TSampleSource* source = NewFileSource(static_cast<uint32_t>(n));
  TFilter blocks(n);
  try {
    std::unique_ptr<TLargeFile> mixing;
    if (pasteVariant_ == pvMix) {
      mixing = std::make_unique<TLargeFile>(n, sampleRate_);
      mixing->BuildExtractChannels(channelMask_, *old_);
      mixing->UpdateSize();
    }
    TResample resample(*this, clip.SampleRate(), clip.Channels(), sampleRate_, n);
    std::vector<float> input(static_cast<size_t>(clip.Channels()) * kBlockFrames);
    std::vector<float> output(static_cast<size_t>(channels_) * kOutputFramesPerChannel);
    int64_t mixPosition = rangeStart_;
    // Writes what a resampler call produced; false when it produced nothing.
    auto emit = [&](int32_t frames) {
      if (frames <= 0) return false;
      // Mixing comes before Feed and the write, so the peaks describe the samples actually stored.
      if (mixing) MixInto(output.data(), frames, *mixing, mixPosition);
      blocks.Feed(output.data(), static_cast<int64_t>(frames) * n);
      if (!SourceWrite(source, output.data(), static_cast<int64_t>(frames) * n))
        throw std::runtime_error(TempFolderProblem(source->stream->LastError()));
      return true;
    };
    // The clipboard is shared by every document; read it through a reader of our own.
    TLargeFile reader(clip.Channels(), clip.SampleRate());
    reader.BuildFromRange(0xFFFF, clip, 0, clip.Length());
    reader.UpdateSize();
    reader.SetRange(0, reader.Length());
    reader.Seek(0, 0);
    int64_t read = 0;
    for (;;) {
      const int64_t got = reader.ReadForward(0xFFFF, input.data(), kBlockFrames);
      if (got == 0 || Terminated()) break;
      read += got;
      // Progress in thousandths; the max with 1 keeps an empty clip from dividing by zero.
      ReportProgress(static_cast<int>(read * 1000 / std::max<int64_t>(reader.Length(), 1)));
      emit(resample.Process(input.data(), output.data(), static_cast<int32_t>(got)));
      // Each call's output is drained until the resampler gives nothing more, since output holds
      // only a bounded number of frames.
      while (!Terminated() && emit(resample.Drain(output.data()))) {
      }
    }
    if (!Terminated()) {
      // After the last input, Flush and Drain give the resampler's remaining output, skipped when
      // the operation was terminated.
      emit(resample.Flush(output.data()));
      while (!Terminated() && emit(resample.Drain(output.data()))) {
      }
    }
    blocks.AddBlock();
    // The length is set from what was written before the peaks are attached.
    FinishSource(source);
    SetSourcePeaks(source, blocks.Data());
  } catch (...) {
    ReleaseSource(source);
    throw;
  }
  auto table = std::make_unique<TLargeFile>(n, sampleRate_);
  table->AppendSourceAll(source);
  table->UpdateSize();
  return table;
}

void Twavefile::PasteRoutine() {
  const TLargeFile* clip = InternalClipboard().get();
  if (!clip) {
    // With no clipboard nothing changes; rangeEnd_ returns to the last frame but never before the
    // start.
    rangeEnd_ = std::max(rangeStart_, rangeEnd_ - 1);
    showSelection_ = false;
    return;
  }
  ready_ = false;
  PushUndo();
  const int n = MaskCount(channelMask_, channels_);
  std::unique_ptr<TLargeFile> converted;
  const TLargeFile* source = clip;
  // The clip is used as it is only when rate and channel count already match and the paste is not
  // a mix.
  if (clip->SampleRate() != sampleRate_ || pasteVariant_ == pvMix || clip->Channels() != n) {
    converted = ConvertClip(*clip, n);
    source = converted.get();
  }
  const int64_t pasted = source->Length();
  const int64_t start = rangeStart_;
  // Insert replaces an empty range; mix replaces the span the mixed audio covers, which already
  // holds the old samples added in.
  const int64_t end = pasteVariant_ == pvInsert ? start
                      : pasteVariant_ == pvReplace ? rangeEnd_
                                                   : start + pasted;
  auto table = NewTable();
  table->BuildReplaceWithTable(channelMask_, *old_, start, end, *source);
  converted.reset();
  FinishEdit(std::move(table), true);
  // The selection ends on the last pasted frame, or at the start when nothing was pasted.
  rangeEnd_ = start + std::max<int64_t>(pasted - 1, 0);
  showSelection_ = true;
}
