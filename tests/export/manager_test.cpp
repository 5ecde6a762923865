#include "export/manager.h"

#include <gtest/gtest.h>

#include "export/pcmformat.h"

namespace {

TEST(EncManager, FindsWriterByCaseInsensitiveExtension) {
  const TEncManager& manager = EncManager();
  struct Case {
    const char* name;
    const char* extension;  // the class expected, "" for none
  };
  const Case cases[] = {
      {"/music/song.wav", "wav"}, {"/music/SONG.WAV", "wav"}, {"take.Aiff", "aiff"},
      {"/a.b/c.aiff", "aiff"},    {"take.aif", ""},           {"archive.wav.gz", ""},
      {"/music.wav/readme", ""},  {"noextension", ""},        {"song.xyz", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto writer = manager.FindWriter(c.name);
    EXPECT_EQ(manager.CanWrite(c.name), *c.extension != '\0');
    if (std::string(c.extension) == "wav") {
      ASSERT_NE(dynamic_cast<TWAVWriter*>(writer.get()), nullptr);
      EXPECT_EQ(writer->FileName(), c.name);
    } else if (std::string(c.extension) == "aiff") {
      ASSERT_NE(dynamic_cast<TAIFFWriter*>(writer.get()), nullptr);
    } else {
      EXPECT_EQ(writer, nullptr);
    }
  }
}

TEST(EncManager, FilterStringFollowsRegistrationOrder) {
  const TEncManager& manager = EncManager();
  EXPECT_EQ(manager.FilterString(), "WAV files (*.wav)|*.wav|AIFF files (*.aiff)|*.aiff");
  ASSERT_EQ(manager.Classes().size(), 2u);
  EXPECT_EQ(manager.Classes()[0].extension, "wav");
  EXPECT_EQ(manager.Classes()[1].extension, "aiff");
}

TEST(EncManager, RegisteringAgainKeepsOneEntryPerClass) {
  TEncManager manager;
  EXPECT_FALSE(manager.CanWrite("a.wav"));
  manager.RegisterWriters();
  manager.RegisterWriters();
  EXPECT_EQ(manager.FilterString(), EncManager().FilterString());
}

TEST(FileExt, LowerAndChange) {
  EXPECT_EQ(LowerFileExt("/x/Song.WaV"), ".wav");
  EXPECT_EQ(LowerFileExt("/x.y/song"), "");
  EXPECT_EQ(ChangeFileExt("/x/song.mp3", ".wav"), "/x/song.wav");
  EXPECT_EQ(ChangeFileExt("/x.y/song", ".aiff"), "/x.y/song.aiff");
}

}  // namespace
