// The edit commands on real documents, with the cases that catch faults.
#include <cmath>
#include <filesystem>
#include <functional>

#include "engine/document.h"
#include "engine/editdialogs.h"

namespace {

// Fixture that writes float WAV ramps in which every sample identifies its frame and channel, and
// empties the shared clipboard after each test.
class EditsTest : public TempFolderTest {
 protected:
  void TearDown() override {
    InternalClipboard().reset();
    TempFolderTest::TearDown();
  }
  // A float WAV whose sample (f, c) is (f + 1) / 100000 × (c ? -1 : 1), so every frame is known.
  std::string Ramp(int channels, int frames, int rate = 44100, const std::string& name = "ramp.wav") {
    const std::string path = Path(name);
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, channels, frames,
                   [](int64_t f, int c) { return Value(f, c); });
    return path;
  }
  // Never zero: frame 0 of channel 0 gives 0.00001 and frame 99 of channel 1 gives -0.001, so a
  // read of 0.0f can only be inserted or muted silence.
  static float Value(int64_t f, int c) { return static_cast<float>(f + 1) / 100000.0f * (c ? -1.0f : 1.0f); }
};

// Interleaved layout: frame f of channel c sits at f × channels + c.
float At(const std::vector<float>& s, int channels, int64_t f, int c) { return s[f * channels + c]; }

// Each case edits frames 100..199 of a 1000-frame stereo ramp. Deleting from both channels leaves
// 900 frames, while deleting from one keeps 1000 by padding that channel. Trimming both leaves the
// 100 selected frames; trimming one keeps the length and silences the rest of that channel. A
// delete ends with no selection and the cursor at 99, while a trim keeps its selection.
TEST_F(EditsTest, DeleteAndTrimWithOneOrBothChannels) {
  struct Case {
    bool trim;
    uint16_t mask;
    int64_t length;
    int64_t selEnd;  // the selection shown afterwards
    bool selected;
  };
  for (const Case& c : {Case{false, 0x3, 900, 99, false}, Case{false, 0x2, 1000, 99, false},
                        Case{true, 0x3, 100, 99, true}, Case{true, 0x1, 1000, 199, true}}) {
    TestDocument t;
    t.doc.LoadFile(Ramp(2, 1000));
    t.doc.SetChannelMask(c.mask);
    if (c.trim) t.doc.Trim(100, 199);
    else t.doc.DeleteRange(100, 199);
    ASSERT_EQ(t.doc.Length(), c.length) << c.trim << c.mask;
    const auto s = t.Samples();
    EXPECT_EQ(t.view.State().selEnd, c.selEnd);
    EXPECT_EQ(t.view.State().hasSelection, c.selected);
    if (!c.trim && c.mask == 0x2) {
      // The right channel moved up by 100 frames while the left stayed in place.
      EXPECT_EQ(At(s, 2, 100, 1), Value(200, 1));
      EXPECT_EQ(At(s, 2, 100, 0), Value(100, 0));
      EXPECT_EQ(At(s, 2, 950, 1), 0.0f);  // the channel ends in 100 frames of silence
      EXPECT_EQ(At(s, 2, 950, 0), Value(950, 0));
    }
    if (c.trim && c.mask == 0x3) {
      EXPECT_EQ(At(s, 2, 0, 0), Value(100, 0));
    }
    if (c.trim && c.mask == 0x1) {
      // The left channel is zero outside 100..199, and the right channel is untouched.
      EXPECT_EQ(At(s, 2, 99, 0), 0.0f);
      EXPECT_EQ(At(s, 2, 100, 0), Value(100, 0));
      EXPECT_EQ(At(s, 2, 200, 0), 0.0f);
      EXPECT_EQ(At(s, 2, 50, 1), Value(50, 1));
    }
    t.doc.Undo();
    EXPECT_EQ(t.doc.Length(), 1000);
  }
}

