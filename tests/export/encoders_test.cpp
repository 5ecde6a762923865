// Documents saved in every format and read back: by the project's decoder (samples, length) and
// by ffprobe (codec, rate, channels, the container's length). Lossless formats must give back
// the very samples; lossy ones the music-like signal within a signal-to-noise bound.
//
// The bounds: at the bit rates used here each encoder keeps the waveform of the tonal test
// signal to 21-42 dB; each case's bound lies about 5 dB below what it reaches (15 dB for the
// weakest, AAC at 64 kbps mono). A fault in our layers costs far more: channels swapped or
// mixed give about 0 dB, a wrong scale or a sign flip below 0 dB, a block dropped, repeated or
// shifted (the melody never repeats itself) a few dB at most.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "export/encoding.h"
#include "export/flacformat.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSeconds = 3;

struct Case {
  const char* name;  // output file name
  uint32_t rate;
  int channels;
  TParams settings;
  const char* dialog;  // the dialog that shows on the first save
  const char* codec;   // as ffprobe names it
  uint32_t outRate;
  int64_t slack;  // decoded frames may exceed the input by up to this (delay and padding)
  double minSnr;  // 0: the samples must come back exactly (16-bit or 24-bit input)
  int cbrKbps;    // a constant bit rate to check, 0 for none
};

// Quantises like a 16- or 24-bit source, so that lossless formats can be compared exactly.
SampleFn Quantised(SampleFn signal, int bits) {
  const double scale = std::ldexp(1.0, bits - 1);
  return [signal, scale](int64_t f, int c) {
    return static_cast<float>(std::nearbyint(signal(f, c) * scale) / scale);
  };
}

class Encoders : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ResetWriterDialogs();
  }
};

TEST_F(Encoders, RoundTripThroughTheDecoderAndFfprobe) {
  const Case cases[] = {
      {"a.flac", 44100, 2, {{"depth", "16"}}, "flacsettings", "flac", 44100, 0, 0, 0},
      {"b.flac",
       48000,
       1,
       {{"depth", "24"}, {"level", "8"}},
       "flacsettings",
       "flac",
       48000,
       0,
       0,
       0},
      {"c.wav", 44100, 2, {{"codec", "pcm16"}}, "wavsettings", "pcm_s16le", 44100, 0, 0, 0},
      // CBR without a header frame: the decoder also gives LAME's delay (1105 frames) and the
      // padding of the last frames (less than 2 × 1152).
      {"a.mp3",
       44100,
       2,
       {{"mode", "cbr"}, {"bitrate", "192"}},
       "mpegsettings",
       "mp3",
       44100,
       1105 + 2304,
       24,
       192},
      // VBR writes the header frame with delay and padding: the length comes back exact.
      {"b.mp3",
       48000,
       1,
       {{"mode", "vbr"}, {"quality", "6"}, {"bitrate", "32"}},
       "mpegsettings",
       "mp3",
       48000,
       0,
       30,
       0},
      {"c.mp3",
       22050,
       2,
       {{"mode", "abr"}, {"avgbitrate", "96"}, {"bitrate", "8"}},
       "mpegsettings",
       "mp3",
       22050,
       1105 + 2304,
       20,
       0},
      {"a.ogg", 44100, 2, {{"quality", "5"}}, "oggsettings", "vorbis", 44100, 0, 26, 0},
      {"b.ogg", 48000, 1, {{"quality", "3"}}, "oggsettings", "vorbis", 48000, 0, 24, 0},
      {"a.opus",
       48000,
       2,
       {{"mode", "cbr"}, {"bitrate", "128"}},
       "opussettings",
       "opus",
       48000,
       0,
       20,
       128},
      {"b.opus",
       48000,
       1,
       {{"mode", "vbr"}, {"bitrate", "64"}},
       "opussettings",
       "opus",
       48000,
       0,
       22,
       0},
      // The container trims the encoder's delay; the padding of the last frame (under 1024) is
      // marked too, but the decoder hands it out.
      {"a.m4a", 44100, 2, {{"bitrate", "128"}}, "AACEncoderForm", "aac", 44100, 1023, 20, 0},
      {"b.m4a", 48000, 1, {{"bitrate", "64"}}, "AACEncoderForm", "aac", 48000, 1023, 15, 0},
      // WMA has no gapless information: the decoder gives the last frame's padding and the
      // frame of silence that pushes out the encoder's overlap.
      {"a.wma",
       44100,
       2,
       {{"codec", "wmav2"}, {"format", "128"}},
       "WMAEncoderForm",
       "wmav2",
       44100,
       2 * 2048,
       30,
       128},
      {"b.wma",
       48000,
       1,
       {{"codec", "wmav1"}, {"format", "64"}},
       "WMAEncoderForm",
       "wmav1",
       48000,
       2 * 2048,
       30,
       64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.rate << "/" << c.channels);
    const int64_t frames = kSeconds * c.rate;
    const SampleFn signal =
        c.minSnr > 0
            ? Music(c.rate)
            : Quantised(Music(c.rate),
                        c.settings.count("depth") && c.settings.at("depth") == "24" ? 24 : 16);
    SavingDocument t;
    t.settings = c.settings;
    ASSERT_TRUE(t.LoadSignal(root_, c.rate, c.channels, frames, signal));
    const std::string path = Path(c.name);
    t.doc.SaveAs(path);
    ASSERT_TRUE(t.doc.Saved()) << ::testing::PrintToString(t.messages)
                               << ::testing::PrintToString(t.exceptions);
    EXPECT_EQ(t.dialogs, std::vector<std::string>{c.dialog});
    EXPECT_TRUE(HiddenSiblings(path).empty());

    // The settings of the Save As serve the next Save without asking again.
    t.doc.Save();
    EXPECT_TRUE(t.doc.Saved());
    EXPECT_EQ(t.dialogs.size(), 1u);

    const Probe probe = ProbeFile(path);
    EXPECT_EQ(probe.codec, c.codec);
    EXPECT_EQ(probe.rate, static_cast<int>(c.outRate));
    EXPECT_EQ(probe.channels, c.channels);

    const Decoded decoded = Decode(path);
    ASSERT_EQ(decoded.channels, c.channels);
    EXPECT_GE(decoded.Frames(), frames);
    EXPECT_LE(decoded.Frames(), frames + c.slack);
    const std::vector<float> reference = Render(signal, frames, c.channels);
    if (c.minSnr == 0) {
      EXPECT_TRUE(decoded.samples == reference) << "lossless samples differ";
    } else {
      int lag = 0;
      const double snr =
          AlignedSnrDb(reference, decoded.samples, c.channels, 4096, c.rate / 10, &lag);
      EXPECT_GE(snr, c.minSnr) << "lag " << lag;
      EXPECT_LE(lag, c.slack) << "the audio starts later than the delay allows";
    }
    if (c.cbrKbps > 0) {
      const double kbps = PacketBytes(path) * 8.0 / kSeconds / 1000.0;
      EXPECT_NEAR(kbps, c.cbrKbps, c.cbrKbps * 0.05);
    }
  }
}

