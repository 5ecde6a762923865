// Each writer's own rules at the edges: FLAC's quantising and clamping, the extension the
// lossy writers insist on, Ogg's stream serials, the rates a format cannot take, and the
// messages when a file cannot be made.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <memory>

#include "export/aacformat.h"
#include "export/encoding.h"
#include "export/flacformat.h"
#include "export/manager.h"
#include "export/oggformat.h"

namespace fs = std::filesystem;

namespace {

class EncoderEdges : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ResetWriterDialogs();
    EncManager();  // the registry loads the Vorbis libraries, as at the program's start
    host_.onDialog = [this](TDialogRequest& request) {
      request.ApplyParams(settings_);
      return true;
    };
    host_.onMessage = [this](const std::string& caption, const std::string& text, TMsgIcon,
                             unsigned) {
      messages_.push_back(caption + ": " + text);
      return TMsgResult::OK;
    };
  }

  // Writes `samples` through the writer contract; the writer's final name, or "" when Open
  // refused.
  std::string Write(const std::string& name, uint32_t rate, int channels,
                    const std::vector<float>& samples) {
    auto writer = EncManager().FindWriter(name);
    if (!writer || !writer->Open(MakeFloatFormat(channels, rate), slot_)) return "";
    writer->Write(samples.data(), static_cast<int64_t>(samples.size()) * 4, channels);
    writer->Finish();
    return writer->FileName();
  }

  TSyncHost host_;
  TScopedHost scope_{host_};
  TParams settings_;
  TSettingsSlot slot_;
  std::vector<std::string> messages_;
};

