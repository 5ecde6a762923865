// The undo and redo history of a document: limits and what they free, what a history step
// restores, rollback of failed and cancelled operations, the document's events, and requests
// made while an operation runs.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/effect.h"
#include "engine/document.h"

namespace fs = std::filesystem;

namespace {

// A processing effect for the tests: scales by a gain, or fails, or presses Cancel itself.
class TTestEffect : public TEffect {
 public:
  enum class Mode { Scale, ThrowInProcess, ThrowInAnalyze, CancelInProcess };
  TTestEffect(Twavefile& document, Mode mode, float gain = 0.5f, TSyncHost* host = nullptr)
      : TEffect(document), mode_(mode), gain_(gain), host_(host) {}
  bool Configure(bool) override { return true; }
  int32_t Analyze(const float*, int32_t) override {
    if (mode_ == Mode::ThrowInAnalyze) throw std::runtime_error("analysis failed");
    return 0;
  }
  int32_t Process(float* src, float* dst, int32_t frames) override {
    if (mode_ == Mode::ThrowInProcess && ++blocks_ == 2) throw std::runtime_error("effect failed");
    if (mode_ == Mode::CancelInProcess && ++blocks_ == 1)
      OperationHost().Invoke([this] { host_->Cancel(); });  // as if Cancel were pressed now
    for (int32_t i = 0; i < frames * Channels(); ++i) dst[i] = src[i] * gain_;
    return frames;
  }

