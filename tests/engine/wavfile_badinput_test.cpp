// Files the document cannot load, files it can only partly load, and a load cancelled midway.
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/document.h"
#include "import/ffdecoder.h"

namespace fs = std::filesystem;

namespace {

std::string Ffmpeg(const std::string& args) {
  return "ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
}

void Truncate(const std::string& path, uintmax_t size) { fs::resize_file(path, size); }

// Damages the byte in the middle of the file (a little after it) by XOR with `bits`.
void DamageMiddleByte(const std::string& path, int bits) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  const auto at = static_cast<std::streamoff>(fs::file_size(path) / 2 + 3);
  file.seekg(at);
  const int byte = file.get();
  file.seekp(at);
  file.put(static_cast<char>(byte ^ bits));
}

// A load observed from the outside: the events in order, and what the person was shown.
struct LoadWatch {
  std::vector<std::string> events;
  explicit LoadWatch(TestDocument& t) {
    t.doc.OnLoaded = [this](Twavefile&, bool ok) {
      events.push_back(ok ? "loaded" : "load failed");
    };
    t.doc.OnReady = [this](Twavefile&, bool) { events.push_back("ready"); };
  }
};

struct BadCase {
  const char* name;
  // Makes the file at `path` (or leaves it missing); returns the exact decoder text when the
  // case has one fixed by design, "" when the decoder's own wording is enough.
  std::string (*make)(const std::string& path);
};

const BadCase kBadCases[] = {
    {"missing",
     [](const std::string& path) {
       return "Could not open input file '" + path + "' (error 'No such file or directory')";
     }},
    {"directory",
     [](const std::string& path) {
       fs::create_directory(path);
       return std::string();
     }},
    {"zero_length",
     [](const std::string& path) {
       std::ofstream(path, std::ios::binary);
       return std::string();
     }},
    {"random_bytes",
     [](const std::string& path) {
       std::mt19937 random(1234);
       std::ofstream out(path, std::ios::binary);
       for (int i = 0; i < 65536; ++i) out.put(static_cast<char>(random() & 0xFF));
       return std::string();
     }},
    {"header_without_frames",
     [](const std::string& path) {
       WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0, Sine(440, 44100));
       return std::string("Audio file is empty");
     }},
    {"video_only",
     [](const std::string& path) {
       EXPECT_EQ(RunCommand(
                     Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=5:duration=1 -c:v mpeg4 " + path)),
                 0);
       return std::string("No audio stream");
     }},
};

class DocumentBadInput : public TempFolderTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(DocumentBadInput, ShowsTheDecodersTextAndStaysEmpty) {
  const BadCase& c = GetParam();
  const std::string path =
      Path(std::string(c.name) + (std::string(c.name) == "video_only" ? ".mp4" : ".wav"));
  const std::string fixed = c.make(path);
  const std::string decoderText = TFFDecoder(path).LastError();
  ASSERT_FALSE(decoderText.empty());
  if (!fixed.empty()) {
    EXPECT_EQ(decoderText, fixed);
  }

  TestDocument t;
  LoadWatch watch(t);
  t.doc.LoadFile(path);
  EXPECT_EQ(t.messages, std::vector<std::string>{"File Loading Error!: " + decoderText});
  EXPECT_TRUE(t.exceptions.empty());
  EXPECT_FALSE(t.doc.Ready());
  EXPECT_TRUE(t.doc.LoadFailed());
  EXPECT_FALSE(t.doc.Busy());
  EXPECT_EQ(t.doc.Table(), nullptr);
  EXPECT_EQ(watch.events, (std::vector<std::string>{"load failed", "ready"}));
  EXPECT_TRUE(EngineTempFiles().empty()) << "the half-written sample file must go at once";
}

INSTANTIATE_TEST_SUITE_P(Files, DocumentBadInput, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

class DocumentTruncated : public TempFolderTest {};

// The header promises 10000 frames, the file holds 4000 and half of the next: the document gets
// exactly the 4000 complete frames.
TEST_F(DocumentTruncated, WavLoadsTheCompleteFramesThatArePresent) {
  const std::string path = Path("cut.wav");
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 10000, Sine(440, 44100));
  const std::vector<float> full = ReadSoundFile(path);
  Truncate(path, 44 + 4000 * 4 + 2);
  TestDocument t;
  t.doc.LoadFile(path);
  ASSERT_TRUE(t.doc.Ready()) << (t.messages.empty() ? "" : t.messages[0]);
  // The demuxer cuts the header's length to the file; the header itself still tells.
  EXPECT_EQ(t.messages, std::vector<std::string>{"Warning: The file is damaged: 4000 frames could be "
                                                 "read of the 10000 its header promises (40%); 1 "
                                                 "damaged packet skipped."});
  ASSERT_EQ(t.doc.Length(), 4000);
  EXPECT_EQ(t.Samples(), std::vector<float>(full.begin(), full.begin() + 8000));
}

