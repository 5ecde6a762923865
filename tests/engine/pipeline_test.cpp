// The shapes of an effect run: analysis only, analysis then processing, and what a cancel leaves.
#include <algorithm>
#include <cmath>

#include "engine/effect.h"
#include "engine/document.h"

namespace {

// Records what the pipeline asked of it; can press Cancel during the analysis.
class TRecordingEffect : public TEffect {
 public:
  // Kept outside the effect so the test can still read it after RunEffect has destroyed the
  // effect; the destructor sets destroyed to prove that happened.
  struct Log {
    std::vector<std::string> calls;
    int64_t analysed = 0;
    bool destroyed = false;
  };
  // When cancelWith is given, every analysed block asks that host to cancel, so the run stops
  // during its first analysis pass.
  TRecordingEffect(Twavefile& document, Log& log, TSyncHost* cancelWith = nullptr)
      : TEffect(document), log_(log), cancelWith_(cancelWith) {}
  ~TRecordingEffect() override { log_.destroyed = true; }
  bool Configure(bool hasSelection) override {
    log_.calls.push_back(hasSelection ? "Configure(true)" : "Configure(false)");
    return true;
  }
  // Only the first block logs "Analyze", so the list shows one entry per pass however many blocks
  // arrive, while analysed counts every frame: a selection of 100 to 2099 gives 2000.
  int32_t Analyze(const float* buffer, int32_t frames) override {
    if (log_.analysed == 0) log_.calls.push_back("Analyze");
    log_.analysed += frames;
    if (cancelWith_) OperationHost().Invoke([this] { cancelWith_->Cancel(); });
    return frames;
  }
  void EndAnalysis() override { log_.calls.push_back("EndAnalysis"); }
  // Consecutive blocks collapse into one "Process" entry; back() needs an earlier entry, which
  // Configure always logs first in these runs.
  int32_t Process(float* src, float* dst, int32_t frames) override {
    if (log_.calls.back() != "Process") log_.calls.push_back("Process");
    return PassThrough(src, dst, frames);
  }
  // Returns 0 frames, so the pipeline gets no held-back tail from this effect.
  int32_t Flush(float*) override {
    log_.calls.push_back("Flush");
    return 0;
  }
  void Finish() override { log_.calls.push_back("Finish"); }

 private:
  Log& log_;
  TSyncHost* cancelWith_;
};

// Tone writes 10000 stereo float frames of a 440 Hz sine at 44100, the file most runs load.
class Pipeline : public TempFolderTest {
 protected:
  std::string Tone() {
    const std::string path = Path("tone.wav");
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 10000, Sine(440, 44100));
    return path;
  }
};

// An okAnalyse run over an inclusive selection: it gets Configure, Analyze and Finish but no
// EndAnalysis, and it adds no undo entry or sample change.
TEST_F(Pipeline, AnalysisOnlyCallsFinishAndChangesNothing) {
  TestDocument t;
  t.doc.LoadFile(Tone());
  const auto before = t.Samples();
  TRecordingEffect::Log log;
  const Twavefile::TEffectEntry analyse{"Performing Frequency Analysis...", okAnalyse, true, false};
  EXPECT_TRUE(t.doc.RunEffect(std::make_unique<TRecordingEffect>(t.doc, log), analyse, true, 100, 2099));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"Configure(true)", "Analyze", "Finish"}));
  EXPECT_EQ(log.analysed, 2000);
  EXPECT_TRUE(log.destroyed);
  EXPECT_EQ(t.host.LastCaption(), "Performing Frequency Analysis...");
  EXPECT_FALSE(t.doc.CanUndo());
  EXPECT_TRUE(t.doc.Ready());
  EXPECT_EQ(t.Samples(), before);
}

// The cancel makes RunEffect return false without Finish or a message. The effect is still
// destroyed, and the earlier delete stays the only history entry.
TEST_F(Pipeline, CancelledAnalysisLeavesHistoryAndDocumentAlone) {
  TestDocument t;
  t.doc.LoadFile(Tone());
  t.doc.DeleteRange(0, 9);  // one history entry that must survive
  const auto before = t.Samples();
  TRecordingEffect::Log log;
  const Twavefile::TEffectEntry analyse{"Performing Frequency Analysis...", okAnalyse, true, false};
  EXPECT_FALSE(t.doc.RunEffect(std::make_unique<TRecordingEffect>(t.doc, log, &t.host), analyse, false, 0, 0));
  EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "Finish"), 0);
  EXPECT_TRUE(log.destroyed);
  EXPECT_EQ(t.doc.UndoCount(), 1);
  EXPECT_EQ(t.Samples(), before);
  EXPECT_TRUE(t.messages.empty());
}

