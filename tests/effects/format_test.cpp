// Sample-rate and channel conversion of a whole document.
#include <cmath>

#include "fixture.h"

namespace {

struct FormatCase {
  const char* name;
  int rate, channels;        // of the document
  int newRate, newChannels;  // asked for
  int64_t frames, expectedFrames;
};
void PrintTo(const FormatCase& k, std::ostream* os) { *os << k.name; }

class ConvertFormat : public EffectTest, public ::testing::WithParamInterface<FormatCase> {};

// Two low tones of different level per channel: they pass any resampler unchanged but for its
// edges, and their mean is easy to tell from either channel.
float Tone(int64_t f, int c, int rate) {
  const double t = static_cast<double>(f) / rate;
  return c == 0 ? static_cast<float>(0.6 * std::sin(2 * M_PI * 100 * t))
                : static_cast<float>(0.2 * std::sin(2 * M_PI * 150 * t + 1));
}

TEST_P(ConvertFormat, RewritesTheWholeDocument) {
  const FormatCase& k = GetParam();
  TestDocument t;
  Load(
      t, k.channels, k.frames, [&](int64_t f, int c) { return Tone(f, c, k.rate); }, k.rate);
  const TSampleSource* oldSource = t.doc.Table()->Segments(0)[0].source;
  t.doc.SetChannelMask(1);  // the conversion covers every channel whatever is selected

  t.doc.ConvertFormatTo(k.newRate, k.newChannels);
  ASSERT_TRUE(t.doc.LastOperationOk());
  EXPECT_EQ(t.host.LastCaption(), "Converting Format...");
  EXPECT_EQ(t.doc.SampleRate(), static_cast<uint32_t>(k.newRate));
  EXPECT_EQ(t.doc.Channels(), k.newChannels);
  EXPECT_EQ(t.doc.Length(), k.expectedFrames);
  EXPECT_EQ(t.doc.UndoCount(), 1);
  EXPECT_EQ(t.doc.ChannelMask(), 0xFFFF);
  // One new source in every channel, and an index of the new channel count covering it all.
  for (int c = 0; c < k.newChannels; ++c) {
    ASSERT_EQ(t.doc.Table()->Segments(c).size(), 1u);
    EXPECT_NE(t.doc.Table()->Segments(c)[0].source, oldSource);
  }
  EXPECT_EQ(t.doc.Index().Channels(), k.newChannels);
  EXPECT_EQ(t.doc.Index().BlockCount(), (k.expectedFrames + kIndexBlock - 1) / kIndexBlock);

  // Away from the edges the tones come through; a mono result is the mean of the channels, a
  // stereo result from mono has the tone in both.
  const auto after = t.Samples();
  const int64_t margin = k.newRate / 50;
  float worst = 0, peak = 0;
  for (int64_t f = margin; f < k.expectedFrames - margin; ++f) {
    for (int c = 0; c < k.newChannels; ++c) {
      float want = 0;
      if (k.newChannels == k.channels)
        want = Tone(f, c, k.newRate);
      else if (k.newChannels == 1)
        want = 0.5f * (Tone(f, 0, k.newRate) + Tone(f, 1, k.newRate));
      else
        want = Tone(f, 0, k.newRate);
      worst = std::max(worst, std::fabs(after[f * k.newChannels + c] - want));
    }
  }
  for (float x : after) peak = std::max(peak, std::fabs(x));
  EXPECT_LT(worst, 1e-3f);
  EXPECT_NEAR(t.doc.OverallPeak(), peak, 0.01f);

  t.doc.Undo();
  EXPECT_EQ(t.doc.SampleRate(), static_cast<uint32_t>(k.rate));
  EXPECT_EQ(t.doc.Channels(), k.channels);
  EXPECT_EQ(t.doc.Length(), k.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertFormat,
    ::testing::Values(
        // Counting the frames the resampler hands out only at the end.
        FormatCase{"Stereo48000To8000IsOneSixth", 48000, 2, 8000, 2, 96000, 16000},
        FormatCase{"StereoToMonoIsTheMean", 44100, 2, 44100, 1, 30000, 30000},
        FormatCase{"MonoToStereoDuplicates", 44100, 1, 44100, 2, 30000, 30000},
        FormatCase{"SameFormatStillRewrites", 44100, 2, 44100, 2, 30000, 30000},
        FormatCase{"MonoUpsampled", 22050, 1, 96000, 1, 22050, 96000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
