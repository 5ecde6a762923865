// The effect pipeline: an optional analysis pass, then one processing pass that streams the
// range through the effect into one new sample source and splices it into a new piece table.
#include <algorithm>
#include <cmath>

#include "engine/effect.h"
#include "engine/resample.h"
#include "engine/editdialogs.h"
#include "engine/wavfile.h"

void Twavefile::PrepareEffect(bool hasSelection, int64_t start, int64_t end) {
  newSampleRate_ = sampleRate_;
  newChannels_ = channels_;
  reverse_ = false;
  rangeStart_ = 0;
  rangeEnd_ = length_;
  kind_ = okProcess;
  showSelection_ = hasSelection;
  if (hasSelection) {
    rangeStart_ = std::clamp<int64_t>(start, 0, length_);
    rangeEnd_ = std::clamp<int64_t>(end + 1, rangeStart_, length_);
  }
}

// Returns false without running anything when the document is busy, there is no effect, the mask
// is refused, Configure declines, the document or range is empty, or the entry needs a level and
// the document is silent. Otherwise the result is lastOk_ after RunOperation.
bool Twavefile::RunEffect(std::unique_ptr<TEffect> effect, const TEffectEntry& entry,
                          bool hasSelection, int64_t start, int64_t end) {
  if (busy_ || !effect) return false;
  if (entry.maskCheck && MaskRefused()) return false;
  PrepareEffect(hasSelection, start, end);
  // An analysing entry is always configured as if there were a selection.
  if (!effect->Configure(entry.kind == okAnalyse ? true : hasSelection)) return false;
  if (length_ == 0 || rangeEnd_ <= rangeStart_ || (entry.needsLevel && overallPeak_ <= 0)) return false;
  // EndAnalysis runs here before any analysis pass has fed the effect.
  if (entry.endAnalysisFirst) effect->EndAnalysis();
  PrepareEffect(hasSelection, start, end);  // Configure may have played the document
  // The second PrepareEffect resets kind_ and reverse_ as well, so the entry's values are set only
  // after it.
  kind_ = entry.kind;
  reverse_ = entry.reverse;
  // The effect is kept only once every check has passed; on an early false it is destroyed with
  // the parameter.
  effect_ = std::move(effect);
  progressCaption_ = entry.caption;
  RunOperation();
  return lastOk_;
}

void Twavefile::ConvertFormat() {
  if (busy_ || MaskRefused()) return;
  TFormatRequest& request = FormatSettings();
  if (!DialogHost().ShowDialog(request)) return;
  ConvertFormatTo(request.Rate(), request.Channels());
}

void Twavefile::ConvertFormatTo(uint32_t rate, int channels) {
  if (busy_ || MaskRefused()) return;
  PrepareEffect(false, 0, 0);
  channelMask_ = 0xFFFF;  // the conversion always covers every channel
  newSampleRate_ = rate;
  // Only mono or stereo can result: a request for 6 channels becomes 2, one for 0 becomes 1.
  newChannels_ = std::clamp(channels, 1, 2);
  // The projected length is computed in long double so that it cannot overflow int64; 48000 frames
  // at 44100 Hz converted to 96000 Hz gives about 104490. A zero sampleRate_ skips the check.
  if (sampleRate_ > 0 && LengthRefused(static_cast<long double>(length_) * rate / sampleRate_)) return;
  auto effect = std::make_unique<TResample>(*this, sampleRate_, channels_, newSampleRate_, newChannels_);
  if (length_ == 0) return;
  effect_ = std::move(effect);
  progressCaption_ = "Converting Format...";
  kind_ = okProcess;
  RunOperation();
}

void Twavefile::TrimSilence(bool hasSelection, int64_t start, int64_t end) {
  if (busy_ || MaskRefused()) return;
  // A cursor at or after the selection's start is moved to the frame before it, or to 0.
  if (view_ && hasSelection && view_->Cursor() >= start)
    view_->SetCursorPos(std::max<int64_t>(start - 1, 0));
  TTrimSilenceRequest& request = TrimSilenceSettings();
  if (!DialogHost().ShowDialog(request)) return;
  TrimSilenceWith(hasSelection, start, end, request.Threshold(), request.Keep(sampleRate_), request.Mode());
}