 private:
  Mode mode_;
  float gain_;
  TSyncHost* host_;
  int blocks_ = 0;
};

const Twavefile::TEffectEntry kProcess{"Testing...", okProcess, true, false};
const Twavefile::TEffectEntry kAnalyseProcess{"Testing...", okAnalyseProcess, true, false};

bool Effect(TestDocument& t, TTestEffect::Mode mode, bool hasSelection = false, int64_t start = 0,
            int64_t end = 0, float gain = 0.5f) {
  return t.doc.RunEffect(std::make_unique<TTestEffect>(t.doc, mode, gain, &t.host), kProcess,
                         hasSelection, start, end);
}

// The sample files the current version reads.
std::set<std::string> SourceFiles(const Twavefile& doc) {
  std::set<std::string> names;
  for (int c = 0; c < doc.Channels(); ++c)
    for (const TSegment& s : doc.Table()->Segments(c))
      if (s.source->kind == skFile) names.insert(s.source->fileName);
  return names;
}

// Every event of the document as text, in order; OnAction also comes from the worker thread.
struct EventLog {
  std::mutex mutex;
  std::vector<std::string> events;
  explicit EventLog(TestDocument& t) {
    t.doc.OnLoaded = [this](Twavefile&, bool ok) { Add(ok ? "loaded" : "load failed"); };
    t.doc.OnReady = [this](Twavefile&, bool) { Add("ready"); };
    t.doc.OnAction = [this](Twavefile&, bool undo, bool redo) {
      Add(std::string("action ") + (undo ? "U" : "-") + (redo ? "R" : "-"));
    };
  }
  void Add(const std::string& e) {
    std::lock_guard lock(mutex);
    events.push_back(e);
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
};

class History : public TempFolderTest {
 protected:
  // A loaded 10000-frame stereo file, channel 0 at 0.5 and channel 1 at 0.25.
  void Load(TestDocument& t, int64_t frames = 10000) {
    const std::string path = Path("in.wav");
    const SampleFn sine = Sine(441, 44100, 1.0f);
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, frames,
                   [&](int64_t f, int c) { return (c == 0 ? 0.5f : 0.25f) * sine(f, c); });
    t.doc.LoadFile(path);
    ASSERT_TRUE(t.doc.Ready());
  }
};

// With three undo levels, five edits keep three; the sample file only the dropped versions used
// is deleted, the ones still shared stay.
TEST_F(History, UndoLevelsDropTheOldestVersionsAndTheirFiles) {
  TestDocument t;
  Load(t);
  t.doc.SetUndoLevels(3);
  ASSERT_TRUE(SourceFiles(t.doc).empty()) << "the loaded WAV is read where it lies";
  const std::vector<float> original = t.Samples();
  std::vector<std::string> made;  // the file each edit wrote, in order
  for (int edit = 1; edit <= 5; ++edit) {
    const auto before = SourceFiles(t.doc);
    ASSERT_TRUE(Effect(t, TTestEffect::Mode::Scale, true, 0, 999));
    for (const std::string& name : SourceFiles(t.doc))
      if (!before.count(name)) made.push_back(name);
    ASSERT_EQ(made.size(), static_cast<size_t>(edit));
  }
  EXPECT_EQ(t.doc.UndoCount(), 3);
  EXPECT_FALSE(fs::exists(made[0])) << "only the dropped version used the first edit's file";
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(fs::exists(made[i])) << "edit " << i + 1;
  // Only the four edits' sources the four versions use: versions keep no files of their own,
  // and the loaded WAV is read where it lies.
  EXPECT_EQ(EngineTempFiles().size(), 4u);

  for (int i = 0; i < 3; ++i) t.doc.Undo();
  EXPECT_FALSE(t.doc.CanUndo());
  t.doc.Undo();  // nothing left: ignored
  EXPECT_EQ(t.doc.RedoCount(), 3);
  const std::vector<float> samples = t.Samples();  // the state after edit 2: gain 0.25
  for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(samples[i], original[i] * 0.5f * 0.5f) << i;
  for (size_t i = 2000; i < samples.size(); ++i) ASSERT_EQ(samples[i], original[i]) << i;
}

// Seven edits undone: only five come back (the redo history keeps five), and redoing them all
// gives the state after the fifth edit. A new edit after an undo empties the redo history.
TEST_F(History, RedoKeepsFiveAndANewEditEmptiesIt) {
  TestDocument t;
  EventLog log(t);
  Load(t, 1000);
  t.doc.SetUndoLevels(100);
  for (int edit = 1; edit <= 7; ++edit) t.doc.InsertSilenceFrames(0, 100);
  ASSERT_EQ(t.doc.Length(), 1700);
  ASSERT_EQ(t.doc.UndoCount(), 7);
  for (int i = 0; i < 7; ++i) t.doc.Undo();
  EXPECT_EQ(t.doc.Length(), 1000);
  EXPECT_EQ(t.doc.RedoCount(), 5);
  for (int i = 0; i < 5; ++i) t.doc.Redo();
  EXPECT_EQ(t.doc.Length(), 1500);
  EXPECT_FALSE(t.doc.CanRedo());
  t.doc.Redo();  // ignored
  EXPECT_EQ(t.doc.Length(), 1500);
  EXPECT_EQ(t.doc.UndoCount(), 5);

  t.doc.Undo();
  ASSERT_TRUE(t.doc.CanRedo());
  log.Take();
  t.doc.DeleteRange(0, 9);
  EXPECT_FALSE(t.doc.CanRedo());
  EXPECT_EQ(t.doc.Length(), 1390);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"action U-", "action U-", "ready"}));
}