// A right-channel-only copy of frames 10..19 makes a one-channel clip. It is then pasted into
// documents that match or differ from its channel count and rate.
TEST_F(EditsTest, PasteIsDirectOnlyWhenTheFormatsMatch) {
  TestDocument stereo;
  stereo.doc.LoadFile(Ramp(2, 1000));
  stereo.doc.SetChannelMask(0x2);
  stereo.doc.Copy(10, 19);
  ASSERT_TRUE(InternalClipboard());
  EXPECT_EQ(InternalClipboard()->Channels(), 1);

  // Into a mono document at the same rate: the pasted segment is the clipboard's own source.
  TestDocument mono;
  mono.doc.LoadFile(Ramp(1, 100, 44100, "mono.wav"));
  mono.doc.Paste(5, 5, pvInsert);
  ASSERT_EQ(mono.doc.Length(), 110);
  // Mono into mono at the same rate: the document's second segment points at the clip's own
  // source, with no converted copy.
  EXPECT_EQ(mono.doc.Table()->Segments(0)[1].source, InternalClipboard()->Segments(0)[0].source);
  auto s = mono.Samples();
  EXPECT_EQ(s[5], Value(10, 1));
  EXPECT_EQ(s[14], Value(19, 1));
  EXPECT_EQ(s[15], Value(5, 0));
  EXPECT_EQ(mono.view.State().selStart, 5);
  EXPECT_EQ(mono.view.State().selEnd, 14);

  // Into both channels of a stereo document: converted to two channels first.
  TestDocument both;
  both.doc.LoadFile(Ramp(2, 100, 44100, "both.wav"));
  both.doc.Paste(0, 0, pvInsert);
  ASSERT_EQ(both.doc.Length(), 110);
  // A different source means the clip was converted; both channels then carry the right channel's
  // values.
  EXPECT_NE(both.doc.Table()->Segments(0)[0].source, InternalClipboard()->Segments(0)[0].source);
  s = both.Samples();
  for (int f = 0; f < 10; ++f) {
    EXPECT_EQ(At(s, 2, f, 0), Value(10 + f, 1));
    EXPECT_EQ(At(s, 2, f, 1), Value(10 + f, 1));
  }

  // A clip of another rate is resampled: 1000 frames at 44100 Hz become 500 at 22050 Hz.
  stereo.doc.SetChannelMask(0x3);
  stereo.doc.Copy(0, 999);
  TestDocument slow;
  slow.doc.LoadFile(Ramp(2, 100, 22050, "slow.wav"));
  slow.doc.Paste(100, 100, pvInsert);
  EXPECT_EQ(slow.doc.Length(), 600);
}

// With the ten-frame clip, inserting at 50 gives 110 frames. Replacing 20..39 (20 frames) with 10
// gives 90. Overwriting at 20 keeps 100, while overwriting or mixing at 95 runs 5 frames past the
// end, giving 105.
TEST_F(EditsTest, PasteVariants) {
  struct Case {
    int variant;
    int64_t start, end;
    int64_t length;
  };
  // Clip: frames [0, 10) of the document itself.
  for (const Case& c : {Case{pvInsert, 50, 50, 110}, Case{pvReplace, 20, 39, 90},
                        Case{pvOverwrite, 20, 20, 100}, Case{pvOverwrite, 95, 95, 105},
                        Case{pvMix, 95, 95, 105}}) {
    TestDocument t;
    t.doc.LoadFile(Ramp(2, 100));
    t.doc.Copy(0, 9);
    t.doc.Paste(c.start, c.end, c.variant);
    ASSERT_EQ(t.doc.Length(), c.length) << c.variant;
    const auto s = t.Samples();
    EXPECT_EQ(At(s, 2, c.start, 0), c.variant == pvMix ? Value(0, 0) + Value(95, 0) : Value(0, 0));
    if (c.variant == pvMix) {
      // Inside the old length the sum; beyond it the clip as it was.
      EXPECT_FLOAT_EQ(At(s, 2, 99, 1), Value(4, 1) + Value(99, 1));
      EXPECT_EQ(At(s, 2, 100, 1), Value(5, 1));
      EXPECT_EQ(At(s, 2, 104, 0), Value(9, 0));
    }
    if (c.variant == pvOverwrite && c.start == 20) {
      EXPECT_EQ(At(s, 2, 30, 0), Value(30, 0));
    }
    if (c.variant == pvReplace) {
      // After 20 frames are replaced with 10, later frames move back by 10, so new frame 30 is old
      // frame 40.
      EXPECT_EQ(At(s, 2, 30, 0), Value(40, 0));
    }
  }
}