TEST_F(EncoderEdges, FlacRoundsToEvenAndClampsAtEveryDepth) {
  const std::vector<float> samples = {1.0f,  -1.0f,        1.5f,         -1.5f,
                                      0.25f, 1.5f / 32768, 2.5f / 32768, -0.5f / 32768};
  const struct {
    const char* depth;
    int bits;
    std::vector<int> expected;
  } cases[] = {
      {"16", 16, {32767, -32768, 32767, -32768, 8192, 2, 2, 0}},
      {"8", 8, {127, -128, 127, -128, 32, 0, 0, 0}},
      {"24", 24, {8388607, -8388608, 8388607, -8388608, 2097152, 384, 640, -128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    slot_.clear();
    settings_ = {{"depth", c.depth}};
    const std::string path = Write(Path(std::string("d") + c.depth + ".flac"), 44100, 1, samples);
    ASSERT_FALSE(path.empty());
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<int> read(samples.size());
    EXPECT_EQ(sf_read_int(file, read.data(), static_cast<sf_count_t>(read.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    for (int& v : read) v >>= 32 - c.bits;  // libsndfile scales to 32 bits
    EXPECT_EQ(read, c.expected);
  }
}

// Lossy writers make the file under their own extension, whatever the name asked for.
TEST_F(EncoderEdges, ExtensionIsForced) {
  const std::vector<float> samples = Render(Music(48000), 4800, 2);
  struct Case {
    std::unique_ptr<TAudioWriter> writer;
    const char* expected;
  };
  Case cases[] = {{std::make_unique<TOGGWriter>(Path("a.oga")), "a.ogg"},
                  {std::make_unique<TAACwriter>(Path("b.mp4")), "b.m4a"},
                  {EncManager().FindWriter(Path("c.opus")), "c.opus"},
                  {EncManager().FindWriter(Path("d.WMA")), "d.WMA"}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.expected);
    slot_.clear();
    ASSERT_TRUE(c.writer->Open(MakeFloatFormat(2, 48000), slot_));
    c.writer->Write(samples.data(), static_cast<int64_t>(samples.size()) * 4, 2);
    c.writer->Finish();
    EXPECT_EQ(c.writer->FileName(), Path(c.expected));
    EXPECT_TRUE(fs::exists(Path(c.expected)));
  }
}

TEST_F(EncoderEdges, OggSerialsDifferAndQualityScales) {
  const std::vector<float> samples = Render(Music(44100), 44100, 2);
  std::vector<int> serials;
  std::vector<uintmax_t> sizes;
  for (const char* quality : {"0", "10"}) {
    slot_.clear();
    settings_ = {{"quality", quality}};
    TOGGWriter writer(Path(std::string("q") + quality + ".ogg"));
    ASSERT_TRUE(writer.Open(MakeFloatFormat(2, 44100), slot_));
    writer.Write(samples.data(), static_cast<int64_t>(samples.size()) * 4, 2);
    writer.Finish();
    serials.push_back(writer.SerialNumber());
    sizes.push_back(fs::file_size(writer.FileName()));
  }
  EXPECT_NE(serials[0], serials[1]);
  EXPECT_GT(sizes[1], sizes[0] * 3 / 2) << "quality 10 must spend far more bits than quality 0";
}

TEST_F(EncoderEdges, RatesAFormatCannotTake) {
  // WMA stops at 48000 Hz: the dialog never shows and nothing is written.
  EXPECT_EQ(Write(Path("hi.wma"), 96000, 2, Render(Music(96000), 9600, 2)), "");
  EXPECT_EQ(messages_, std::vector<std::string>{
                           "Error: Audio format [96000Hz/2channel(s)] not supported by Windows "
                           "Media Encoder"});
  EXPECT_FALSE(fs::exists(Path("hi.wma")));
  // MP3 takes any rate and leaves the choice of the coded rate to the encoder; without a
  // table every list position means 128 kbps.
  settings_ = {{"mode", "cbr"}};
  const std::string mp3 = Write(Path("hi.mp3"), 96000, 2, Render(Music(96000), 3 * 96000, 2));
  ASSERT_FALSE(mp3.empty());
  const Probe probe = ProbeFile(mp3);
  EXPECT_EQ(probe.rate, 48000);
  EXPECT_NEAR(PacketBytes(mp3) * 8.0 / 3 / 1000, 128, 128 * 0.05);
  // Opus's highest rate for one channel: the library's answer decides, and it takes it.
  slot_.clear();
  settings_ = {{"bitrate", "510"}};
  EXPECT_FALSE(Write(Path("mono.opus"), 48000, 1, Render(Music(48000), 4800, 1)).empty());
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(EncoderEdges, AacFramesAndItsSmallestBitRates) {
  settings_ = {{"bitrate", "44"}};
  TAACwriter writer(Path("x.m4a"));
  ASSERT_TRUE(writer.Open(MakeFloatFormat(2, 48000), slot_));
  EXPECT_EQ(writer.SamplesPerCall(), 2048);
  EXPECT_EQ(TAacSettingsRequest::Bitrates()[slot_[8]], 44);
}

TEST_F(EncoderEdges, FilesThatCannotBeMadeAreReported) {
  const struct {
    const char* ext;
    const char* message;
  } cases[] = {
      {"mp3", "Could not create MP3 file: "},
      {"flac", "Could not create FLAC file: "},
      {"ogg", "Could not create OGG file: "},
      {"opus", "Could not create OPUS file: "},
      {"m4a", "Could not create MP4 AAC file: "},
      {"wma", "WMA error: Can not set output file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    messages_.clear();
    slot_.clear();
    const std::string path = Path(std::string("missing/x.") + c.ext);
    EXPECT_EQ(Write(path, 48000, 2, Render(Music(48000), 100, 2)), "");
    ASSERT_EQ(messages_.size(), 1u);
    // The specified text, then why: here the folder that is missing.
    const std::string expected =
        std::string("Error: ") + c.message + (std::string(c.ext) == "wma" ? "" : path);
    EXPECT_EQ(messages_[0].substr(0, expected.size()), expected);
    EXPECT_NE(messages_[0].find("No such file or directory", expected.size()), std::string::npos)
        << messages_[0];
  }
  EXPECT_FALSE(fs::exists(Path("missing")));
  // A rate the AAC encoder does not take: its list is the reason.
  messages_.clear();
  slot_.clear();
  EXPECT_EQ(Write(Path("hi.m4a"), 192000, 2, Render(Music(192000), 1000, 2)), "");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Error: Could not create MP4 AAC file: " + Path("hi.m4a") +
                              ": Unable to set the sample rate (aac takes 96000, 88200, 64000, "
                              "48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350 "
                              "Hz, not 192000 Hz)");
}

}  // namespace
