// One open audio document: its format, the current piece table, the peak index and levels, the
// undo and redo histories, and every long operation (load, save, edits, effects) run on a worker
// thread while the operation host shows progress.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/cache.h"
#include "engine/largefile.h"
#include "engine/undostack.h"
#include "engine/versionindex.h"
#include "engine/viewhooks.h"
#include "export/maker.h"

class TDocumentJournal;
class TEffect;
class TFFDecoder;

enum TOperationKind : int {
  okAnalyseProcess = 1,
  okLoad = 2,
  okSave = 3,
  okSwap = 4,
  okCut = 5,
  okCopy = 6,
  okPaste = 7,
  okDelete = 8,
  okInsertSilence = 9,
  okTrim = 16,
  okMute = 17,
  okTrimSilence = 18,
  okProcess = 100,
  okAnalyse = 202,
};

enum TPasteVariant : int { pvInsert = 1, pvReplace = 2, pvOverwrite = 3, pvMix = 4 };

// A manual-reset event.
class TManualEvent {
 public:
  explicit TManualEvent(bool signalled) : signalled_(signalled) {}
  void Set();
  void Reset();
  void Wait();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_;
};

// The processing hook of an effect preview on the playback path: (source, destination, frames)
// -> frames produced.
using TPreviewHook = std::function<int32_t(float* src, float* dst, int32_t frames)>;

class Twavefile;
using TOnAction = std::function<void(Twavefile& sender, bool canUndo, bool canRedo)>;
using TOnReady = std::function<void(Twavefile& sender, bool flag)>;
using TOnLoaded = std::function<void(Twavefile& sender, bool success)>;

// The program-wide internal clipboard: one piece table shared by all documents, or none.
std::unique_ptr<TLargeFile>& InternalClipboard();

// The worker thread of one operation.
class CThread {
 public:
  std::atomic<bool> terminated{false};  // the cancel request
  int result = 1;                       // 1 success, 0 cancelled or failed, -1 exception
  std::thread thread;
};

class Twavefile {
 public:
  Twavefile();
  ~Twavefile();
  Twavefile(const Twavefile&) = delete;
  Twavefile& operator=(const Twavefile&) = delete;

  // ---- Setup
  void SetUndoLevels(int n) { undo_.SetLimit(n); }
  void AttachView(TViewHooks* view) { view_ = view; }
  TViewHooks* View() const { return view_; }
  TOnAction OnAction;
  TOnReady OnReady;
  TOnLoaded OnLoaded;

  // ---- Documents
  void NewDocument(const std::string& name, uint32_t sampleRate, int channels);
  void LoadFile(const std::string& name);
  void Save();
  void SaveAs(const std::string& name);
  void SaveSelection(const std::string& name, int64_t firstFrame, int64_t lastFrame);
  // A new document holding all of `from` (duplicate) or frames [start, end) of it (a split part).
  void BuildFrom(const Twavefile& from, const std::string& name);
  void BuildFromPart(const Twavefile& from, const std::string& name, int64_t start, int64_t end);
  // Becomes the given version, modified, without history (a recovered document); `bits` is
  // the bit depth of the file it came from.
  void RestoreVersion(std::unique_ptr<TLargeFile> table, const std::string& name,
                      const TMetadata& tags, int bits);

  // ---- History
  void Undo();
  void Redo();
  bool CanUndo() const { return !undo_.IsEmpty(); }
  bool CanRedo() const { return !redo_.IsEmpty(); }
  int UndoCount() const { return undo_.Count(); }
  int RedoCount() const { return redo_.Count(); }

  // ---- Edits (main thread; positions as the view holds them, ends are the last selected frame)
  void InsertSilence(int64_t cursor);             // asks for the length through the dialog seam
  void InsertSilenceFrames(int64_t at, int64_t frames);
  void DeleteRange(int64_t start, int64_t end);
  void Trim(int64_t start, int64_t end);
  void Mute(bool hasSelection, int64_t start, int64_t end);
  void Cut(int64_t start, int64_t end);
  void Copy(int64_t start, int64_t end);
  void Paste(int64_t start, int64_t end, int variant);
  void SwapChannels(bool hasSelection, int64_t start, int64_t end);
  // Gives the document new tags as one step of the history (the audio stays as it is); they are
  // written by the next save. Nothing happens when they are the tags it has.
  void SetTags(const TMetadata& tags);

