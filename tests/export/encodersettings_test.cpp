// The encoder dialogs' rules and the settings blocks they leave in the document's slot: what
// each offers for a rate, the defaults, the controls that depend on others, the record a choice
// makes, when a stored block is reused, and how key=value text is checked.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "base/synchost.h"
#include "export/aacformat.h"
#include "export/encoding.h"
#include "export/flacformat.h"
#include "export/mp3format.h"
#include "export/oggformat.h"
#include "export/opusformat.h"
#include "export/wmaformat.h"

namespace fs = std::filesystem;

namespace {

// Reads a T at the given byte offset through memcpy, so the offset need not be aligned for T. A
// slot too short to hold the whole value gives a zero T, so a short block fails the comparison
// instead of being read past its end.
template <class T>
T Field(const TSettingsSlot& slot, size_t offset) {
  T value{};
  if (slot.size() >= offset + sizeof value) std::memcpy(&value, slot.data() + offset, sizeof value);
  return value;
}

// Returns the message of the EParamError that ApplyParams throws, or an empty string when the
// params were accepted; any other exception passes through to the test.
std::string ErrorOf(TDialogRequest& request, const TParams& params) {
  try {
    request.ApplyParams(params);
  } catch (const EParamError& e) {
    return e.what();
  }
  return "";
}

TEST(MpegSettings, ListsFollowTheRate) {
  const std::vector<int> a = {320, 256, 224, 192, 160, 128, 112, 96, 80, 64, 56, 48, 40, 32};
  const std::vector<int> b = {160, 144, 128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16, 8};
  // The 11025 Hz list is table b without its first two entries, so it starts at 128 and its
  // position 11 is 8, the values that the 8000 Hz lookups below expect.
  const std::vector<int> low(b.begin() + 2, b.end());
  TMpegSettingsRequest dialog;
  // A position set before the first Activate shows that filling the lists resets it to 0.
  dialog.bitrate = 3;
  // The first rate with a table fills the lists and selects their first entries.
  dialog.Activate(44100);
  EXPECT_EQ(dialog.items, a);
  EXPECT_EQ(dialog.bitrate, 0);
  EXPECT_EQ(dialog.maxbitrate, 0);
  EXPECT_EQ(TMpegSettingsRequest::BitrateAt(44100, dialog.bitrate), 320);
  // The same rate again keeps the choice; another rate refills.
  dialog.bitrate = 5;
  dialog.Activate(44100);
  EXPECT_EQ(dialog.bitrate, 5);
  dialog.Activate(22050);
  EXPECT_EQ(dialog.items, b);
  EXPECT_EQ(dialog.bitrate, 0);
  dialog.Activate(11025);
  EXPECT_EQ(dialog.items, low);
  // BitrateAt is called without a dialog, so its result depends on the rate and the position
  // alone, not on the lists held by this dialog.
  EXPECT_EQ(TMpegSettingsRequest::BitrateAt(8000, 0), 128);
  EXPECT_EQ(TMpegSettingsRequest::BitrateAt(8000, 11), 8);
  // A rate without a table leaves the lists alone, and every position means 128 kbps.
  dialog.bitrate = 2;
  dialog.Activate(96000);
  EXPECT_EQ(dialog.items, low);
  EXPECT_EQ(dialog.bitrate, 2);
  for (int position : {0, 5, 13}) {
    EXPECT_EQ(TMpegSettingsRequest::BitrateAt(96000, position), 128);
    EXPECT_EQ(TMpegSettingsRequest::BitrateAt(24000, position), 128);
  }
}

TEST(MpegSettings, ModeDecidesTheVisibleControlsAndTheRecord) {
  TMpegSettingsRequest dialog;
  dialog.Activate(44100);
  EXPECT_FALSE(dialog.MaxBitrateVisible());
  struct Case {
    TParams params;
    int channels;
    int32_t mode, preset, vbrHeader, enableVbr, vbrQuality, method;
    uint32_t bitrate, maxBitrate, abrBps;
    int32_t crc;
  };
  // The dialog is not reset between cases, so a key that a case leaves out keeps the previous
  // choice: the second case records bitrate 192 from the first, and the third keeps the second's
  // maximum of 256. The recorded quality is 8 minus the given one (8 gives 0, 2 gives 6, the
  // default 4 gives 4), crc 1 is recorded as -1, and the ABR average is stored in bits per second.
  const Case cases[] = {
      {{{"mode", "cbr"}, {"bitrate", "192"}}, 2, 0, 12, 0, 0, 4, -1, 192, 320, 0, 0},  // V4
      {{{"mode", "vbr"}, {"quality", "8"}, {"maxbitrate", "256"}, {"crc", "1"}},
       1,
       3,
       -1,
       -1,
       -1,
       0,
       0,
       192,
       256,
       0,
       -1},
      {{{"mode", "abr"}, {"avgbitrate", "128"}, {"quality", "2"}, {"crc", "0"}},
       2,
       0,
       11,
       0,
       -1,
       6,
       4,
       192,
       256,
       128000,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.params));
    dialog.ApplyParams(c.params);
    // The maximum bit rate shows when the recorded mode is 3 or the preset is not 12: hidden for
    // CBR (0, 12), shown for VBR (mode 3) and for ABR (preset 11).
    EXPECT_EQ(dialog.MaxBitrateVisible(), c.mode == 3 || c.preset != 12);
    const BE_CONFIG config = dialog.Config(44100, c.channels);
    TSettingsSlot slot;
    StoreSettings(slot, config, kMp3SettingsBytes);
    ASSERT_EQ(slot.size(), 349u);
    // The record's layout, read at its byte offsets.
    EXPECT_EQ(Field<uint32_t>(slot, 0), 256u);
    EXPECT_EQ(Field<uint32_t>(slot, 4), 1u);
    EXPECT_EQ(Field<uint32_t>(slot, 8), 331u);
    EXPECT_EQ(Field<uint32_t>(slot, 12), 44100u);
    EXPECT_EQ(Field<uint32_t>(slot, 16), 0u);
    EXPECT_EQ(Field<int32_t>(slot, 20), c.mode);
    EXPECT_EQ(Field<uint32_t>(slot, 24), c.bitrate);
    EXPECT_EQ(Field<uint32_t>(slot, 28), c.maxBitrate);
    EXPECT_EQ(Field<int32_t>(slot, 32), c.preset);
    EXPECT_EQ(Field<uint32_t>(slot, 36), 1u);
    EXPECT_EQ(Field<int32_t>(slot, 52), c.crc);
    EXPECT_EQ(Field<int32_t>(slot, 60), -1);
    EXPECT_EQ(Field<int32_t>(slot, 64), c.vbrHeader);
    EXPECT_EQ(Field<int32_t>(slot, 68), c.enableVbr);
    EXPECT_EQ(Field<int32_t>(slot, 72), c.vbrQuality);
    EXPECT_EQ(Field<uint32_t>(slot, 76), c.abrBps);
    EXPECT_EQ(Field<int32_t>(slot, 80), c.method);
    EXPECT_EQ(Field<uint16_t>(slot, 92), 5);
  }
  // With the channels unchanged, the MPEG version field is 0 at 22050 Hz and 1 at 32000 Hz.
  EXPECT_EQ(dialog.Config(22050, 2).dwMpegVersion, 0u);
  EXPECT_EQ(dialog.Config(32000, 2).dwMpegVersion, 1u);
}