// A history step brings back the levels, the selection, the visible range and the zoom that
// were shown with that version.
TEST_F(History, UndoAndRedoRestoreLevelsAndView) {
  TestDocument t;
  Load(t);
  t.view.SetVisible(100, 5099, 5000);
  t.view.SetSelection(200, 299, true);
  t.view.VZoom(2.0f);
  const double level = t.doc.OverallLevel();
  ASSERT_FLOAT_EQ(t.doc.ChannelPeak(0), 0.5f);

  ASSERT_TRUE(Effect(t, TTestEffect::Mode::Scale));  // whole document, gain 0.5
  EXPECT_FLOAT_EQ(t.doc.ChannelPeak(0), 0.25f);
  EXPECT_FLOAT_EQ(t.doc.ChannelPeak(1), 0.125f);
  t.view.SetVisible(0, 9999, 10000);
  t.view.SetSelection(1, 2, true);
  t.view.VZoom(1.0f);

  t.doc.Undo();
  EXPECT_FLOAT_EQ(t.doc.ChannelPeak(0), 0.5f);
  EXPECT_FLOAT_EQ(t.doc.ChannelPeak(1), 0.25f);
  EXPECT_FLOAT_EQ(t.doc.OverallPeak(), 0.5f);
  EXPECT_DOUBLE_EQ(t.doc.OverallLevel(), level);
  TViewState s = t.view.State();
  EXPECT_EQ(s.firstVisible, 100);
  EXPECT_EQ(s.lastVisible, 5099);
  EXPECT_EQ(s.visibleCount, 5000);
  EXPECT_EQ(s.selStart, 200);
  EXPECT_EQ(s.selEnd, 299);
  EXPECT_TRUE(s.hasSelection);
  EXPECT_EQ(s.verticalZoom, 2.0f);

  t.doc.Redo();
  EXPECT_FLOAT_EQ(t.doc.OverallPeak(), 0.25f);
  s = t.view.State();
  EXPECT_EQ(s.firstVisible, 0);
  EXPECT_EQ(s.visibleCount, 10000);
  EXPECT_EQ(s.selStart, 1);
  EXPECT_EQ(s.selEnd, 2);
  EXPECT_EQ(s.verticalZoom, 1.0f);
}

// New tags are one step of the history: the audio stays shared, undo brings the old tags back
// and redo the new ones, an edit after them keeps them, and a save writes them.
TEST_F(History, TagsAreAStepOfTheHistory) {
  TestDocument t;
  Load(t);
  EventLog log(t);
  const TMetadata before = t.doc.Metadata();
  const std::set<std::string> files = SourceFiles(t.doc);
  TMetadata tags;
  tags.title = "Night Walk";
  tags.artist = "Ana \xC3\x81lvarez";
  tags.track = "3";
  t.doc.SetTags(tags);
  EXPECT_EQ(t.doc.Metadata(), tags);
  EXPECT_TRUE(t.doc.Modified());
  EXPECT_EQ(t.doc.UndoCount(), 1);
  EXPECT_EQ(SourceFiles(t.doc), files) << "no audio copied";
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"action U-", "action U-", "ready"}));
  t.doc.SetTags(tags);
  EXPECT_EQ(t.doc.UndoCount(), 1) << "the same tags again are no step";

  t.doc.Undo();
  EXPECT_EQ(t.doc.Metadata(), before);
  t.doc.Redo();
  EXPECT_EQ(t.doc.Metadata(), tags);
  ASSERT_TRUE(Effect(t, TTestEffect::Mode::Scale));
  EXPECT_EQ(t.doc.Metadata(), tags);
  t.doc.Undo();
  EXPECT_EQ(t.doc.Metadata(), tags);
  t.doc.Undo();
  EXPECT_EQ(t.doc.Metadata(), before);
  t.doc.Redo();

  const std::string path = Path("tagged.flac");
  t.doc.SaveAs(path);
  ASSERT_TRUE(t.doc.Saved());
  TestDocument again;
  again.doc.LoadFile(path);
  ASSERT_TRUE(again.doc.Ready());
  EXPECT_EQ(again.doc.Metadata().title, "Night Walk");
  EXPECT_EQ(again.doc.Metadata().artist, tags.artist);
  EXPECT_EQ(again.doc.Metadata().track, "3");
}

// A version of another format comes back whole: rate, channels, samples, index and levels.
TEST_F(History, UndoAndRedoOfAFormatConversion) {
  TestDocument t;
  Load(t);
  const std::vector<float> original = t.Samples();
  t.doc.ConvertFormatTo(22050, 1);
  ASSERT_EQ(t.doc.Channels(), 1);
  const int64_t converted = t.doc.Length();
  EXPECT_NEAR(converted, 5000, 2);
  t.doc.Undo();
  EXPECT_EQ(t.doc.Channels(), 2);
  EXPECT_EQ(t.doc.SampleRate(), 44100u);
  EXPECT_EQ(t.doc.Size(), 10000 * 2 * 4);
  EXPECT_EQ(t.doc.Index().Channels(), 2);
  EXPECT_EQ(t.doc.Index().BlockCount(), 10);
  EXPECT_FLOAT_EQ(t.doc.ChannelPeak(1), 0.25f);
  EXPECT_EQ(t.Samples(), original);
  t.doc.Redo();
  EXPECT_EQ(t.doc.Channels(), 1);
  EXPECT_EQ(t.doc.SampleRate(), 22050u);
  EXPECT_EQ(t.doc.Length(), converted);
  EXPECT_EQ(t.doc.Index().Channels(), 1);
}

