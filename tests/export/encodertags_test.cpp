// The document's six texts saved as tags in every format and read back by the project's decoder
// (so a tagged file opened, edited and saved keeps its tags), and a document without texts
// writing none of its own.
#include <gtest/gtest.h>

#include "export/encoding.h"

namespace {

class EncoderTags : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ResetWriterDialogs();
  }
};

const TMetadata kTags = {"7", "Tïtle ✓", "Ärtist", "Album", "Genre", "2021"};

TEST_F(EncoderTags, RoundTripThroughEveryFormat) {
  for (const char* ext : {"wav", "aiff", "mp3", "flac", "ogg", "opus", "m4a", "wma"}) {
    SCOPED_TRACE(ext);
    const uint32_t rate = std::string(ext) == "opus" ? 48000 : 44100;
    SavingDocument t;
    ASSERT_TRUE(t.LoadSignal(root_, rate, 2, 20000, Music(rate)));
    t.doc.Metadata() = kTags;
    const std::string path = Path(std::string("tagged.") + ext);
    t.doc.SaveAs(path);
    ASSERT_TRUE(t.doc.Saved());

    TestDocument back;
    back.doc.LoadFile(path);
    ASSERT_TRUE(back.doc.Ready());
    const TMetadata& m = back.doc.Metadata();
    EXPECT_EQ(m.title, kTags.title);
    // AIFF has chunks for the name and the author only, and FFmpeg reads the author chunk as
    // "author", not as the artist.
    if (std::string(ext) == "aiff") continue;
    EXPECT_EQ(m.artist, kTags.artist);
    EXPECT_EQ(m.album, kTags.album);
    EXPECT_EQ(m.genre, kTags.genre);
    EXPECT_EQ(m.track, kTags.track);
    EXPECT_EQ(m.date, kTags.date);
  }
}

// Without texts the Vorbis comment header holds exactly the encoder's name, and the other
// formats carry no text tag of the document's.
TEST_F(EncoderTags, NoTextsWriteNoTags) {
  for (const char* ext : {"wav", "mp3", "flac", "ogg", "opus", "m4a", "wma"}) {
    SCOPED_TRACE(ext);
    const uint32_t rate = std::string(ext) == "opus" ? 48000 : 44100;
    SavingDocument t;
    ASSERT_TRUE(t.LoadSignal(root_, rate, 1, 20000, Music(rate)));
    const std::string path = Path(std::string("plain.") + ext);
    t.doc.SaveAs(path);
    ASSERT_TRUE(t.doc.Saved());
    std::map<std::string, std::string> tags = ProbeFile(path).tags;
    if (std::string(ext) == "ogg") {
      EXPECT_EQ(tags, (std::map<std::string, std::string>{{"encoder", "Corvalent"}}));
      continue;
    }
    for (const char* key : {"title", "artist", "album", "genre", "track", "date"})
      EXPECT_EQ(tags.count(key), 0u) << key;
  }
}

}  // namespace
