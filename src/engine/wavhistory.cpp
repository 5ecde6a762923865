// The document's versions: what goes into the history with a version, undo, redo, the rollback
// of a failed edit, and the format and levels taken from the current version.
#include <algorithm>
#include <cmath>

#include "base/host.h"
#include "engine/wavfile.h"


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