// Cut at a frame boundary, so no torn frame gives it away: only the header's size does, in WAV,
// in RF64 and in AIFF alike. Whole files open without a word.
TEST_F(DocumentTruncated, PcmCutAtAFrameBoundaryIsReported) {
  const struct {
    const char* name;
    int format;
  } kCases[] = {{"cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                {"cut-rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
                {"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    WriteSoundFile(path, c.format, 8000, 2, 10000, Sine(440, 8000));
    TestDocument whole;
    whole.doc.LoadFile(path);
    ASSERT_EQ(whole.doc.Length(), 10000);
    EXPECT_TRUE(whole.messages.empty()) << whole.messages[0];
    // The audio is the file's last chunk here: dropping 6000 frames keeps exactly 4000.
    Truncate(path, fs::file_size(path) - 6000 * 4);
    TestDocument t;
    t.doc.LoadFile(path);
    ASSERT_TRUE(t.doc.Ready());
    EXPECT_EQ(t.doc.Length(), 4000);
    EXPECT_EQ(t.messages, std::vector<std::string>{"Warning: The file is damaged: 4000 frames "
                                                   "could be read of the 10000 its header "
                                                   "promises (40%)."});
  }
}

// Compressed files cut in half: what decodes is kept, the rest is simply missing.
TEST_F(DocumentTruncated, FlacAndMp3LoadTheirFirstHalf) {
  const std::string source = Path("source.wav");
  const int64_t frames = 88200;
  WriteSoundFile(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, frames, Sine(440, 44100));
  const std::vector<float> original = ReadSoundFile(source);
  for (const std::string codec : {"flac", "mp3"}) {
    SCOPED_TRACE(codec);
    const std::string path = Path("cut." + codec);
    ASSERT_EQ(RunCommand(Ffmpeg("-i " + source +
                                (codec == "mp3" ? " -c:a libmp3lame -b:a 128k " : " ") + path)),
              0);
    Truncate(path, fs::file_size(path) / 2);
    TestDocument t;
    t.doc.LoadFile(path);
    ASSERT_TRUE(t.doc.Ready()) << (t.messages.empty() ? "" : t.messages[0]);
    ASSERT_EQ(t.messages.size(), 1u);
    EXPECT_EQ(t.messages[0].rfind("Warning: The file is damaged: ", 0), 0u) << t.messages[0];
    EXPECT_GT(t.doc.Length(), frames * 3 / 10);
    EXPECT_LT(t.doc.Length(), frames * 7 / 10);
    EXPECT_GT(t.doc.OverallPeak(), 0.4f);
    if (codec == "flac") {
      const std::vector<float> samples = t.Samples();
      EXPECT_TRUE(std::equal(samples.begin(), samples.end(), original.begin()))
          << "the decoded part must be the source's beginning";
    }
  }
}

class DocumentDamaged : public TempFolderTest {};

// Every format opens whole and without a word when intact; with a flipped bit in the middle it
// still opens with nearly all of its audio.
TEST_F(DocumentDamaged, FlippedBitsKeepWhatCanBeRead) {
  const struct {
    const char* ext;
    const char* codec;
  } kFormats[] = {{"wma", "wmav2"}, {"m4a", "aac"},    {"opus", "libopus"}, {"ogg", "libvorbis"},
                  {"caf", "pcm_s16le"}, {"flac", "flac"}, {"mp3", "libmp3lame"}};
  for (const auto& format : kFormats) {
    SCOPED_TRACE(format.ext);
    const std::string intact = Path(std::string("intact.") + format.ext);
    ASSERT_EQ(RunCommand(Ffmpeg("-f lavfi -i sine=f=440:d=10 -ac 2 -c:a " +
                                std::string(format.codec) + " " + intact)),
              0);
    TestDocument whole;
    whole.doc.LoadFile(intact);
    ASSERT_TRUE(whole.doc.Ready());
    EXPECT_TRUE(whole.messages.empty()) << whole.messages[0];
    const int64_t length = whole.doc.Length();

    const std::string damaged = Path(std::string("damaged.") + format.ext);
    fs::copy_file(intact, damaged, fs::copy_options::overwrite_existing);
    DamageMiddleByte(damaged, 0x10);
    TestDocument t;
    t.doc.LoadFile(damaged);
    ASSERT_TRUE(t.doc.Ready()) << (t.messages.empty() ? "" : t.messages[0]);
    EXPECT_GT(t.doc.Length(), length * 8 / 10);
    EXPECT_LE(t.messages.size(), 1u);
    if (!t.messages.empty()) {
      EXPECT_EQ(t.messages[0].rfind("Warning: The file is damaged: ", 0), 0u) << t.messages[0];
    }
  }
}

// One damaged byte inside a FLAC frame: the frame's checksum fails, so the frame is skipped and
// counted instead of decoding to a full-scale burst.
TEST_F(DocumentDamaged, FlacFrameFailingItsChecksumIsSkipped) {
  const std::string path = Path("crc.flac");
  WriteSoundFile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 44100,
                 Sine(440, 44100, 0.705f));
  DamageMiddleByte(path, 0x5A);
  TestDocument t;
  t.doc.LoadFile(path);
  ASSERT_TRUE(t.doc.Ready());
  ASSERT_EQ(t.messages.size(), 1u);
  EXPECT_EQ(t.messages[0].rfind("Warning: The file is damaged: ", 0), 0u) << t.messages[0];
  EXPECT_NE(t.messages[0].find("; 1 damaged packet skipped."), std::string::npos) << t.messages[0];
  EXPECT_LE(t.doc.OverallPeak(), 0.706f);
  EXPECT_GT(t.doc.Length(), 44100 - 4608);
}

// Samples that are not numbers become 0 (NaN) or full scale (infinity), so levels and effects
// keep working, and the person is told how many there were.
TEST_F(DocumentDamaged, NonFiniteSamplesAreReplacedAndCounted) {
  const std::string path = Path("inf.wav");
  const float inf = std::numeric_limits<float>::infinity();
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 1000, [&](int64_t f, int) {
    return f == 10 ? inf : f == 20 ? -inf : f == 30 ? std::nanf("") : 0.25f;
  });
  TestDocument t;
  t.doc.LoadFile(path);
  ASSERT_TRUE(t.doc.Ready());
  EXPECT_EQ(t.messages, std::vector<std::string>{"Warning: The file is damaged: 1000 frames could "
                                                 "be read; 3 sample values that were not numbers "
                                                 "replaced."});
  const std::vector<float> samples = t.Samples();
  EXPECT_EQ(samples[10], 1.0f);
  EXPECT_EQ(samples[20], -1.0f);
  EXPECT_EQ(samples[30], 0.0f);
  EXPECT_EQ(samples[40], 0.25f);
  EXPECT_EQ(t.doc.OverallPeak(), 1.0f);
}

