// A recording as an edit: while it grows, the document shows the version it started from with
// the recorded frames spliced in; when it ends, the same splice becomes the document's version.
// Every table is built from references, so each update costs the number of segments, not the
// length of the recording.
#include <algorithm>

#include "base/host.h"
#include "engine/wavfile.h"

bool Twavefile::BeginRecording(int64_t start, int64_t end, bool addToHistory) {
  if (busy_ || !ready_ || recording_ || !table_) return false;
  if (view_ && view_->Playing()) view_->Stop();
  auto edit = std::make_unique<TRecordingEdit>();
  edit->start = std::clamp<int64_t>(start, 0, length_);
  edit->end = std::clamp<int64_t>(end, edit->start, length_);
  edit->inHistory = addToHistory;
  if (addToHistory) {
    viewAtStart_ = view_ ? view_->State() : TViewState{};
    PushUndo();
    pushed_ = false;
  } else {
    edit->base = std::move(table_);
    old_ = edit->base.get();
  }
  recording_ = std::move(edit);
  busy_ = true;
  ShowOverBase(nullptr, 0, nullptr);
  if (OnReady) OnReady(*this, true);
  return true;
}

void Twavefile::ShowOverBase(TSampleSource* source, int64_t frames, const TFilter* blocks) {
  const TRecordingEdit& edit = *recording_;
  auto table = NewTable();
  if (source && frames > 0) {
    source->length = frames;
    // The recording's blocks so far become its source's (frames beyond them are read as samples).
    if (blocks) UpdateGrowingSourcePeaks(source, blocks->Data());
    table->BuildReplace(0xFFFF, *old_, edit.start, edit.end, source);
  } else {
    table->BuildDelete(0xFFFF, *old_, edit.start, edit.end);
  }
  table->UpdateSize();
  table_ = std::move(table);
  TakeFormat();
  RecomputeLevels();
}

void Twavefile::ShowRecording(TSampleSource* source, int64_t frames, const TFilter& blocks) {
  if (!recording_) return;
  ShowOverBase(source, frames, &blocks);
}

void Twavefile::EndRecording(TSampleSource* source, const TFilter& blocks) {
  if (!recording_) return;
  const int64_t frames = source ? source->length : 0;
  const int64_t start = recording_->start;
  busy_ = false;
  if (frames <= 0) {
    // Nothing was recorded: the document is what it was, and so is its history.
    if (recording_->inHistory) {
      recording_.reset();
      old_ = nullptr;
      Rollback();
      return;
    }
    table_ = std::move(recording_->base);
    TakeFormat();
    RecomputeLevels();
  } else {
    ShowOverBase(source, frames, &blocks);
    modified_ = true;
    saved_ = false;
  }
  const bool inHistory = recording_->inHistory;
  recording_.reset();
  old_ = nullptr;
  ready_ = true;
  if (frames > 0 && view_) view_->SelectAndNotify(start, start + frames - 1, true);
  if (OnReady) OnReady(*this, true);
  if (inHistory) Action(true, false);
}
