// What every effect of the Operations menu shares through the document: one undoable operation
// with its caption, only the selected channels and frames change, a silent document refuses the
// effects that need a level, and Bypass rewrites the range unchanged.
#include <cmath>

#include "effects/effectcommands.h"
#include "fixture.h"

namespace {

using Command = bool (*)(Twavefile&, bool, int64_t, int64_t);

// A 440 Hz tone at half scale with a click every 3000 frames: something for every effect to do.
float ToneWithClicks(int64_t f, int c) {
  // Frames 1500, 4500, 7500 and so on return 0.95, a click above the 0.5 peak of the tone. Every
  // other frame is the sine, with its phase shifted by c radians so the two channels differ.
  if (f % 3000 == 1500) return 0.95f;
  return 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * f / 44100.0 + c));
}

// Each row gives the command to run, the caption the host must show last, dialog parameters that
// make it change the signal, and whether a silent input must be refused.
struct EffectCase {
  const char* name;
  Command command;
  const char* caption;
  TParams params;  // chosen so that the effect changes the test signal
  bool needsLevel;
};

// Lets gtest name a failing case by its name field instead of dumping the struct's bytes.
void PrintTo(const EffectCase& k, std::ostream* os) { *os << k.name; }

const EffectCase kEffects[] = {
    {"FadeIn", FadeInCommand, "Fading In...", {{"curve", "3"}}, false},
    {"FadeOut", FadeOutCommand, "Fading Out...", {}, false},
    {"Filter", FilterCommand, "Filtering...", {{"type", "high-pass"}, {"frequency", "2000"}}, true},
    {"Equalizer", EqualizerCommand, "Equalizing...", {{"band14", "6"}}, true},
    {"Gate", NoiseGateCommand, "Applying Noise Gate...", {{"makeup", "6"}}, true},
    {"Limiter", LimiterCommand, "Applying Limiter...", {{"threshold", "-10"}}, true},
    {"Compressor", CompressorCommand, "Applying Compressor...", {{"threshold", "-20"}}, true},
    {"Loudness", LoudnessCommand, "Loudness Normalization...", {{"target", "-30"}}, true},
    {"Declicker", DeclickerCommand, "Performing Click Removal...", {}, true},
    {"Smooth", SmoothCommand, "Smoothing...", {{"length", "8"}}, false},
};

class Effects : public EffectTest, public ::testing::WithParamInterface<EffectCase> {};

// Mask 2 sets only bit 1, so only channel 1 may change. Channel 0 must match sample for sample and
// keep its segment count.
TEST_P(Effects, ChangeOnlyTheSelectedChannelAndRangeAndUndoGivesTheInputBack) {
  const EffectCase& k = GetParam();
  TestDocument t;
  Load(t, 2, 20000, ToneWithClicks);
  const auto before = t.Samples();
  const std::vector<TSegment> left = t.doc.Table()->Segments(0);
  // Samples are interleaved, so frame f of channel c sits at index f * 2 + c.
  t.doc.SetChannelMask(2);
  ApplyWith(t, k.params);
  ASSERT_TRUE(k.command(t.doc, true, 1000, 14999)) << ::testing::PrintToString(t.exceptions);
  EXPECT_EQ(t.host.LastCaption(), k.caption);
  EXPECT_EQ(t.doc.UndoCount(), 1);
  // The preview hook must be cleared once the command has finished.
  EXPECT_FALSE(t.doc.PreviewHook);
  ASSERT_EQ(t.doc.Length(), 20000);
  EXPECT_EQ(t.doc.Table()->Segments(0).size(), left.size());
  const auto after = t.Samples();
  int changed = 0;
  for (int64_t f = 0; f < 20000; ++f) {
    ASSERT_EQ(after[f * 2], before[f * 2]) << "channel 0, frame " << f;
    // The range 1000 to 14999 is inclusive at both ends, so frame 14999 may change and frame 15000
    // may not.
    if (f < 1000 || f > 14999)
      ASSERT_EQ(after[f * 2 + 1], before[f * 2 + 1]) << "channel 1, frame " << f;
    else
      changed += after[f * 2 + 1] != before[f * 2 + 1];
  }
  EXPECT_GT(changed, 0);
  // The view's selection is expected to end up as exactly the processed range.
  EXPECT_EQ(t.view.State().selStart, 1000);
  EXPECT_EQ(t.view.State().selEnd, 14999);
  // A single undo must restore every sample, which also confirms that the effect was recorded as
  // one undoable step.
  t.doc.Undo();
  EXPECT_EQ(t.Samples(), before);
}