// A ten-frame file of 0.75 mixed with itself sums to 1.5 at every frame, which is clamped to 1.0.
TEST_F(EditsTest, PasteMixClampsTheSum) {
  const std::string loud = Path("loud.wav");
  WriteSoundFile(loud, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1, 10, [](int64_t, int) { return 0.75f; });
  TestDocument t;
  t.doc.LoadFile(loud);
  t.doc.Copy(0, 9);
  t.doc.Paste(0, 0, pvMix);
  for (float v : t.Samples()) EXPECT_EQ(v, 1.0f);
}

// Each refusal either shows a warning or does nothing, and none adds a history entry or changes
// the length. The clipboard is empty because TearDown resets it and no copy is made here.
TEST_F(EditsTest, RefusalsChangeNothing) {
  TestDocument t;
  t.doc.LoadFile(Ramp(1, 100));
  t.doc.SwapChannels(false, 0, 0);
  ASSERT_EQ(t.messages.size(), 1u);
  EXPECT_EQ(t.messages[0], "Warning: Please select at least two channels to process.");
  t.doc.SetChannelMask(0);
  t.doc.DeleteRange(0, 10);
  EXPECT_EQ(t.messages.back(), "Warning: Please select at least one channel to process.");
  t.doc.SetChannelMask(0xFFFF);
  t.doc.Paste(0, 0, pvInsert);  // empty clipboard
  EXPECT_FALSE(t.doc.CanUndo());
  EXPECT_EQ(t.doc.Length(), 100);
}

// History grows by one entry per edit, so mute, swap, insert and cut make 4.
TEST_F(EditsTest, MuteSwapInsertAndCut) {
  TestDocument t;
  t.doc.LoadFile(Ramp(2, 100));
  t.doc.Mute(true, 10, 19);
  auto s = t.Samples();
  EXPECT_EQ(At(s, 2, 10, 1), 0.0f);
  EXPECT_EQ(At(s, 2, 19, 0), 0.0f);
  EXPECT_EQ(At(s, 2, 20, 0), Value(20, 0));
  EXPECT_EQ(t.view.State().selEnd, 19);

  t.doc.SwapChannels(true, 30, 39);
  s = t.Samples();
  EXPECT_EQ(At(s, 2, 30, 0), Value(30, 1));
  EXPECT_EQ(At(s, 2, 39, 1), Value(39, 0));
  EXPECT_EQ(At(s, 2, 40, 0), Value(40, 0));

  t.doc.SetChannelMask(0x1);
  // Seven silent frames go into the left channel at 50, making the length 107 and selecting the
  // inserted frames 50..56. The right channel gets seven frames of padding at its end, 100..106.
  t.doc.InsertSilenceFrames(50, 7);
  EXPECT_EQ(t.doc.Length(), 107);
  s = t.Samples();
  EXPECT_EQ(At(s, 2, 50, 0), 0.0f);
  EXPECT_EQ(At(s, 2, 57, 0), Value(50, 0));
  EXPECT_EQ(At(s, 2, 50, 1), Value(50, 1));
  EXPECT_EQ(At(s, 2, 103, 1), 0.0f);  // the unmasked channel is padded at the end
  EXPECT_EQ(t.view.State().selStart, 50);
  EXPECT_EQ(t.view.State().selEnd, 56);

  t.doc.SetChannelMask(0x3);
  t.doc.Cut(0, 9);
  EXPECT_EQ(t.doc.Length(), 97);
  ASSERT_TRUE(InternalClipboard());
  EXPECT_EQ(InternalClipboard()->Length(), 10);
  EXPECT_EQ(t.doc.UndoCount(), 4);
}

// The file has 500 silent frames before the tone and 300 after it. Mode 3 removes both edges (1000
// left), mode 1 only the leading edge (1300), and mode 2 only the trailing edge (1500). Keep 100
// leaves 100 silent frames at each edge (1200); keep 600 exceeds both silences, so nothing is
// removed.
TEST_F(EditsTest, TrimSilenceRemovesExactlyTheSilentEdges) {
  const std::string path = Path("tone.wav");
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 1800, [](int64_t f, int c) {
    return f >= 500 && f < 1500 ? 0.5f * std::sin(0.1f * static_cast<float>(f + c)) + (f % 2 ? 0.3f : -0.3f) : 0.0f;
  });
  struct Case {
    int mode;
    int32_t keep;
    int64_t length;
  };
  for (const Case& c : {Case{3, 0, 1000}, Case{1, 0, 1300}, Case{2, 0, 1500}, Case{3, 100, 1200},
                        Case{3, 600, 1800}}) {
    TestDocument t;
    t.doc.LoadFile(path);
    // Uses the default threshold of a fresh TTrimSilenceRequest.
    t.doc.TrimSilenceWith(false, 0, 0, TTrimSilenceRequest().Threshold(), c.keep, c.mode);
    EXPECT_EQ(t.doc.Length(), c.length) << c.mode << " " << c.keep;
    EXPECT_EQ(t.doc.UndoCount(), 1);  // a history entry even when nothing changes
  }
}