// An edit hands the view its result as a selection ending on the result's last frame.
TEST_F(History, EditSelectsItsResult) {
  TestDocument t;
  Load(t, 1000);
  t.doc.InsertSilenceFrames(10, 100);
  TViewState s = t.view.State();
  EXPECT_TRUE(s.hasSelection);
  EXPECT_EQ(s.selStart, 10);
  EXPECT_EQ(s.selEnd, 109);
  ASSERT_TRUE(Effect(t, TTestEffect::Mode::Scale, true, 300, 399));
  s = t.view.State();
  EXPECT_EQ(s.selStart, 300);
  EXPECT_EQ(s.selEnd, 399);
}

// An effect that fails or is cancelled midway is taken back entirely: audio, levels, the undo
// history as before, nothing left of the file it was writing. Its first step emptied redo.
TEST_F(History, FailedAndCancelledEffectsRollBack) {
  for (const auto mode : {TTestEffect::Mode::ThrowInProcess, TTestEffect::Mode::CancelInProcess}) {
    const bool fails = mode == TTestEffect::Mode::ThrowInProcess;
    SCOPED_TRACE(fails ? "failed" : "cancelled");
    TestDocument t;
    EventLog log(t);
    Load(t, 44100);
    t.doc.InsertSilenceFrames(0, 10);
    t.doc.InsertSilenceFrames(0, 20);
    t.doc.Undo();
    ASSERT_EQ(t.doc.RedoCount(), 1);
    const std::vector<float> before = t.Samples();
    const auto files = EngineTempFiles();
    const float peak = t.doc.OverallPeak();
    log.Take();

    EXPECT_FALSE(Effect(t, mode));
    EXPECT_EQ(t.doc.Cancelled(), !fails);
    EXPECT_EQ(t.exceptions,
              fails ? std::vector<std::string>{"effect failed"} : std::vector<std::string>{});
    EXPECT_TRUE(t.messages.empty());
    EXPECT_TRUE(t.doc.Ready());
    EXPECT_EQ(t.doc.UndoCount(), 1);
    EXPECT_EQ(t.doc.RedoCount(), 0);
    EXPECT_EQ(t.doc.Length(), 44110);
    EXPECT_EQ(t.Samples(), before);
    EXPECT_EQ(t.doc.OverallPeak(), peak);
    // Nothing new is left (the effect's sample file is gone).
    const auto after = EngineTempFiles();
    EXPECT_EQ(after.size(), files.size());
    for (const std::string& name : after)
      EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
    // The push, the end of the pass when it got there, then the rollback and the completion.
    std::vector<std::string> events{"action U-", "action U-", "ready", "action U-", "ready"};
    if (fails) events.erase(events.begin());
    EXPECT_EQ(log.Take(), events);
    t.doc.Undo();  // the history still works from the restored version
    EXPECT_EQ(t.doc.Length(), 44100);
  }
}

// An operation that fails before it has put anything in the history takes nothing back: the
// previous edit stays.
TEST_F(History, FailureBeforeThePushKeepsThePreviousEdit) {
  TestDocument t;
  Load(t);
  t.doc.InsertSilenceFrames(0, 100);
  const std::vector<float> before = t.Samples();
  EXPECT_FALSE(
      t.doc.RunEffect(std::make_unique<TTestEffect>(t.doc, TTestEffect::Mode::ThrowInAnalyze),
                      kAnalyseProcess, false, 0, 0));
  EXPECT_EQ(t.exceptions, std::vector<std::string>{"analysis failed"});
  EXPECT_TRUE(t.doc.Ready());
  EXPECT_EQ(t.doc.Length(), 10100);
  EXPECT_EQ(t.doc.UndoCount(), 1);
  EXPECT_EQ(t.Samples(), before);
}