void Twavefile::TrimSilenceWith(bool hasSelection, int64_t start, int64_t end, float threshold,
                                int64_t keep, int32_t mode) {
  // Unlike PrepareEffect, this leaves the rate, channel and reverse fields as they are and sets
  // only the range and the trim settings.
  if (busy_ || length_ == 0 || MaskRefused()) return;
  trimThreshold_ = threshold;
  trimKeep_ = std::max<int64_t>(keep, 0);
  // Modes as TrimSilenceRoutine reads them: 1 trims only the start, 2 only the end, 3 both.
  trimMode_ = std::clamp(mode, 1, 3);
  rangeStart_ = 0;
  rangeEnd_ = length_;
  if (hasSelection) {
    rangeStart_ = std::clamp<int64_t>(start, 0, length_);
    rangeEnd_ = std::clamp<int64_t>(end + 1, rangeStart_, length_);
  }
  showSelection_ = hasSelection;
  progressCaption_ = "Trimming the Silence...";
  kind_ = okTrimSilence;
  RunOperation();
}

// ---- Routines (worker thread)

void Twavefile::AnalysisPass() {
  // Reads the range forward in blocks of kBlockFrames into an interleaved buffer of channels_
  // floats per frame.
  std::vector<float> input(static_cast<size_t>(channels_) * kBlockFrames);
  const int64_t total = rangeEnd_ - rangeStart_;
  table_->SetRange(rangeStart_, total);
  table_->Seek(0, 0);
  int64_t done = 0;
  for (;;) {
    const int64_t got = table_->ReadForward(channelMask_, input.data(), kBlockFrames);
    // A read of zero frames is the end of the range.
    if (got == 0 || Terminated()) break;
    done += got;
    // Progress is per mille; 4096 of 8192 frames gives 500, and the max keeps an empty range from
    // dividing by zero.
    ReportProgress(static_cast<int>(done * 1000 / std::max<int64_t>(total, 1)));
    effect_->Analyze(input.data(), static_cast<int32_t>(got));
  }
  // Clears the reverse flag and progress so that a ProcessPass run after this starts forward.
  reverse_ = false;
  ResetProgress();
}

void Twavefile::ProcessPass() {
  ready_ = false;
  // The input is read from the version old_ refers to after PushUndo, and the new table is spliced
  // against it.
  PushUndo();
  TLargeFile& old = *old_;
  std::vector<float> input(static_cast<size_t>(channels_) * kBlockFrames);
  // The output buffer is sized for the larger of the old and new channel counts.
  std::vector<float> output(static_cast<size_t>(std::max(channels_, newChannels_)) * kOutputFramesPerChannel);
  TSampleSource* source = NewFileSource(static_cast<uint32_t>(newChannels_));
  const int64_t n = rangeEnd_ - rangeStart_;
  // Collects the peaks of everything written, so the new source gets its index without being read
  // again.
  auto work = std::make_unique<TFilter>(newChannels_, newChannels_ * n);
  try {
    TSourceWriter writer(source);
    // Writes what an effect call produced; false when it produced nothing.
    auto emit = [&](int32_t frames) {
      if (frames <= 0) return false;
      const int64_t count = static_cast<int64_t>(frames) * newChannels_;
      // A failed write throws; the catch below frees the source, and table_ is untouched because
      // it is replaced only after the loop.
      if (!writer.Write(output.data(), count))
        throw std::runtime_error(TempFolderProblem(writer.LastError()));
      work->Feed(output.data(), count);
      return true;
    };
    old.SetRange(rangeStart_, n);
    // A reversed pass starts at the far end of the range and reads backwards.
    old.Seek(0, reverse_ ? 2 : 0);
    int64_t done = 0;
    for (;;) {
      const int64_t got = reverse_ ? old.ReadBackward(channelMask_, input.data(), kBlockFrames)
                                   : old.ReadForward(channelMask_, input.data(), kBlockFrames);
      if (got == 0 || Terminated()) break;
      done += got;
      ReportProgress(static_cast<int>(done * 1000 / std::max<int64_t>(n, 1)));
      emit(effect_->Process(input.data(), output.data(), static_cast<int32_t>(got)));
      // Drain is called until it yields nothing, since one block may give more output than one
      // call returns.
      while (!Terminated() && emit(effect_->Drain(output.data()))) {
      }
    }
    // A cancelled pass skips Flush, so no tail is written.
    if (!Terminated()) {
      emit(effect_->Flush(output.data()));
      while (!Terminated() && emit(effect_->Drain(output.data()))) {
      }
    }
    if (!writer.Finish()) throw std::runtime_error(TempFolderProblem(writer.LastError()));
    FinishSource(source);
  } catch (...) {
    ReleaseSource(source);
    throw;
  }
  work->AddBlock();
  SetSourcePeaks(source, work->Data());
  auto table = std::make_unique<TLargeFile>(newChannels_, newSampleRate_);
  // With the same channel count only the masked channels' range is replaced; a different count
  // takes the new source as every channel.
  if (newChannels_ == channels_)
    table->BuildReplaceSameChannels(channelMask_, old, rangeStart_, rangeEnd_, source);
  else
    table->AppendSourceAll(source);
  // A source no channel took (nothing masked) is freed here; read what it holds before that.
  const int64_t produced = source->references ? source->length : 0;
  if (source->references == 0) ReleaseSource(source);
  table->UpdateSize();
  table_ = std::move(table);
  TakeFormat();
  RecomputeLevels();
  effect_.reset();
  reverse_ = false;
  ResetProgress();
  ready_ = true;
  Action(true, false);
  // rangeEnd_ now holds the inclusive last frame written: 480 frames from start 100 give 579, and
  // none gives rangeStart_.
  rangeEnd_ = rangeStart_ + std::max<int64_t>(produced - 1, 0);
}