TEST(EncoderSettings, DefaultsOfEachDialog) {
  TMpegSettingsRequest mpeg;
  EXPECT_EQ(mpeg.vbrmode, 0);
  EXPECT_EQ(mpeg.vbrquality, 4);  // LAME's V4
  EXPECT_FALSE(mpeg.crc);
  EXPECT_EQ(TMpegSettingsRequest::ModeNames()[mpeg.vbrmode], "Constant Bitrate (CBR)");
  TOggSettingsRequest ogg;
  EXPECT_EQ(ogg.qualityBar, 5);
  TOpusSettingsRequest opus;
  EXPECT_EQ(opus.vbrmode, 0);
  EXPECT_EQ(TOpusSettingsRequest::Bitrates()[opus.bitrate], 128);
  EXPECT_EQ(TOpusSettingsRequest::Bitrates().size(), 18u);
  TFlacSettingsRequest flac;
  EXPECT_EQ(TFlacSettingsRequest::DepthNames()[flac.bpsmode], "16 bit");
  EXPECT_EQ(flac.levelBar, 0);
  EXPECT_FALSE(flac.subsetBox);
  TAacSettingsRequest aac;
  EXPECT_EQ(TAacSettingsRequest::Bitrates()[aac.bitrate], 128);
  // Position 11 holding 44 pins the order of the AAC list, not only its default.
  EXPECT_EQ(TAacSettingsRequest::Bitrates()[11], 44);
}

