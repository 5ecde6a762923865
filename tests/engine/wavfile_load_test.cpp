// Loading real files of every common kind through the document: format, length, samples, peaks,
// level and the title tag.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/document.h"

namespace {

const std::string kTitle = "Ünïcødé — テスト ♪";
constexpr int kFrames = 44100;  // one second

// Channel 0 at half scale, channel 1 at quarter scale, so each channel's peak is its own. A
// 10 ms fade-in keeps lossy encoders from ringing at a sudden start.
SampleFn TwoLevels(int rate) {
  const SampleFn sine = Sine(441, rate, 1.0f);
  return [sine, rate](int64_t f, int c) {
    const float fade = std::min(1.0f, static_cast<float>(f) / (rate / 100));
    return fade * (c == 0 ? 0.5f : 0.25f) * sine(f, c);
  };
}

std::vector<float> ReadRawFloats(const std::string& path) {
  std::vector<float> data;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    float block[4096];
    size_t n;
    while ((n = std::fread(block, sizeof(float), 4096, file)) > 0)
      data.insert(data.end(), block, block + n);
    std::fclose(file);
  }
  return data;
}

std::string Ffmpeg(const std::string& args) {
  return "ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
}

struct LoadCase {
  const char* name;
  const char* file;   // output name; its extension picks the container
  int sndFormat;      // libsndfile format, or 0 for an ffmpeg encode from a 16-bit WAV
  const char* codec;  // ffmpeg codec arguments
  int rate;
  bool exact;           // lossless: same samples as libsndfile reads from the source
  int64_t lengthSlack;  // frames the decoded length may differ by
  float peakSlack;
};