// The containers that record the exact length give it to ffprobe, the encoder's delay and the
// last frame's padding taken off.
TEST_F(Encoders, ContainersKeepTheExactLength) {
  const struct {
    const char* name;
    uint32_t rate;
    int channels;
  } cases[] = {{"x.m4a", 44100, 2}, {"y.m4a", 48000, 1}, {"z.m4a", 22050, 2}, {"x.flac", 44100, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Not a multiple of any encoder's frame: the last frame is a short one.
    const int64_t frames = c.rate + 777;
    SavingDocument t;
    ASSERT_TRUE(t.LoadSignal(root_, c.rate, c.channels, frames, Music(c.rate)));
    t.doc.SaveAs(Path(c.name));
    ASSERT_TRUE(t.doc.Saved());
    const Probe probe = ProbeFile(Path(c.name));
    ASSERT_EQ(probe.timeBase, "1/" + std::to_string(c.rate));
    EXPECT_EQ(probe.durationTs, frames);
  }
}

// WMA carries no gapless information, so the writer's priming must be exactly what FFmpeg's
// decoder drops: the audio then starts at frame 0, and the end of the audio is all there.
TEST_F(Encoders, WmaStartsAtTheFirstFrameAndKeepsItsEnd) {
  for (const char* codec : {"wmav2", "wmav1"})
    for (const uint32_t rate : {44100u, 48000u, 22050u, 32000u})
      for (const int channels : {1, 2}) {
        SCOPED_TRACE(testing::Message() << codec << " " << rate << "/" << channels);
        const int64_t frames = rate + 777;
        SavingDocument t;
        t.settings = {{"codec", codec}};
        ASSERT_TRUE(t.LoadSignal(root_, rate, channels, frames, Music(rate)));
        const std::string path = Path(std::string("w") + codec + std::to_string(rate) + ".wma");
        t.doc.SaveAs(path);
        ASSERT_TRUE(t.doc.Saved());
        const Decoded decoded = Decode(path);
        ASSERT_GE(decoded.Frames(), frames) << "the end is lost";
        const std::vector<float> reference = Render(Music(rate), frames, channels);
        int lag = -1;
        EXPECT_GE(AlignedSnrDb(reference, decoded.samples, channels, 4096, 0, &lag), 15.0);
        EXPECT_EQ(lag, 0);
        // The last tenth of a second came through as well as the rest.
        const size_t tail = static_cast<size_t>(rate / 10) * channels;
        const std::vector<float> refTail(reference.end() - tail, reference.end());
        const std::vector<float> outTail(decoded.samples.begin() + (reference.size() - tail),
                                         decoded.samples.begin() + reference.size());
        EXPECT_GE(AlignedSnrDb(refTail, outTail, channels, 0, 0), 12.0);
      }
}

}  // namespace