// Without a selection the whole document is used: 10000 frames analysed, and the selection ends at
// 9999, the last frame.
TEST_F(Pipeline, AnalyseThenProcessRunsInOrderAndAddsOneEntry) {
  TestDocument t;
  t.doc.LoadFile(Tone());
  TRecordingEffect::Log log;
  const Twavefile::TEffectEntry normalize{"Normalizing Audio File...", okAnalyseProcess, true, true};
  EXPECT_TRUE(t.doc.RunEffect(std::make_unique<TRecordingEffect>(t.doc, log), normalize, false, 0, 0));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"Configure(false)", "Analyze", "EndAnalysis", "Process",
                                                 "Flush"}));
  EXPECT_EQ(log.analysed, 10000);
  EXPECT_EQ(t.doc.UndoCount(), 1);
  EXPECT_EQ(t.view.State().selEnd, 9999);

  // The entries that call EndAnalysis once before starting, without an analysis pass.
  TRecordingEffect::Log limiter;
  const Twavefile::TEffectEntry limit{"Applying Limiter...", okProcess, true, true, true};
  EXPECT_TRUE(t.doc.RunEffect(std::make_unique<TRecordingEffect>(t.doc, limiter), limit, false, 0, 0));
  EXPECT_EQ(limiter.calls, (std::vector<std::string>{"Configure(false)", "EndAnalysis", "Process", "Flush"}));
}

// With the fourth entry field true, a document of only zeros is refused before any undo entry;
// with it false the same effect runs and adds one.
TEST_F(Pipeline, NeedsLevelRefusesASilentDocumentWithoutAnEntry) {
  const std::string path = Path("silence.wav");
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 5000, [](int64_t, int) { return 0.0f; });
  TestDocument t;
  t.doc.LoadFile(path);
  TRecordingEffect::Log log;
  const Twavefile::TEffectEntry entry{"Filtering...", okProcess, true, true};
  EXPECT_FALSE(t.doc.RunEffect(std::make_unique<TRecordingEffect>(t.doc, log), entry, false, 0, 0));
  EXPECT_TRUE(log.destroyed);
  EXPECT_FALSE(t.doc.CanUndo());
  // Without the level requirement (fades, smoothing) it runs.
  const Twavefile::TEffectEntry fade{"Fading In...", okProcess, true, false};
  EXPECT_TRUE(t.doc.RunEffect(std::make_unique<TRecordingEffect>(t.doc, log), fade, false, 0, 0));
  EXPECT_TRUE(t.doc.CanUndo());
}

}  // namespace

namespace {
TEST_F(Pipeline, PullPassesPlaybackThroughThePreviewHookAndDrainsItAtTheEnd) {
  TestDocument t;
  t.doc.LoadFile(Tone());  // 10000 stereo frames
  const auto samples = t.Samples();
  // A processor that holds its last 300 frames back until it is called with 0 frames.
  std::vector<float> held;
  int zeroCalls = 0;
  // Holds back 300 frames on normal calls and releases everything on a 0-frame call. Example: the
  // first 1000-frame call returns 700 and keeps 300, and the final 0-frame call returns those 300,
  // so played matches samples exactly.
  t.doc.PreviewHook = [&](float* src, float* dst, int32_t frames) -> int32_t {
    if (frames == 0) ++zeroCalls;
    held.insert(held.end(), src, src + frames * 2);
    const int32_t out = frames == 0 ? static_cast<int32_t>(held.size() / 2)
                                    : std::max<int32_t>(static_cast<int32_t>(held.size() / 2) - 300, 0);
    std::copy(held.begin(), held.begin() + out * 2, dst);
    held.erase(held.begin(), held.begin() + out * 2);
    return out;
  };
  t.doc.SetPlayRange(0, t.doc.Length());
  t.doc.RewindPlay(0, 0);
  std::vector<float> played, buffer(2 * 1000);
  // Pull returns 0 once the range and the drained hook are exhausted, which ends the loop.
  for (int64_t n; (n = t.doc.Pull(buffer.data(), 1000)) > 0;)
    played.insert(played.end(), buffer.begin(), buffer.begin() + n * 2);
  EXPECT_EQ(played, samples);
  EXPECT_GE(zeroCalls, 1);
  // Cleared because the hook captures locals by reference that go out of scope when the test
  // returns.
  t.doc.PreviewHook = nullptr;
}
}  // namespace