TEST(EncoderSettings, BadValuesNameTheKeyAndWhatIsAllowed) {
  TMpegSettingsRequest mpeg;
  mpeg.Activate(44100);
  TOggSettingsRequest ogg;
  TOpusSettingsRequest opus;
  TFlacSettingsRequest flac;
  TAacSettingsRequest aac;
  TWmaSettingsRequest wma;
  // Show builds the WMA formats for a rate and a channel count, so the dialog must be shown before
  // its format can be checked.
  ASSERT_TRUE(wma.Show(44100, 2));
  const struct {
    TDialogRequest* request;
    TParams params;
    std::string message;
  } cases[] = {
      {&mpeg, {{"bitrate", "999"}}, "bitrate must be one of 320, 256, 224"},
      {&mpeg, {{"mode", "fast"}}, "mode must be one of cbr, vbr or abr (not 'fast')"},
      {&mpeg, {{"quality", "9"}}, "quality must be a whole number from 0 to 8 (not '9')"},
      {&mpeg, {{"crc", "maybe"}}, "crc must be one of 1, 0, yes"},
      {&mpeg, {{"level", "3"}}, "unknown setting 'level' for MP3 (known: mode, bitrate"},
      {&ogg, {{"quality", "11"}}, "quality must be a whole number from 0 to 10 (not '11')"},
      {&opus, {{"bitrate", "100"}}, "bitrate must be one of 510, 320"},
      {&opus, {{"mode", "abr"}}, "mode must be one of cbr or vbr (not 'abr')"},
      {&flac, {{"depth", "32"}}, "depth must be one of 24, 16 or 8 (not '32')"},
      {&flac, {{"level", "-1"}}, "level must be a whole number from 0 to 8"},
      {&aac, {{"bitrate", "100"}}, "bitrate must be one of 320, 256, 192"},
      {&wma, {{"codec", "wmav3"}}, "codec must be wmav2 or wmav1 (not 'wmav3')"},
      {&wma, {{"format", "12"}}, "format must be one of 320, 256, 192"},
  };
  // Each message is matched as a prefix (rfind at position 0), so only the start of a long list of
  // allowed values is checked; on a mismatch, ErrorOf is called again to print the whole message.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.params));
    EXPECT_EQ(ErrorOf(*c.request, c.params).rfind(c.message, 0), 0u)
        << ErrorOf(*c.request, c.params);
  }
  // Values are matched without regard to case; a good value changes the choice.
  EXPECT_EQ(ErrorOf(mpeg, {{"mode", "VBR"}, {"bitrate", "64"}}), "");
  EXPECT_EQ(mpeg.vbrmode, 1);
  EXPECT_EQ(mpeg.items[mpeg.bitrate], 64);
  EXPECT_EQ(ErrorOf(wma, {{"codec", "Windows Media Audio 1"}, {"format", "96"}}), "");
  // codecs maps the dialog's codec position to an index in WmaCodecs(); Chosen() gives the bit
  // rate in bits per second, so 96 gives 96000.
  EXPECT_EQ(WmaCodecs()[wma.codecs[wma.codec]].encoder, std::string("wmav1"));
  EXPECT_EQ(wma.Chosen()->bitrate, 96000);
}

