// The level-effect commands through the document: what each writes, when each refuses, how a
// cancelled run is rolled back.
#include <cmath>
#include <cstring>

#include "effects/effectcommands.h"
#include "fixture.h"

namespace {

using Command = bool (*)(Twavefile&, bool, int64_t, int64_t);

// ---- Every command: caption, one history entry, undo gives the input back.

struct CommandCase {
  const char* name;
  Command command;
  const char* caption;
  // The key=value answers given to the settings dialog. Left empty, the dialog keeps the defaults
  // that EffectTest::SetUp restores, so Normalize runs at its default target.
  TParams params = {};
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const CommandCase& k, std::ostream* os) { *os << k.name; }

class Commands : public EffectTest, public ::testing::WithParamInterface<CommandCase> {};

// Loads 9000 stereo frames, a sawtooth peaking at 0.5 on channel 0 and one peaking at 0.25 on
// channel 1. Each command then runs over frames 100 to 8999, which reaches the document's last
// frame. The test checks the caption, the single history entry, the changed samples, the selection
// handed back to the view and an exact undo.
TEST_P(Commands, RunAsOneUndoableOperation) {
  TestDocument t;
  Load(t, 2, 9000, Pair(Saw(0.5f), Saw(0.25f)));
  const auto before = t.Samples();
  ApplyWith(t, GetParam().params);
  // The second argument asks for the given range, first and last frame included; false means the
  // whole document, as the other tests pass it.
  ASSERT_TRUE(GetParam().command(t.doc, true, 100, 8999));
  EXPECT_EQ(t.host.LastCaption(), GetParam().caption);
  EXPECT_EQ(t.doc.UndoCount(), 1);
  // Every command here alters the range: the 0.5 peak is normalized to 95%, amplified to 50%,
  // negated, or run backwards.
  EXPECT_NE(t.Samples(), before);
  // The view gets the processed range back as its selection.
  EXPECT_EQ(t.view.State().selStart, 100);
  EXPECT_EQ(t.view.State().selEnd, 8999);
  EXPECT_TRUE(t.view.State().hasSelection);
  // Undo must bring back every sample exactly, not just close values.
  t.doc.Undo();
  EXPECT_EQ(t.Samples(), before);
}

INSTANTIATE_TEST_SUITE_P(
    All, Commands,
    ::testing::Values(CommandCase{"Normalize", NormalizeCommand, "Normalizing Audio File..."},
                      CommandCase{
                          "Amplify", AmplifyCommand, "Changing Volume...", {{"percent", "50"}}},
                      CommandCase{"Invert", InvertCommand, "Inverting Audio File..."},
                      CommandCase{"Reverse", ReverseCommand, "Reversing Audio File..."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Refusals: nothing runs, no history entry, at most the channel-mask warning.

enum class Content { Silent, Empty, Audio };

// One way a command must refuse to start: the content, the channel mask, what the dialog answers,
// and the single message box expected, if any.
struct RefusalCase {
  const char* name;
  Command command;
  Content content;
  uint16_t mask;
  bool dialogAnswer;
  const char* message;  // the one message box expected, or nullptr
};

void PrintTo(const RefusalCase& k, std::ostream* os) { *os << k.name; }

class Refusals : public EffectTest, public ::testing::WithParamInterface<RefusalCase> {};

// Whatever the reason for a refusal, the command returns false, leaves no history entry, keeps
// every sample and leaves no preview hook behind.
TEST_P(Refusals, LeaveTheDocumentAlone) {
  const RefusalCase& k = GetParam();
  TestDocument t;
  // The Empty case starts from NewDocument at 44100 Hz and two channels instead of a loaded file.
  if (k.content == Content::Empty)
    t.doc.NewDocument(Path("new.wav"), 44100, 2);
  else
    Load(t, 2, 5000,
         k.content == Content::Silent ? SampleFn([](int64_t, int) { return 0.0f; }) : Saw(0.5f));
  // Copied before the mask is set, so the comparison below covers every channel.
  const auto before = t.Samples();
  t.doc.SetChannelMask(k.mask);
  // A false answer is the settings dialog being cancelled. A true answer applies it with its
  // current values.
  t.host.onDialog = [&](TDialogRequest&) { return k.dialogAnswer; };

  // Runs on the whole document, since the selection flag is false.
  EXPECT_FALSE(k.command(t.doc, false, 0, 0));
  EXPECT_EQ(t.doc.UndoCount(), 0);
  EXPECT_EQ(t.Samples(), before);
  // The preview hook installed while the dialog is open must be gone again, even when the command
  // refuses.
  EXPECT_FALSE(t.doc.PreviewHook);
  // The whole message list is compared, so a case passes only with exactly the one expected box or
  // none at all.
  if (k.message)
    EXPECT_EQ(t.messages, std::vector<std::string>{k.message});
  else
    EXPECT_TRUE(t.messages.empty());
}

// The text expected whenever the mask is 0, that is, when no channel bit is set.
const char* const kNoChannel = "Warning: Please select at least one channel to process.";

// Silent audio is listed as a refusal for Normalize and Amplify, an empty document for all four
// commands, a cancelled dialog for the two commands that have one, and mask 0 for three commands.
INSTANTIATE_TEST_SUITE_P(
    All, Refusals,
    ::testing::Values(
        RefusalCase{"NormalizeSilent", NormalizeCommand, Content::Silent, 3, true, nullptr},
        RefusalCase{"AmplifySilent", AmplifyCommand, Content::Silent, 3, true, nullptr},
        RefusalCase{"NormalizeEmpty", NormalizeCommand, Content::Empty, 3, true, nullptr},
        RefusalCase{"InvertEmpty", InvertCommand, Content::Empty, 3, true, nullptr},
        RefusalCase{"ReverseEmpty", ReverseCommand, Content::Empty, 3, true, nullptr},
        RefusalCase{"NormalizeDialogCancelled", NormalizeCommand, Content::Audio, 3, false,
                    nullptr},
        RefusalCase{"AmplifyDialogCancelled", AmplifyCommand, Content::Audio, 3, false, nullptr},
        RefusalCase{"NormalizeNoChannel", NormalizeCommand, Content::Audio, 0, true, kNoChannel},
        RefusalCase{"InvertNoChannel", InvertCommand, Content::Audio, 0, true, kNoChannel},
        RefusalCase{"ReverseNoChannel", ReverseCommand, Content::Audio, 0, true, kNoChannel}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Volume change

TEST_F(EffectTest, AmplifyScalesKeepsValuesBeyondFullScaleAndRemembersTheSetting) {
  TestDocument t;
  // Channel 0 peaks at 0.8 and channel 1 at 0.4, so a gain of 150% takes channel 0 past full
  // scale.
  Load(t, 2, 6000, Pair(Saw(0.8f), Saw(0.4f)));
  const auto before = t.Samples();
  t.host.onDialog = [&](TDialogRequest& request) {
    // dynamic_cast on a reference throws std::bad_cast if the command opened some other dialog,
    // which fails the test.
    auto& amplify = dynamic_cast<TAmplifyRequest&>(request);
    // While the dialog is up, playback runs through the effect at the bar's live value.
    EXPECT_TRUE(t.doc.PreviewHook);
    // Moving the bar to 50% changes what the live preview plays.
    amplify.PercentBarChange(50);
    // Two interleaved stereo frames. The third sample is at full scale, to show the preview scales
    // it rather than clipping it.
    float src[4] = {0.5f, -0.25f, 1.0f, 0.0f}, dst[4] = {};
    // The hook returns the number of frames it wrote. Here 0.5 × 50% gives 0.25, and 1.0 × 50%
    // gives 0.5.
    EXPECT_EQ(t.doc.PreviewHook(src, dst, 2), 2);
    EXPECT_FLOAT_EQ(dst[0], 0.25f);
    EXPECT_FLOAT_EQ(dst[2], 0.5f);
    // The applied value, 150, replaces the bar's preview value of 50, so the document is scaled by
    // 1.5.
    request.ApplyParams({{"percent", "150"}});
    return true;
  };
  ASSERT_TRUE(AmplifyCommand(t.doc, false, 0, 0));
  // Once the dialog closes, neither the document nor the settings object keeps a callback into the
  // finished run.
  EXPECT_FALSE(t.doc.PreviewHook);
  EXPECT_FALSE(AmplifySettings().onChange);
  auto after = t.Samples();
  for (size_t i = 0; i < before.size(); ++i)
    ASSERT_EQ(after[i], static_cast<float>(before[i] * 1.5)) << i;
  // The 0.8 peak times 1.5 gives 1.2, above full scale.
  EXPECT_NEAR(t.doc.OverallPeak(), 1.2f, 1e-6f);

  // The next use starts from the value chosen last time.
  t.host.onDialog = [](TDialogRequest& request) {
    // The dialog is answered only if the bar already shows 150. Otherwise the command refuses and
    // the assertion below fails.
    return dynamic_cast<TAmplifyRequest&>(request).percentBar == 150;
  };
  ASSERT_TRUE(AmplifyCommand(t.doc, false, 0, 0));
  const auto twice = t.Samples();
  // The second run scales the already amplified samples again, so the 1.2 peak becomes 1.8.
  for (size_t i = 0; i < before.size(); ++i)
    ASSERT_EQ(twice[i], static_cast<float>(after[i] * 1.5)) << i;
}

// ---- Invert

TEST_F(EffectTest, InvertTwiceIsBitExact) {
  TestDocument t;
  // Noise values lie in [-1.5, 1.5], so inversion is checked beyond full scale as well.
  Load(t, 2, 50000, Noise());
  const auto before = t.Samples();
  ASSERT_TRUE(InvertCommand(t.doc, false, 0, 0));
  const auto once = t.Samples();
  for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(once[i], -before[i]) << i;
  ASSERT_TRUE(InvertCommand(t.doc, false, 0, 0));
  const auto twice = t.Samples();
  ASSERT_EQ(twice.size(), before.size());
  // Compares the raw bytes, so even a sign flip on a zero would show. EXPECT_EQ on floats treats
  // -0 and +0 as equal.
  EXPECT_EQ(std::memcmp(twice.data(), before.data(), before.size() * sizeof(float)), 0);
}

// With only channel 1 selected, channel 0's segment list must come through untouched. Its samples
// must stay equal, and none of its data may be rewritten.
TEST_F(EffectTest, InvertingChannel1LeavesChannel0sSegments) {
  TestDocument t;
  Load(t, 2, 20000, Noise());
  const auto before = t.Samples();
  // A copy taken before the command, because the table's own vector may change.
  const std::vector<TSegment> left = t.doc.Table()->Segments(0);
  // Mask bit 1 only, so channel 1 is processed.
  t.doc.SetChannelMask(2);
  // Frames 3000 to 11999, both ends included.
  ASSERT_TRUE(InvertCommand(t.doc, true, 3000, 11999));
  const std::vector<TSegment>& now = t.doc.Table()->Segments(0);
  ASSERT_EQ(now.size(), left.size());
  for (size_t i = 0; i < left.size(); ++i) {
    EXPECT_EQ(now[i].source, left[i].source);
    EXPECT_EQ(now[i].offset, left[i].offset);
    EXPECT_EQ(now[i].length, left[i].length);
    EXPECT_EQ(now[i].sourceChannel, left[i].sourceChannel);
  }
  const auto after = t.Samples();
  for (int64_t f = 0; f < 20000; ++f) {
    EXPECT_EQ(after[f * 2], before[f * 2]);
    const bool inside = f >= 3000 && f <= 11999;
    // Channel 1 is negated only inside the selection and unchanged elsewhere.
    ASSERT_EQ(after[f * 2 + 1], inside ? -before[f * 2 + 1] : before[f * 2 + 1]) << f;
  }
}

// ---- Reverse

struct ReverseCase {
  const char* name;
  int channels;
  int64_t frames;
  // Bit c selects channel c; 3 means both channels of a stereo document.
  uint16_t mask;
  bool selection;
  int64_t start, end;
};

void PrintTo(const ReverseCase& k, std::ostream* os) { *os << k.name; }

class Reverse : public EffectTest, public ::testing::WithParamInterface<ReverseCase> {};

// Each selected channel's range must come out mirrored. Frames outside the range, and channels
// whose mask bit is clear, stay where they were.
TEST_P(Reverse, GivesTheRangeBackwards) {
  const ReverseCase& k = GetParam();
  TestDocument t;
  // Every sample tells where it came from.
  Load(t, k.channels, k.frames, [](int64_t f, int c) { return static_cast<float>(f) + 0.5f * c; });
  const auto before = t.Samples();
  t.doc.SetChannelMask(k.mask);
  ASSERT_TRUE(ReverseCommand(t.doc, k.selection, k.start, k.end));
  ASSERT_EQ(t.doc.Length(), k.frames);
  // Without a selection, the whole document from frame 0 to the last frame is reversed.
  const int64_t first = k.selection ? k.start : 0, last = k.selection ? k.end : k.frames - 1;
  const auto after = t.Samples();
  for (int64_t f = 0; f < k.frames; ++f) {
    for (int c = 0; c < k.channels; ++c) {
      const bool inside = f >= first && f <= last && (k.mask >> c & 1);
      // A frame inside the range takes the sample from the mirrored position. With the selection
      // 123..9000, frame 123 gets frame 9000's sample and frame 124 gets frame 8999's.
      const int64_t from = inside ? first + last - f : f;
      ASSERT_EQ(after[f * k.channels + c], before[from * k.channels + c])
          << "frame " << f << " channel " << c;
    }
  }
}

// These cases cover the whole document, an odd mono length, an inner selection, one channel only,
// and a one-frame range, which must come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reverse,
    ::testing::Values(ReverseCase{"WholeStereo10000", 2, 10000, 3, false, 0, 0},
                      ReverseCase{"MonoOneFramePastTwoBlocks", 1, 8193, 1, false, 0, 0},
                      ReverseCase{"StereoSelection", 2, 10000, 3, true, 123, 9000},
                      ReverseCase{"OnlyChannel0OfASelection", 2, 12000, 1, true, 1000, 10500},
                      ReverseCase{"SingleFrame", 2, 100, 3, true, 40, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Cancel while running

struct CancelCase {
  const char* name;
  Command command;
  // Pass 2 exists only for effects that first measure the range and then write it.
  int pass;  // cancel in the first or the second pass over the range
};

void PrintTo(const CancelCase& k, std::ostream* os) { *os << k.name; }

class Cancel : public EffectTest, public ::testing::WithParamInterface<CancelCase> {};

// A cancelled run must leave the document as the previous operation left it. The history must
// still hold one entry, and no temporary files may be left.
TEST_P(Cancel, RollsBackToTheVersionBefore) {
  TestDocument t;
  Load(t, 2, 60000, Saw(0.5f));
  // Gives the history one entry, so the test can show that cancelling adds none and also does not
  // remove this one.
  ASSERT_TRUE(InvertCommand(t.doc, false, 0, 0));  // one entry already in the history
  const auto before = t.Samples();
  // Counted before the run, so any temporary file made by the cancelled run must have been deleted
  // afterwards.
  const auto files = EngineTempFiles().size();

  SteppingHost host;
  TScopedHost scope(host);
  bool cancelled = false;
  // The cancel comes from the progress callback. CancelInPass counts a report of 0 permille as the
  // start of the next pass.
  CancelInPass(host, GetParam().pass, cancelled);
  EXPECT_FALSE(GetParam().command(t.doc, false, 0, 0));
  EXPECT_TRUE(cancelled);
  // Cancelling makes the command return false and leaves the document ready for the next
  // operation.
  EXPECT_TRUE(t.doc.Cancelled());
  EXPECT_EQ(t.doc.UndoCount(), 1);
  EXPECT_EQ(t.Samples(), before);
  EXPECT_EQ(EngineTempFiles().size(), files);
  EXPECT_TRUE(t.doc.Ready());
}

// Normalize and Loudness are each cancelled once in the measuring pass and once in the writing
// pass. The other effects are cancelled in pass 1.
INSTANTIATE_TEST_SUITE_P(Cases, Cancel,
                         ::testing::Values(CancelCase{"NormalizeWhileMeasuring", NormalizeCommand,
                                                      1},
                                           CancelCase{"NormalizeWhileWriting", NormalizeCommand, 2},
                                           CancelCase{"Amplify", AmplifyCommand, 1},
                                           CancelCase{"Reverse", ReverseCommand, 1},
                                           CancelCase{"LoudnessWhileMeasuring", LoudnessCommand, 1},
                                           CancelCase{"LoudnessWhileWriting", LoudnessCommand, 2},
                                           CancelCase{"FadeIn", FadeInCommand, 1},
                                           CancelCase{"Compressor", CompressorCommand, 1},
                                           CancelCase{"Declicker", DeclickerCommand, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// A start after the end is treated as an empty range. Reverse and Invert both return false, change
// nothing and record no undo entry.
TEST_F(EffectTest, ABackwardSelectionIsAnEmptyRangeAndRunsNothing) {
  TestDocument t;
  Load(t, 2, 1000, Noise());
  const auto before = t.Samples();
  EXPECT_FALSE(ReverseCommand(t.doc, true, 100, 50));
  EXPECT_FALSE(InvertCommand(t.doc, true, 100, 50));
  EXPECT_EQ(t.doc.Length(), 1000);
  EXPECT_EQ(t.Samples(), before);
  EXPECT_FALSE(t.doc.CanUndo());
}