// The events each kind of operation raises, in order.
TEST_F(History, EventsOfEachOperation) {
  TestDocument t;
  EventLog log(t);
  Load(t);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"loaded", "ready"}));
  t.doc.InsertSilenceFrames(0, 10);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"action U-", "action U-", "ready"}));
  t.doc.Undo();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"ready", "action -R"}));
  t.doc.Redo();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"ready", "action U-"}));
  t.doc.Copy(0, 99);
  EXPECT_EQ(log.Take(), std::vector<std::string>{"ready"});
  t.doc.SaveAs(Path("out.wav"));
  ASSERT_TRUE(t.doc.Saved());
  EXPECT_EQ(log.Take(), std::vector<std::string>{"ready"});
  InternalClipboard().reset();

  TestDocument fresh;
  EventLog freshLog(fresh);
  fresh.doc.NewDocument("new", 48000, 1);
  EXPECT_EQ(freshLog.Take(), (std::vector<std::string>{"loaded", "ready"}));
}

// Playback through a mask of no channels finds no data at all; one channel plays alone.
TEST_F(History, PullFollowsTheChannelMask) {
  TestDocument t;
  Load(t);
  std::vector<float> buffer(2 * 1000, 1.0f);
  t.doc.SetChannelMask(0);
  t.doc.SetPlayRange(0, t.doc.Length());
  t.doc.RewindPlay(0, 0);
  EXPECT_EQ(t.doc.Pull(buffer.data(), 1000), 0);

  t.doc.SetChannelMask(0x1);
  t.doc.RewindPlay(0, 0);
  ASSERT_EQ(t.doc.Pull(buffer.data(), 1000), 1000);
  const std::vector<float> all = t.Samples();
  for (size_t f = 0; f < 1000; ++f) {
    ASSERT_EQ(buffer[2 * f], all[2 * f]) << f;
    ASSERT_EQ(buffer[2 * f + 1], 0.0f) << f;
  }
  t.doc.RewindPlay(9500, 0);
  EXPECT_EQ(t.doc.Pull(buffer.data(), 1000), 500) << "the end of the range ends the data";
}

// Requests made while an operation runs (from the progress loop, as a click would) are ignored.
TEST_F(History, RequestsWhileBusyAreIgnored) {
  const std::string other = Path("other.wav");
  WriteSoundFile(other, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 500, Sine(440, 44100));
  TestDocument t;
  bool asked = false;
  t.host.onProgress = [&](int permille) {
    if (permille == 0 || asked) return;
    asked = true;
    EXPECT_TRUE(t.doc.Busy());
    t.doc.InsertSilenceFrames(0, 100);
    t.doc.LoadFile(other);
    t.doc.Undo();
    t.doc.SaveAs(Path("while-busy.wav"));
    t.doc.DeleteRange(0, 10);
  };
  Load(t, 200000);
  EXPECT_TRUE(asked);
  EXPECT_EQ(t.doc.Length(), 200000);
  EXPECT_EQ(t.doc.Channels(), 2);
  EXPECT_EQ(t.doc.FileName(), Path("in.wav"));
  EXPECT_EQ(t.doc.UndoCount(), 0);
  EXPECT_FALSE(fs::exists(Path("while-busy.wav")));

  asked = false;  // the same during a save
  t.doc.SaveAs(Path("out.wav"));
  EXPECT_TRUE(asked);
  EXPECT_TRUE(t.doc.Saved());
  EXPECT_EQ(t.doc.Length(), 200000);
  EXPECT_EQ(t.doc.UndoCount(), 0);
  EXPECT_FALSE(fs::exists(Path("while-busy.wav")));
}

}  // namespace
