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

// A version carries no index of its own: it is read through its segments (engine/versionindex),
// so a history step moves segment lists and nothing else.
void Twavefile::PushUndo() {
  StoreView(viewAtStart_);
  old_ = table_.get();
  undo_.Push(std::move(table_));
  pushed_ = true;
  redo_.Clear();
  modified_ = true;
  Action(true, false);
}

void Twavefile::HistoryStep(TUndoStack& from, TUndoStack& to) {
  if (busy_ || from.IsEmpty()) return;
  if (view_ && view_->Playing()) view_->Stop();
  StoreView(view_ ? view_->State() : TViewState{});
  table_->ReleaseWindow();  // undo and redo run where the view draws
  to.Push(std::move(table_));
  table_ = from.Pop();
  TakeFormat();
  RestoreView();
  if (OnReady) OnReady(*this, true);
  ResetProgress();
  Action(!undo_.IsEmpty(), !redo_.IsEmpty());
  modified_ = true;
  Journal();
}

void Twavefile::Undo() { HistoryStep(undo_, redo_); }

void Twavefile::Redo() { HistoryStep(redo_, undo_); }

void Twavefile::Rollback() {
  if (busy_ || undo_.IsEmpty()) return;
  table_ = undo_.Pop();
  old_ = nullptr;
  TakeFormat();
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
  Index().ChannelPeaks(channelPeaks_);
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