  // ---- Effects
  void PrepareEffect(bool hasSelection, int64_t start, int64_t end);
  struct TEffectEntry {
    const char* caption;
    int kind;            // okProcess, okAnalyseProcess or okAnalyse
    bool maskCheck;      // refuse when no channel is selected
    bool needsLevel;     // start only when the overall peak is above 0
    bool endAnalysisFirst = false;
    bool reverse = false;
  };
  // Runs one effect command: checks, PrepareEffect, Configure, then the operation.
  // Returns true when the operation ran to success.
  bool RunEffect(std::unique_ptr<TEffect> effect, const TEffectEntry& entry, bool hasSelection,
                 int64_t start, int64_t end);
  // Format conversion of the whole document (asks for the format through the dialog seam).
  void ConvertFormat();
  void ConvertFormatTo(uint32_t rate, int channels);
  // Trim silence of the selection or the whole document (asks through the dialog seam).
  void TrimSilence(bool hasSelection, int64_t start, int64_t end);
  void TrimSilenceWith(bool hasSelection, int64_t start, int64_t end, float threshold, int64_t keep,
                       int32_t mode);

  // ---- Recording (main thread)
  // While a recording is made, the document shows it in place of [start, end) (start == end: at
  // that position) as it grows, and refuses every other operation. With `addToHistory`, the
  // document as it was goes to the undo history, so the recording becomes one undoable step;
  // without it (a document made for the recording) the recording is simply its audio.
  bool BeginRecording(int64_t start, int64_t end, bool addToHistory);
  // The first `frames` frames of `source` with their index blocks (at least enough to cover them).
  void ShowRecording(TSampleSource* source, int64_t frames, const TFilter& blocks);
  // The finished recording (source->length frames, its whole index); an empty one leaves the
  // document as it was.
  void EndRecording(TSampleSource* source, const TFilter& blocks);
  bool Recording() const { return recording_ != nullptr; }

  // ---- Playback
  void SetPlayRange(int64_t start, int64_t count);
  void RewindPlay(int64_t offset, int origin);
  int64_t Pull(float* destination, int64_t frames);
  TPreviewHook PreviewHook;
  void SetPlaying(bool playing);  // the view, when playback starts and stops
  // Signalled while nothing plays the document; an operation's worker waits for it. The player
  // resets it when it starts and signals it when it stops.
  TManualEvent& NotPlayingEvent() { return notPlaying_; }

  // ---- State
  bool Ready() const { return ready_; }
  bool Busy() const { return busy_; }
  bool Modified() const { return modified_; }
  bool Saved() const { return saved_; }
  bool Cancelled() const { return cancelled_; }
  bool LoadFailed() const { return loadFailed_; }
  // Whether the last operation that ran finished with success (not cancelled, not failed).
  bool LastOperationOk() const { return lastOk_; }
  int Channels() const { return channels_; }
  uint32_t SampleRate() const { return sampleRate_; }
  int64_t Length() const { return length_; }
  int64_t Size() const { return size_; }
  int Bits() const { return bits_; }
  double Duration() const { return duration_; }
  uint16_t ChannelMask() const { return channelMask_; }
  void SetChannelMask(uint16_t mask) { channelMask_ = mask; }
  bool TwoChannelsSelected() const { return MaskCount(channelMask_, channels_) == 2; }
  float ChannelPeak(int channel) const { return channelPeaks_[channel]; }
  float OverallPeak() const { return overallPeak_; }
  double OverallLevel() const { return overallLevel_; }
  const std::string& FileName() const { return fileName_; }
  const TMetadata& Metadata() const { return metadata_; }
  TMetadata& Metadata() { return metadata_; }
  TLargeFile* Table() const { return table_.get(); }
  // The current version's peak index, read through its segments.
  TVersionIndex Index() const { return TVersionIndex(table_.get()); }
  const TSettingsSlot& WriterSettings() const { return writerSettings_; }
  // The range of the last operation: what the view is given afterwards.
  int64_t RangeStart() const { return rangeStart_; }
  int64_t RangeEnd() const { return rangeEnd_; }
  bool ShowSelection() const { return showSelection_; }

 private:
  friend class TEffect;
  using TRoutine = void (Twavefile::*)();

  // Documents from documents
  void TakeRange(const Twavefile& from, const std::string& name, int64_t start, int64_t end);
  void Built();

