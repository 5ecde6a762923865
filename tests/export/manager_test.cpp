/*
 * Checks the shared writer manager. It picks a writer class from the last extension of a path,
 * ignoring letter case, and its Save-dialog filter string and class list follow registration
 * order. Registering the writers twice leaves one entry per class. The file-extension helpers
 * lower-case an extension and replace or append one.
 */
#include "export/manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/aacformat.h"
#include "export/libvorbis.h"
#include "export/oggformat.h"
#include "export/pcmformat.h"

namespace {

TEST(EncManager, FindsWriterByCaseInsensitiveExtension) {
  const TEncManager& manager = EncManager();
  struct Case {
    const char* name;
    const char* extension;  // the class expected, "" for none
  };
  // Only the last dot of the last path component counts: "archive.wav.gz" and "/music.wav/readme"
  // find no writer. "take.aif" finds none either, because only "aiff" is registered.
  const Case cases[] = {
      {"/music/song.wav", "wav"}, {"/music/SONG.WAV", "wav"}, {"take.Aiff", "aiff"},
      {"/a.b/c.aiff", "aiff"},    {"take.aif", ""},           {"archive.wav.gz", ""},
      {"/music.wav/readme", ""},  {"noextension", ""},        {"song.xyz", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto writer = manager.FindWriter(c.name);
    // CanWrite must agree with FindWriter: true exactly where a class is expected, that is where
    // the extension string is non-empty.
    EXPECT_EQ(manager.CanWrite(c.name), *c.extension != '\0');
    if (std::string(c.extension) == "wav") {
      ASSERT_NE(dynamic_cast<TWAVWriter*>(writer.get()), nullptr);
      // A path that already ends in a WAV extension, in any case, is kept unchanged as the
      // writer's file name.
      EXPECT_EQ(writer->FileName(), c.name);
    } else if (std::string(c.extension) == "aiff") {
      ASSERT_NE(dynamic_cast<TAIFFWriter*>(writer.get()), nullptr);
    } else {
      EXPECT_EQ(writer, nullptr);
    }
  }
}

// WMA is offered because the linked FFmpeg has its encoders; the Save dialog's filter index i
// stands for class i.
TEST(EncManager, FilterStringFollowsRegistrationOrder) {
  const TEncManager& manager = EncManager();
  EXPECT_EQ(manager.FilterString(),
            "WAV files (*.wav)|*.wav|MP3 files (*.mp3)|*.mp3|Ogg Opus files (*.opus)|*.opus|"
            "FLAC files (*.flac)|*.flac|AIFF files (*.aiff)|*.aiff|"
            "Ogg Vorbis files (*.ogg)|*.ogg|Windows Media Audio files (*.wma)|*.wma|"
            "MPEG4 AAC Audio (*.m4a)|*.m4a");
  std::vector<std::string> extensions;
  for (const TWriterClass& writer : manager.Classes()) {
    extensions.push_back(writer.extension);
    // Every registered class must carry settings help text.
    EXPECT_FALSE(writer.settingsHelp.empty()) << writer.extension;
  }
  EXPECT_EQ(extensions,
            (std::vector<std::string>{"wav", "mp3", "opus", "flac", "aiff", "ogg", "wma", "m4a"}));
  // Each extension makes its own class, whatever the letter case.
  for (const std::string& extension : extensions) {
    // A lower-case extension on a path with a dotted-free folder must come back as that same
    // extension in the writer's file name.
    const auto writer = manager.FindWriter("/x/song." + extension);
    ASSERT_NE(writer, nullptr) << extension;
    EXPECT_EQ(LowerFileExt(writer->FileName()), "." + extension);
  }
  EXPECT_NE(dynamic_cast<TAACwriter*>(manager.FindWriter("a.M4A").get()), nullptr);
  EXPECT_NE(dynamic_cast<TOGGWriter*>(manager.FindWriter("a.Ogg").get()), nullptr);
  // Once the Ogg Vorbis class is registered, both library state values are expected to be at least
  // 1.
  EXPECT_GE(VorbisLibraryState(kOggLibrary), 1);
  EXPECT_GE(VorbisLibraryState(kVorbisLibrary), 1);
}

TEST(EncManager, RegisteringAgainKeepsOneEntryPerClass) {
  // A manager built here starts empty, so it cannot write until RegisterWriters runs. The second
  // call must add no duplicates, which shows as the filter string matching the shared manager's.
  TEncManager manager;
  EXPECT_FALSE(manager.CanWrite("a.wav"));
  manager.RegisterWriters();
  manager.RegisterWriters();
  EXPECT_EQ(manager.FilterString(), EncManager().FilterString());
}

TEST(FileExt, LowerAndChange) {
  EXPECT_EQ(LowerFileExt("/x/Song.WaV"), ".wav");
  // A dot in a folder name is not an extension, so there is none to report, and ChangeFileExt
  // appends the new one instead.
  EXPECT_EQ(LowerFileExt("/x.y/song"), "");
  EXPECT_EQ(ChangeFileExt("/x/song.mp3", ".wav"), "/x/song.wav");
  EXPECT_EQ(ChangeFileExt("/x.y/song", ".aiff"), "/x.y/song.aiff");
}

}  // namespace