void Twavefile::ProcessRoutine() { ProcessPass(); }

void Twavefile::AnalyseRoutine() { AnalysisPass(); }

// EndAnalysis must come between the passes so that the effect processes with what it measured.
void Twavefile::AnalyseProcessRoutine() {
  AnalysisPass();
  effect_->EndAnalysis();
  ProcessPass();
}

void Twavefile::TrimSilenceRoutine() {
  ready_ = false;
  // The settings are copied into locals before the scans begin.
  const int64_t s = rangeStart_, e = rangeEnd_;
  const float threshold = trimThreshold_;
  const int64_t keep = trimKeep_;
  const int mode = trimMode_;
  std::vector<float> input(static_cast<size_t>(channels_) * kBlockFrames);
  // A frame is silent when no channel exceeds the threshold; a value equal to it counts as silent.
  auto silent = [&](int64_t frame) {
    for (int c = 0; c < channels_; ++c)
      if (std::fabs(input[frame * channels_ + c]) > threshold) return false;
    return true;
  };
  // Counts the run of silent frames from one end of [from, to) towards the other.
  auto countSilence = [&](int64_t from, int64_t to, bool backwards, int64_t total, int64_t& scanned) {
    int64_t count = 0;
    table_->SetRange(from, to - from);
    table_->Seek(0, backwards ? 2 : 0);
    for (;;) {
      const int64_t got = backwards ? table_->ReadBackward(channelMask_, input.data(), kBlockFrames)
                                    : table_->ReadForward(channelMask_, input.data(), kBlockFrames);
      if (got == 0 || Terminated()) break;
      scanned += got;
      ReportProgress(static_cast<int>(scanned * 1000 / std::max<int64_t>(total, 1)));
      int64_t run = 0;
      if (backwards) {
        for (int64_t f = got - 1; f >= 0 && silent(f); --f) ++run;
      } else {
        for (int64_t f = 0; f < got && silent(f); ++f) ++run;
      }
      count += run;
      // A block that holds a sound frame ends the run.
      if (run < got) break;
    }
    return count;
  };
  int64_t z = 0, a = 0, scanned = 0;
  if (mode == 2 || mode == 3) {
    z = countSilence(s, e, true, e - s, scanned);
    // `keep` frames of the silence stay: 1000 silent frames with keep 200 remove 800, 150 remove
    // none.
    z = z > keep ? z - keep : 0;
  }
  // c is the exclusive end of what stays, so the start scan below covers only [s, c) and an
  // all-silent range is not counted twice: 1000 silent frames, keep 0, give z 1000, c equal to s,
  // a 0.
  const int64_t c = e - z;
  if (mode == 1 || mode == 3) {
    scanned = 0;
    a = countSilence(s, c, false, c - s, scanned);
    a = a > keep ? a - keep : 0;
  }
  const int64_t d = s + a;
  reverse_ = false;
  ResetProgress();
  // After a cancel that already found silence, nothing is edited.
  if (cancelled_ && (z > 0 || a > 0)) return;

  PushUndo();
  TLargeFile& old = *old_;
  // A table of the masked channels alone, holding [d, c), which replaces [s, e) in those channels.
  auto kept = std::make_unique<TLargeFile>(MaskCount(channelMask_, channels_), sampleRate_);
  kept->BuildFromRange(channelMask_, old, d, c);
  auto table = NewTable();
  table->BuildReplaceWithTable(channelMask_, old, s, e, *kept);
  kept.reset();
  FinishEdit(std::move(table), true);
  // What remains of the range, as a selection; nothing to select when all of it was silence.
  rangeEnd_ = std::max<int64_t>(e - z - a - 1, s);
  // For example s 0, e 1000, z 300, a 100 leave 600 frames and rangeEnd_ 599.
  if (e - z - a <= s) showSelection_ = false;
}