const LoadCase kCases[] = {
    {"wav_u8", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, "", 44100, true, 0, 0},
    {"wav_pcm16", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "", 44100, true, 0, 0},
    {"wav_pcm24", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "", 44100, true, 0, 0},
    {"wav_pcm32", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, "", 44100, true, 0, 0},
    {"wav_float", "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "", 44100, true, 0, 0},
    {"wavex_pcm24", "a.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, "", 48000, true, 0, 0},
    {"aiff_pcm16", "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "", 44100, true, 0, 0},
    {"flac", "a.flac", 0, "-c:a flac", 44100, true, 0, 0},
    {"mp3", "a.mp3", 0, "-c:a libmp3lame -b:a 192k", 44100, false, 1152, 0.05f},
    {"vorbis", "a.ogg", 0, "-c:a libvorbis -q:a 6", 44100, false, 1024, 0.05f},
    {"opus", "a.opus", 0, "-c:a libopus -b:a 160k", 48000, false, 1024, 0.05f},
    // ffmpeg's own AAC encoder rings to about 0.64 in its first frame; the comparison with the
    // ffmpeg tool's decode is what proves the load.
    {"m4a", "a.m4a", 0, "-c:a aac -b:a 192k", 44100, false, 2048, 0.2f},
};

class DocumentLoadFormats : public TempFolderTest,
                            public ::testing::WithParamInterface<LoadCase> {};

TEST_P(DocumentLoadFormats, FormatLengthSamplesPeaksAndTitle) {
  const LoadCase& c = GetParam();
  const std::string path = Path(c.file);
  const int frames = c.rate;  // one second
  std::string reference;      // a file libsndfile reads: the samples the decode must match
  if (c.sndFormat) {
    WriteSoundFile(path, c.sndFormat, c.rate, 2, frames, TwoLevels(c.rate), kTitle);
    reference = path;
  } else {
    reference = Path("source.wav");
    WriteSoundFile(reference, SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.rate, 2, frames,
                   TwoLevels(c.rate));
    ASSERT_EQ(RunCommand(Ffmpeg("-i " + reference + " " + c.codec + " -metadata 'title=" + kTitle +
                                "' " + path)),
              0);
  }
  // What the document must hold: libsndfile's reading of a lossless file, or the ffmpeg tool's
  // own decode of a lossy one (same libraries, so the same floats).
  std::vector<float> expected;
  if (c.exact) {
    expected = ReadSoundFile(reference);
    ASSERT_EQ(expected.size(), static_cast<size_t>(frames) * 2);
  } else {
    const std::string raw = Path("decoded.raw");
    ASSERT_EQ(RunCommand(Ffmpeg("-i " + path + " -f f32le -ac 2 " + raw)), 0);
    expected = ReadRawFloats(raw);
    std::remove(raw.c_str());
  }

  TestDocument t;
  std::vector<bool> loaded;
  t.doc.OnLoaded = [&](Twavefile&, bool ok) { loaded.push_back(ok); };
  t.doc.LoadFile(path);
  ASSERT_TRUE(t.doc.Ready()) << (t.messages.empty() ? "" : t.messages[0]);
  EXPECT_EQ(loaded, std::vector<bool>{true});
  EXPECT_TRUE(t.messages.empty());
  EXPECT_FALSE(t.doc.LoadFailed());
  EXPECT_FALSE(t.doc.Modified());
  EXPECT_EQ(t.doc.FileName(), path);
  EXPECT_EQ(t.doc.SampleRate(), static_cast<uint32_t>(c.rate));
  EXPECT_EQ(t.doc.Channels(), 2);
  EXPECT_EQ(t.doc.Bits(), 32);
  EXPECT_NEAR(t.doc.Length(), frames, c.lengthSlack);
  EXPECT_EQ(t.doc.Size(), t.doc.Length() * 2 * 4);
  EXPECT_DOUBLE_EQ(t.doc.Duration(), static_cast<double>(t.doc.Length()) / c.rate);
  EXPECT_EQ(t.doc.Metadata().title, kTitle);
  EXPECT_EQ(t.doc.Index().BlockCount(), (t.doc.Length() + 1023) / 1024);

  const std::vector<float> samples = t.Samples();
  ASSERT_EQ(samples.size(), expected.size());
  float peaks[2] = {0, 0};
  float worst = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    peaks[i % 2] = std::max(peaks[i % 2], std::fabs(samples[i]));
    worst = std::max(worst, std::fabs(samples[i] - expected[i]));
  }
  EXPECT_LE(worst, c.exact ? 0.0f : 1e-5f)
      << "decoded samples differ from " << (c.exact ? "the source" : "the ffmpeg tool's decode");
  // The index was fed the same floats: its peaks are the samples' exactly.
  EXPECT_EQ(t.doc.ChannelPeak(0), peaks[0]);
  EXPECT_EQ(t.doc.ChannelPeak(1), peaks[1]);
  EXPECT_NEAR(t.doc.ChannelPeak(0), 0.5f, c.peakSlack + 0.005f);
  EXPECT_NEAR(t.doc.ChannelPeak(1), 0.25f, c.peakSlack + 0.005f);
  EXPECT_FLOAT_EQ(t.doc.OverallPeak(), std::max(peaks[0], peaks[1]));
  EXPECT_NEAR(t.doc.OverallLevel(), 20.0 * std::log10(t.doc.OverallPeak()), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Files, DocumentLoadFormats, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Channel counts and rates the document does not keep as they are.
struct ShapeCase {
  const char* name;
  int channels;
  int rate;
  int frames;
  int wantChannels;
  int wantRate;
  int64_t wantFrames;
  int64_t slack;
};

const ShapeCase kShapes[] = {
    {"mono", 1, 22050, 22050, 1, 22050, 22050, 0},
    {"surround51", 6, 48000, 48000, 2, 48000, 48000, 0},
    {"rate384k", 1, 384000, 38400, 1, 88200, 8820, 64},
    {"rate192k", 2, 192000, 19200, 2, 192000, 19200, 0},
};

class DocumentLoadShapes : public TempFolderTest,
                           public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(DocumentLoadShapes, ChannelsAndRate) {
  const ShapeCase& c = GetParam();
  const std::string path = Path("shape.wav");
  const SampleFn sine = Sine(1000, c.rate, 0.5f);
  WriteSoundFile(path, (c.channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | SF_FORMAT_PCM_16,
                 c.rate, c.channels, c.frames, sine);
  TestDocument t;
  t.doc.LoadFile(path);
  ASSERT_TRUE(t.doc.Ready()) << (t.messages.empty() ? "" : t.messages[0]);
  EXPECT_EQ(t.doc.Channels(), c.wantChannels);
  EXPECT_EQ(t.doc.SampleRate(), static_cast<uint32_t>(c.wantRate));
  EXPECT_NEAR(t.doc.Length(), c.wantFrames, c.slack);
  EXPECT_EQ(t.doc.Table()->Channels(), c.wantChannels);
  EXPECT_EQ(t.doc.Index().Channels(), c.wantChannels);
  // A downmix or a resample still carries the tone.
  EXPECT_GT(t.doc.OverallPeak(), 0.2f);
  EXPECT_LT(t.doc.OverallPeak(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Files, DocumentLoadShapes, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// Every metadata text of a tagged file arrives in its own field.
class DocumentLoad : public TempFolderTest {};

TEST_F(DocumentLoad, KeepsEveryMetadataText) {
  const std::string source = Path("s.wav");
  WriteSoundFile(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 4410, Sine(440, 44100));
  const std::string path = Path("tagged.flac");
  ASSERT_EQ(RunCommand(Ffmpeg("-i " + source +
                              " -metadata 'title=Tïtle' -metadata 'artist=Ärtist' -metadata "
                              "album=Album -metadata genre=Genre -metadata track=7 -metadata "
                              "date=2024 -c:a flac " +
                              path)),
            0);
  TestDocument t;
  t.doc.LoadFile(path);
  ASSERT_TRUE(t.doc.Ready());
  const TMetadata& m = t.doc.Metadata();
  EXPECT_EQ(m.title, "Tïtle");
  EXPECT_EQ(m.artist, "Ärtist");
  EXPECT_EQ(m.album, "Album");
  EXPECT_EQ(m.genre, "Genre");
  EXPECT_EQ(m.track, "7");
  EXPECT_EQ(m.date, "2024");
}

// Streams without a container duration: the length is only an estimate before decoding, yet
// the document and its index get every frame.
TEST_F(DocumentLoad, StreamsWithoutADurationLoadCompletely) {
  const std::string source = Path("s.wav");
  WriteSoundFile(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 3 * 44100, TwoLevels(44100));
  for (const auto& [name, codec] : std::vector<std::pair<std::string, std::string>>{
           {"raw.aac", "-c:a aac -b:a 128k -f adts"},
           {"vbr.mp3", "-c:a libmp3lame -q:a 0 -write_xing 0"}}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name), raw = Path("decoded.raw");
    ASSERT_EQ(RunCommand(Ffmpeg("-i " + source + " " + codec + " " + path)), 0);
    ASSERT_EQ(RunCommand(Ffmpeg("-i " + path + " -f f32le " + raw)), 0);
    const std::vector<float> expected = ReadRawFloats(raw);
    TestDocument t;
    t.doc.LoadFile(path);
    ASSERT_TRUE(t.doc.Ready());
    EXPECT_EQ(t.doc.Length() * 2, static_cast<int64_t>(expected.size()));
    EXPECT_EQ(t.doc.Index().BlockCount(), (t.doc.Length() + 1023) / 1024);
    EXPECT_NEAR(t.doc.ChannelPeak(1), 0.25f, 0.05f);
  }
}

// Names with spaces, a colon, a leading dash and non-ASCII letters are plain file names.
TEST_F(DocumentLoad, UnusualFileNames) {
  for (const std::string name : {"-a song: the ünïcødé take.wav", "http:x.wav", "50% #1?.wav"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 800, Sine(440, 8000));
    TestDocument t;
    t.doc.LoadFile(path);
    EXPECT_TRUE(t.doc.Ready()) << (t.messages.empty() ? "" : t.messages[0]);
    EXPECT_EQ(t.doc.Length(), 800);
  }
}

}  // namespace