  // Operations
  void RunOperation();
  void OperationDone();
  TRoutine RoutineFor(int kind) const;
  bool Terminated();  // the cancel protocol, once per block
  void ReportProgress(int permille);
  void ResetProgress();
  bool StartSave();
  bool MaskRefused();
  bool WarningBox(const std::string& text);
  // Refuses (with a warning) an operation whose result would be longer than a document holds.
  bool LengthRefused(long double newLength);

  // Worker routines
  void LoadRoutine();
  bool LoadInPlace(const TFFDecoder& decoder);
  void SaveRoutine();
  void InsertSilenceRoutine();
  void DeleteRoutine();
  void TrimRoutine();
  void MuteRoutine();
  void CopyRoutine();
  void CutRoutine();
  void PasteRoutine();
  void SwapRoutine();
  void AnalyseProcessRoutine();
  void ProcessRoutine();
  void AnalyseRoutine();
  void TrimSilenceRoutine();
  void ProcessPass();
  void AnalysisPass();
  std::unique_ptr<TLargeFile> ConvertClip(const TLargeFile& clip, int n);
  void MixInto(float* output, int64_t frames, TLargeFile& mixing, int64_t& mixPosition);

  // History and shared edit steps
  void PushUndo();
  void Rollback();
  void StoreView(const TViewState& state);
  void RestoreView();
  void HistoryStep(TUndoStack& from, TUndoStack& to);
  void Action(bool canUndo, bool canRedo);
  // Writes the crash-recovery journal of the current version (engine/recovery.h).
  void Journal();
  std::unique_ptr<TLargeFile> NewTable() const;
  void TakeFormat();
  void RecomputeLevels();
  void FinishEdit(std::unique_ptr<TLargeFile> table, bool recompute);

  // Format and audio
  std::unique_ptr<TLargeFile> table_;
  TLargeFile* old_ = nullptr;  // the version an edit builds from (top of the undo stack)
  TUndoStack undo_;
  TUndoStack redo_;
  int channels_ = 1;
  uint32_t sampleRate_ = 44100;
  int64_t length_ = 0;
  int64_t size_ = 0;
  int bits_ = 32;
  double duration_ = 0;
  float channelPeaks_[2] = {0, 0};
  float overallPeak_ = 0;
  double overallLevel_ = -90.0;
  std::string fileName_;
  TMetadata metadata_;

  // Operation parameters
  int kind_ = 0;
  int64_t rangeStart_ = 0;
  int64_t rangeEnd_ = 0;
  int64_t insertLength_ = 0;
  int pasteVariant_ = pvInsert;
  bool showSelection_ = false;
  bool reverse_ = false;
  std::string targetFileName_;
  std::string saveTempName_;  // where the running save writes until it is complete
  uint32_t newSampleRate_ = 44100;
  int newChannels_ = 1;
  std::string progressCaption_;
  float trimThreshold_ = 0;
  int64_t trimKeep_ = 0;
  int32_t trimMode_ = 3;
  TSettingsSlot writerSettings_;
  std::unique_ptr<TAudioWriter> writer_;
  std::unique_ptr<TEffect> effect_;
  std::unique_ptr<CThread> thread_;
  bool pushed_ = false;  // the running operation has put a version on the undo stack
  uint16_t channelMask_ = 0xFFFF;
  TViewHooks* view_ = nullptr;
  // The view as the operation found it: the worker stores it with the version it pushes to the
  // history instead of reading the view while the main thread may be changing it.
  TViewState viewAtStart_{};
  bool playing_ = false;
  struct TRecordingEdit {
    int64_t start = 0;
    int64_t end = 0;
    bool inHistory = false;
    std::unique_ptr<TLargeFile> base;  // the version under the recording when it is not in the history
  };
  std::unique_ptr<TRecordingEdit> recording_;
  void ShowOverBase(TSampleSource* source, int64_t frames, const TFilter* blocks);

  // Flags
  bool modified_ = false;
  std::atomic<bool> cancelled_{false};
  bool saved_ = true;
  bool busy_ = false;
  std::atomic<bool> ready_{false};
  bool loadFailed_ = false;
  int lastProgress_ = 0;
  bool lastOk_ = false;
  TManualEvent notPlaying_{true};
  std::string loadFileName_;
  std::string loadWarning_;  // what the last load could not read, shown once it is open

  // Playback
  std::vector<float> staging_;  // processed playback frames not yet handed out
  size_t stagingPos_ = 0;
  int32_t staged_ = 0;
  std::vector<float> rawPlayback_;

  std::unique_ptr<TDocumentJournal> journal_;
};