class DocumentLoadCancel : public TempFolderTest {};

// An hour of 16-bit stereo silence that costs no disk: a header followed by a hole.
std::string SparseHourWav(const std::string& path) {
  const uint32_t frames = 44100u * 3600u, dataBytes = frames * 4u;
  auto le32 = [](std::ofstream& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto le16 = [](std::ofstream& out, uint16_t v) {
    out.put(static_cast<char>(v & 0xFF));
    out.put(static_cast<char>(v >> 8));
  };
  {
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    le32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    le32(out, 16);
    le16(out, 1);
    le16(out, 2);
    le32(out, 44100);
    le32(out, 44100 * 4);
    le16(out, 4);
    le16(out, 16);
    out.write("data", 4);
    le32(out, dataBytes);
  }
  fs::resize_file(path, 44 + static_cast<uintmax_t>(dataBytes));
  return path;
}

TEST_F(DocumentLoadCancel, CancelShowsNoErrorAndLeavesNoSampleFile) {
  const std::string path = SparseHourWav(Path("hour.wav"));
  TestDocument t;
  LoadWatch watch(t);
  std::vector<int> progress;
  t.host.onProgress = [&](int permille) {
    progress.push_back(permille);
    if (permille > 0) t.host.Cancel();
  };
  t.doc.LoadFile(path);
  EXPECT_TRUE(t.messages.empty()) << t.messages[0];
  EXPECT_TRUE(t.doc.Cancelled());
  EXPECT_FALSE(t.doc.Ready());
  EXPECT_TRUE(t.doc.LoadFailed());
  EXPECT_EQ(t.doc.Table(), nullptr);
  EXPECT_EQ(watch.events, (std::vector<std::string>{"load failed", "ready"}));
  ASSERT_GE(progress.size(), 2u);
  EXPECT_LT(progress[progress.size() - 2], 500) << "the load ran on long after Cancel";
  EXPECT_EQ(progress.back(), 0) << "the progress value is reset at the end";
  EXPECT_TRUE(EngineTempFiles().empty());
}

}  // namespace