TEST(WmaSettings, FormatsFitTheDocument) {
  TWmaSettingsRequest dialog;
  ASSERT_TRUE(dialog.Show(44100, 2));
  EXPECT_EQ(dialog.codecs, (std::vector<int>{0, 1}));
  EXPECT_EQ(dialog.codec, 0);
  ASSERT_FALSE(dialog.formats.empty());
  EXPECT_EQ(dialog.format, 0);
  // Every format offered matches the document's rate and channels and is 16-bit CBR, and no
  // description contains "A/V".
  for (const TWmaFormatEntry& entry : dialog.formats) {
    EXPECT_EQ(entry.sampleRate, 44100);
    EXPECT_EQ(entry.channels, 2);
    EXPECT_EQ(entry.vbr, 0);
    EXPECT_EQ(entry.bitsPerSample, 16);
    EXPECT_EQ(WmaFormatDescription(entry).find("A/V"), std::string::npos);
  }
  EXPECT_EQ(WmaFormatDescription(dialog.formats[0]), "320 kbps, 44 kHz, stereo CBR");
  // Low rates offer only what fits; rates above 48000 Hz nothing at all.
  ASSERT_TRUE(dialog.Show(8000, 1));
  EXPECT_EQ(dialog.formats.front().bitrate, 64000);
  // Show fails above 48000 Hz and clears the codec list, so Chosen() has nothing to return.
  EXPECT_FALSE(dialog.Show(96000, 2));
  EXPECT_TRUE(dialog.codecs.empty());
  EXPECT_EQ(dialog.Chosen(), nullptr);
}

// The dialog objects are reached through accessors and outlive each test; resetting them in SetUp
// keeps one test's choices out of the next.
class WriterSettingsSlot : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ResetWriterDialogs();
  }
};

// A stored block is used again only when it fits the document; otherwise the dialog shows.
TEST_F(WriterSettingsSlot, ReusedOnlyWhenItFits) {
  const struct {
    const char* ext;
    uint32_t rate;
    size_t bytes;
    size_t rateAt;  // where the block keeps the sample rate
  } cases[] = {{"mp3", 44100, 349, 12}, {"ogg", 44100, 12, 0}, {"opus", 48000, 16, 0},
               {"flac", 44100, 20, 0},  {"m4a", 44100, 12, 0}, {"wma", 44100, 28, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    SavingDocument t;
    ASSERT_TRUE(t.LoadSignal(root_, c.rate, 2, 5000, Music(c.rate)));
    const std::string name = Path(std::string("a.") + c.ext);
    t.doc.SaveAs(name);
    ASSERT_TRUE(t.doc.Saved());
    EXPECT_EQ(t.doc.WriterSettings().size(), c.bytes);
    EXPECT_EQ(Field<int32_t>(t.doc.WriterSettings(), c.rateAt), static_cast<int32_t>(c.rate));
    t.doc.Save();
    EXPECT_EQ(t.dialogs.size(), 1u);
    // Another channel count no longer fits (for MP3: the stored stereo mode).
    t.doc.ConvertFormatTo(c.rate, 1);
    // The dialog count rising to two and the file decoding as mono show that the new choice was
    // used.
    t.doc.Save();
    EXPECT_EQ(t.dialogs.size(), 2u);
    EXPECT_TRUE(t.doc.Saved());
    EXPECT_EQ(Decode(name).channels, 1);
    // Cancelling the dialog saves nothing.
    t.confirm = false;
    // With confirm false, the dialog callback returns false, so SaveAs stops without writing: no b
    // file, the document not saved, and nothing hidden left beside a.
    t.doc.SaveAs(Path(std::string("b.") + c.ext));
    EXPECT_FALSE(t.doc.Saved());
    EXPECT_FALSE(fs::exists(Path(std::string("b.") + c.ext)));
    EXPECT_TRUE(HiddenSiblings(name).empty());
  }
}

}  // namespace
