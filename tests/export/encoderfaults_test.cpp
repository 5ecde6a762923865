// Saves that do not complete, in every format: a disk that fills up in the middle of the audio
// or only when the encoder writes its last bytes, and a save cancelled while it runs. Each must
// leave the file that was there as it was and no partial file beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "export/encoding.h"
#include "support/childprocess.h"

namespace fs = std::filesystem;

namespace {

struct Format {
  const char* ext;
  uint32_t rate;
  TParams settings;
};

const Format kFormats[] = {
    {"wav", 44100, {{"codec", "pcm16"}}},
    {"aiff", 44100, {{"codec", "pcm24"}}},
    {"mp3", 44100, {{"mode", "vbr"}, {"bitrate", "32"}}},
    {"flac", 44100, {{"depth", "16"}}},
    {"ogg", 44100, {{"quality", "4"}}},
    {"opus", 48000, {{"mode", "vbr"}}},
    {"m4a", 44100, {{"bitrate", "128"}}},
    {"wma", 44100, {{"format", "64"}}},
};

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class EncoderFaults : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ResetWriterDialogs();
  }
};

TEST_F(EncoderFaults, FullDiskKeepsThePreviousFile) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.ext);
    const int64_t frames = 3 * format.rate;
    // The size of the complete file tells where the disk may end: halfway through the audio,
    // or one byte before the end, which only the encoder's last writes reach.
    uintmax_t size = 0;
    {
      SavingDocument t;
      t.settings = format.settings;
      ASSERT_TRUE(t.LoadSignal(root_, format.rate, 2, frames, Music(format.rate)));
      t.doc.SaveAs(Path(std::string("full.") + format.ext));
      ASSERT_TRUE(t.doc.Saved());
      size = fs::file_size(Path(std::string("full.") + format.ext));
    }
    const std::string target = Path(std::string("keep.") + format.ext);
    for (const uintmax_t limit : {size / 2, size - 1}) {
      SCOPED_TRACE(testing::Message() << "disk ends at " << limit << " of " << size);
      { std::ofstream(target) << "previous content"; }
      const Failures failures = InChild([&](Failures& f) {
        SavingDocument t;
        t.settings = format.settings;
        Check(f, t.LoadSignal(root_, format.rate, 2, frames, Music(format.rate)), "load failed");
        LimitFileSize(limit);
        t.doc.SaveAs(target);
        Check(f,
              t.exceptions == std::vector<std::string>{"Could not write " + target +
                                                       ": Can not write data to the disk!"},
              "exceptions: " + ::testing::PrintToString(t.exceptions));
        Check(f, t.messages.empty(), "messages: " + ::testing::PrintToString(t.messages));
        Check(f, !t.doc.Saved(), "Saved() after a failed save");
        Check(f, Content(target) == "previous content", "the previous file was changed");
        Check(f, HiddenSiblings(target).empty(), "a partial file was left");
      });
      EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
      EXPECT_EQ(Content(target), "previous content");
    }
  }
}

TEST_F(EncoderFaults, CancelKeepsThePreviousFile) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.ext);
    const std::string target = Path(std::string("keep.") + format.ext);
    { std::ofstream(target) << "previous content"; }
    SavingDocument t;
    t.settings = format.settings;
    // An hour, so that the save is still far from its end when the cancel arrives, however
    // busy the machine.
    t.doc.NewDocument("long", format.rate, 2);
    t.doc.InsertSilenceFrames(0, int64_t{3600} * format.rate);
    t.host.onProgress = [&](int permille) {
      if (permille > 0) t.host.Cancel();
    };
    t.doc.SaveAs(target);
    EXPECT_TRUE(t.doc.Cancelled());
    EXPECT_FALSE(t.doc.Saved());
    EXPECT_TRUE(t.messages.empty() && t.exceptions.empty());
    EXPECT_EQ(Content(target), "previous content");
    EXPECT_TRUE(HiddenSiblings(target).empty());
  }
}

}  // namespace