// BuildFrom copies the whole document along with its peaks. With length 4, Parts splits ten frames
// into half-open parts of 4, 4 and 2. With parts 3, the last part takes the remainder (0..3, 3..6,
// 6..10), and parts 6 on ten frames still gives six parts.
TEST_F(EditsTest, DuplicateAndSplitBuildNewDocuments) {
  TestDocument t;
  t.doc.LoadFile(Ramp(2, 10));
  Twavefile copy;
  copy.BuildFrom(t.doc, "copy");
  EXPECT_EQ(copy.Length(), 10);
  EXPECT_FLOAT_EQ(copy.OverallPeak(), t.doc.OverallPeak());
  EXPECT_TRUE(copy.Ready());

  TSplitRequest split;
  split.ApplyParams({{"length", "4"}});
  const auto parts = split.Parts(10, 44100);
  ASSERT_EQ(parts.size(), 3u);
  std::vector<int64_t> lengths;
  for (const auto& [start, end] : parts) {
    Twavefile part;
    part.BuildFromPart(t.doc, "part", start, end);
    lengths.push_back(part.Length());
  }
  EXPECT_EQ(lengths, (std::vector<int64_t>{4, 4, 2}));
  split.ApplyParams({{"parts", "3"}});
  EXPECT_EQ(split.Parts(10, 44100),
            (std::vector<std::pair<int64_t, int64_t>>{{0, 3}, {3, 6}, {6, 10}}));
  split.ApplyParams({{"parts", "6"}});
  EXPECT_EQ(split.Parts(10, 44100).size(), 6u);
}

}  // namespace

namespace {
class EditLevels : public TempFolderTest {};

// Frames 0..99 stay loud after each edit below, so the peaks must still read 0.8 even though every
// edit removes or changes part of the loud span.
TEST_F(EditLevels, PartialBlockEditsKeepTheLevelOfTheAudioLeft) {
  // Loud only in the first 1024 frames; every edit below leaves some of that audio in place.
  const std::string path = Path("burst.wav");
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 8192,
                 [](int64_t f, int) { return f < 1024 ? 0.8f : 0.001f; });
  struct Case {
    const char* name;
    std::function<void(Twavefile&)> edit;
  };
  for (const Case& c : {Case{"mute", [](Twavefile& d) { d.Mute(true, 100, 199); }},
                        Case{"trim one channel", [](Twavefile& d) {
                               d.SetChannelMask(0x1);
                               d.Trim(100, 199);
                             }},
                        Case{"delete", [](Twavefile& d) { d.DeleteRange(100, 7999); }},
                        Case{"delete one channel", [](Twavefile& d) {
                               d.SetChannelMask(0x1);
                               d.DeleteRange(100, 7999);
                             }}}) {
    TestDocument t;
    t.doc.LoadFile(path);
    c.edit(t.doc);
    EXPECT_FLOAT_EQ(t.doc.ChannelPeak(0), 0.8f) << c.name;
    EXPECT_FLOAT_EQ(t.doc.OverallPeak(), 0.8f) << c.name;
  }
}

// Trimming silence inside the all-silent selection 100..199 removes those 100 frames and leaves no
// selection.
TEST_F(EditLevels, TrimSilenceOfASilentSelectionLeavesNoBackwardSelection) {
  const std::string path = Path("quiet.wav");
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 1000, [](int64_t, int) { return 0.0f; });
  TestDocument t;
  t.doc.LoadFile(path);
  t.doc.TrimSilenceWith(true, 100, 199, 0.0001f, 0, 3);
  EXPECT_EQ(t.doc.Length(), 900);
  EXPECT_FALSE(t.view.State().hasSelection);
}
}  // namespace
