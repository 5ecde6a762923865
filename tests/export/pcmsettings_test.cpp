// The WAV/AIFF settings dialog's logic: which rows are offered, the preselection and how
// key=value text picks a row.
#include <gtest/gtest.h>

#include <vector>

#include "export/pcmformat.h"

namespace {

// Builds a float-sample format of the given channels and rate and returns the settings request of
// the WAV or AIFF writer for it, so each case sees what that dialog would offer.
TWavSettingsRequest RequestFor(bool wav, uint32_t rate, int channels) {
  const TWaveFormat format = MakeFloatFormat(channels, rate);
  return wav ? TWAVWriter("x.wav").SettingsRequest(format)
             : TAIFFWriter("x.aiff").SettingsRequest(format);
}

TEST(WavSettings, OffersRowsFittingRateAndChannels) {
  struct Case {
    bool wav;
    uint32_t rate;
    int channels;
    // Indices into CodecTable(). The cases show WAV offering the AIFF rows plus more at some
    // rates: at 44100 Hz stereo, WAV adds row 25 to the seven AIFF rows.
    std::vector<int> rows;  // table rows expected, in order
  };
  const Case cases[] = {
      {true, 44100, 2, {0, 1, 2, 3, 5, 7, 9, 25}},
      {false, 44100, 2, {0, 1, 2, 3, 5, 7, 9}},
      {true, 8000, 1, {0, 1, 2, 3, 4, 6, 8, 10, 14, 18}},
      {false, 8000, 1, {0, 1, 2, 3, 4, 6, 8}},
      {true, 48000, 1, {0, 1, 2, 3, 4, 6, 8}},
      {true, 22050, 2, {0, 1, 2, 3, 5, 7, 9, 23}},
      {true, 11025, 1, {0, 1, 2, 3, 4, 6, 8, 11, 15, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.wav ? "WAV " : "AIFF ") << c.rate << "/" << c.channels);
    const TWavSettingsRequest request = RequestFor(c.wav, c.rate, c.channels);
    std::vector<TCodec> expected;
    // Whole table entries are compared, not only their names, so reordering the table changes what
    // every case expects.
    for (int row : c.rows) expected.push_back(CodecTable()[row]);
    EXPECT_EQ(request.rows, expected);
    EXPECT_EQ(request.caption, c.wav ? "WAV Settings" : "AIFF Settings");
    EXPECT_EQ(request.DialogName(), "wavsettings");
    // Checked before indexing rows, so a selection of -1 stops the case instead of reading out of
    // range.
    ASSERT_GE(request.selected, 0);
    EXPECT_EQ(request.rows[request.selected].name, "PCM signed 16 bit");
  }
}

TEST(WavSettings, CodecParameterPicksAnOfferedRow) {
  struct Case {
    const char* codec;
    uint32_t rate;
    int channels;
    int row;  // table row expected
  };
  // One key can resolve to different rows by format: "float" gives row 4 for mono and row 5 for
  // stereo at 44100 Hz, and "ms-adpcm" gives row 21 at 11025 Hz and row 25 at 44100 Hz.
  const Case cases[] = {
      {"u8", 44100, 2, 0},
      {"pcm16", 44100, 2, 1},
      {"pcm24", 44100, 2, 2},
      {"pcm32", 44100, 1, 3},
      {"float", 44100, 1, 4},
      {"float", 44100, 2, 5},
      {"ulaw", 48000, 1, 6},
      {"alaw", 48000, 2, 9},
      {"ima-adpcm", 8000, 1, 10},
      {"ima-adpcm", 44100, 1, 13},
      {"gsm", 22050, 1, 16},
      {"ms-adpcm", 11025, 2, 21},
      {"ms-adpcm", 44100, 2, 25},
      {"PCM signed 24 bit", 44100, 2, 2},
      {"pcm signed 32 BIT", 44100, 2, 3},
      {"IEEE float signed 32 bit", 8000, 2, 5},
      {"\xCE\xBC-law", 44100, 2, 7},
      {"mu-law", 44100, 1, 6},
      {"GSM 6.10, 13kbps", 8000, 1, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codec << " " << c.rate << "/" << c.channels);
    TWavSettingsRequest request = RequestFor(true, c.rate, c.channels);
    request.ApplyParams({{"codec", c.codec}});
    ASSERT_GE(request.selected, 0);
    // selected indexes the offered rows, not the table, so the entry is compared rather than the
    // index.
    EXPECT_EQ(request.rows[request.selected], CodecTable()[c.row]);
  }
}

TEST(WavSettings, RejectsWhatIsNotOffered) {
  TWavSettingsRequest request = RequestFor(true, 48000, 1);
  const int preselected = request.selected;
  // An empty parameter map keeps the preselection.
  request.ApplyParams({});
  EXPECT_EQ(request.selected, preselected);

  // A codec of the table that this format does not offer names what is offered.
  try {
    request.ApplyParams({{"codec", "gsm"}});
    FAIL() << "gsm accepted at 48000 Hz";
  } catch (const EParamError& e) {
    // The message must say "not offered" and list each offered row as its quoted name followed by
    // its key.
    EXPECT_NE(std::string(e.what()).find("not offered"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("\"PCM signed 16 bit\" (pcm16)"), std::string::npos)
        << e.what();
  }
  // Throws for a row name this format does not offer, an unknown codec, an empty value, an unknown
  // key, and an unknown key beside a valid codec.
  EXPECT_THROW(request.ApplyParams({{"codec", "GSM 6.10, 72kbps"}}), EParamError);
  EXPECT_THROW(request.ApplyParams({{"codec", "mp3"}}), EParamError);
  EXPECT_THROW(request.ApplyParams({{"codec", ""}}), EParamError);
  EXPECT_THROW(request.ApplyParams({{"bitrate", "128"}}), EParamError);
  EXPECT_THROW(request.ApplyParams({{"codec", "pcm24"}, {"quality", "1"}}), EParamError);
  // AIFF offers no ADPCM at any rate.
  TWavSettingsRequest aiff = RequestFor(false, 8000, 1);
  EXPECT_THROW(aiff.ApplyParams({{"codec", "ima-adpcm"}}), EParamError);
  // No failed ApplyParams moved the selection, not even the call that also named a valid pcm24.
  EXPECT_EQ(request.selected, preselected);
}

}  // namespace