TEST_P(Effects, OnASilentDocumentRunOnlyWhenTheyNeedNoLevel) {
  const EffectCase& k = GetParam();
  TestDocument t;
  Load(t, 1, 5000, [](int64_t, int) { return 0.0f; });
  ApplyWith(t, k.params);
  // With a range flag of false and 0, 0, effects that need a level must return false and add no
  // undo step. All others must succeed with exactly one. Neither path may show a message.
  EXPECT_EQ(k.command(t.doc, false, 0, 0), !k.needsLevel);
  EXPECT_EQ(t.doc.UndoCount(), k.needsLevel ? 0 : 1);
  EXPECT_TRUE(t.messages.empty());
}

TEST_P(Effects, WithNoChannelSelectedRefuse) {
  TestDocument t;
  Load(t, 2, 5000, ToneWithClicks);
  // Mask 0 selects no channel, so every effect must refuse with this single warning and leave the
  // undo list empty.
  t.doc.SetChannelMask(0);
  ApplyWith(t, GetParam().params);
  EXPECT_FALSE(GetParam().command(t.doc, false, 0, 0));
  EXPECT_EQ(t.messages,
            std::vector<std::string>{"Warning: Please select at least one channel to process."});
  EXPECT_EQ(t.doc.UndoCount(), 0);
}

TEST_P(Effects, CancelledInTheDialogDoNothing) {
  TestDocument t;
  Load(t, 2, 5000, ToneWithClicks);
  // A dialog handler that returns false acts as Cancel, so no undo step or preview hook may
  // remain.
  t.host.onDialog = [](TDialogRequest&) { return false; };
  EXPECT_FALSE(GetParam().command(t.doc, false, 0, 0));
  EXPECT_EQ(t.doc.UndoCount(), 0);
  EXPECT_FALSE(t.doc.PreviewHook);
}

// The generator uses each case's name as the test's suffix, so a failure names the effect.
INSTANTIATE_TEST_SUITE_P(All, Effects, ::testing::ValuesIn(kEffects),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Bypass

struct BypassCase {
  const char* name;
  Command command;
  TParams params;
};
void PrintTo(const BypassCase& k, std::ostream* os) { *os << k.name; }

class Bypass : public EffectTest, public ::testing::WithParamInterface<BypassCase> {};

TEST_P(Bypass, RewritesTheRangeUnchangedAsAnUndoableOperation) {
  TestDocument t;
  Load(t, 2, 10000, ToneWithClicks);
  const auto before = t.Samples();
  TParams params = GetParam().params;
  // The bypass flag is added on top of parameters that would otherwise change the signal.
  // Identical samples therefore prove the bypass, yet one undo step must still be recorded.
  params["bypass"] = "1";
  ApplyWith(t, params);
  ASSERT_TRUE(GetParam().command(t.doc, false, 0, 0));
  EXPECT_EQ(t.doc.UndoCount(), 1);
  EXPECT_EQ(t.Samples(), before);
}

// The Compressor case turns look-ahead on, so bypassed output must also come back without any
// shift in time.
INSTANTIATE_TEST_SUITE_P(
    All, Bypass,
    ::testing::Values(BypassCase{"Equalizer", EqualizerCommand, {{"band14", "6"}}},
                      BypassCase{"Gate", NoiseGateCommand, {{"makeup", "6"}}},
                      BypassCase{"Limiter", LimiterCommand, {{"threshold", "-10"}}},
                      BypassCase{"Compressor", CompressorCommand,
                                 {{"threshold", "-20"}, {"lookahead", "1"}}},
                      BypassCase{"Declicker", DeclickerCommand, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
