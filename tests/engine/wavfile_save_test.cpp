// Saving through the document: samples that survive a load and a save bit for bit, the container
// the codec asks for, when the settings dialog shows, selections, refusals and cancellation.
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/document.h"
#include "export/pcmformat.h"

namespace fs = std::filesystem;

namespace {

const std::string kOpusRateText =
    "Warning: Current sampling rate not supported by OPUS encoder (allowed only 8000, 12000, "
    "16000, 24000 and 48000Hz). Please convert the format before saving or select another codec.";

// Answers the WAV/AIFF settings dialog with one codec and counts how often it was shown.
struct CodecDialog {
  std::string codec = "pcm16";
  std::vector<std::string> captions;
  bool confirm = true;
  explicit CodecDialog(TestDocument& t) {
    t.host.onDialog = [this](TDialogRequest& request) {
      auto* wav = dynamic_cast<TWavSettingsRequest*>(&request);
      EXPECT_NE(wav, nullptr) << request.DialogName();
      if (wav) captions.push_back(wav->caption);
      request.ApplyParams({{"codec", codec}});
      return confirm;
    };
  }
  size_t Shown() const { return captions.size(); }
};

template <typename T>
std::vector<T> ReadAs(const std::string& path, SF_INFO* info) {
  *info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, info);
  if (!file) return {};
  std::vector<T> data(static_cast<size_t>(info->frames * info->channels));
  if constexpr (std::is_same_v<T, short>)
    sf_readf_short(file, data.data(), info->frames);
  else
    sf_readf_int(file, data.data(), info->frames);
  sf_close(file);
  return data;
}

// The format tag of a RIFF/WAVE file's fmt chunk (it follows "RIFF", size, "WAVE", "fmt ", size).
int WaveFormatTag(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[22] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  return header[20] | header[21] << 8;
}


// Every 16-bit value, both extremes included, in a random order.
SampleFn EveryShort() {
  auto values = std::make_shared<std::vector<float>>();
  for (int v = -32768; v <= 32767; ++v) values->push_back(static_cast<float>(v) / 32768.0f);
  std::shuffle(values->begin(), values->end(), std::mt19937(7));
  return [values](int64_t f, int c) { return (*values)[(f * 2 + c) % values->size()]; };
}

class DocumentSave : public TempFolderTest {};

TEST_F(DocumentSave, Pcm16RoundTripIsBitIdenticalAndPlainWav) {
  const std::string in = Path("in.wav"), out = Path("out.wav");
  WriteSoundFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 40000, EveryShort());
  TestDocument t;
  CodecDialog dialog(t);
  t.doc.LoadFile(in);
  ASSERT_TRUE(t.doc.Ready());
  t.doc.SaveAs(out);
  EXPECT_EQ(dialog.captions, std::vector<std::string>{"WAV Settings"});
  EXPECT_EQ(t.host.LastCaption(), "Saving Audio File: out.wav");
  EXPECT_TRUE(t.doc.Saved());
  EXPECT_FALSE(t.doc.Modified());
  EXPECT_EQ(t.doc.FileName(), out);
  EXPECT_TRUE(t.messages.empty() && t.exceptions.empty());

  SF_INFO a, b;
  const auto source = ReadAs<short>(in, &a);
  const auto written = ReadAs<short>(out, &b);
  EXPECT_EQ(b.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(b.samplerate, 44100);
  EXPECT_EQ(b.channels, 2);
  EXPECT_TRUE(written == source) << "the saved samples differ from the loaded ones";
  EXPECT_EQ(WaveFormatTag(out), 1);
  EXPECT_TRUE(HiddenSiblings(out).empty());
}

TEST_F(DocumentSave, Pcm24WritesExtensibleWithTheSameSamples) {
  const std::string in = Path("in24.wav"), out = Path("out24.wav");
  WriteSoundFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 30000, Sine(997, 48000, 0.9f));
  TestDocument t;
  CodecDialog dialog(t);
  dialog.codec = "pcm24";
  t.doc.LoadFile(in);
  t.doc.SaveAs(out);
  ASSERT_TRUE(t.doc.Saved());
  SF_INFO a, b;
  const auto source = ReadAs<int>(in, &a);
  const auto written = ReadAs<int>(out, &b);
  EXPECT_EQ(b.format, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24);
  EXPECT_EQ(WaveFormatTag(out), 0xFFFE);
  EXPECT_TRUE(written == source);
}

// The settings chosen for a Save As serve the following plain Saves; a new Save As asks again.
TEST_F(DocumentSave, DialogShowsOncePerSaveAs) {
  const std::string in = Path("in.wav"), out = Path("out.wav");
  WriteSoundFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 5000, Sine(440, 44100));
  TestDocument t;
  CodecDialog dialog(t);
  dialog.codec = "pcm24";
  t.doc.LoadFile(in);
  t.doc.SaveAs(out);
  ASSERT_TRUE(t.doc.Saved());
  EXPECT_EQ(dialog.Shown(), 1u);
  t.doc.InsertSilenceFrames(0, 100);
  EXPECT_TRUE(t.doc.Modified());
  t.doc.Save();
  EXPECT_EQ(dialog.Shown(), 1u) << "Save must reuse the settings of the Save As";
  EXPECT_TRUE(t.doc.Saved());
  EXPECT_FALSE(t.doc.Modified());
  SF_INFO info;
  EXPECT_EQ(ReadAs<int>(out, &info).size(), 5100u);
  EXPECT_EQ(info.format, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24);
  t.doc.SaveAs(out);
  EXPECT_EQ(dialog.Shown(), 2u);
  // A new sample rate no longer fits the settings: the next Save asks again, once.
  t.doc.ConvertFormatTo(22050, 1);
  t.doc.Save();
  EXPECT_EQ(dialog.Shown(), 3u);
  t.doc.Save();
  EXPECT_EQ(dialog.Shown(), 3u);
  EXPECT_EQ(ReadAs<int>(out, &info).size(), 2550u);
  EXPECT_EQ(info.samplerate, 22050);
  EXPECT_TRUE(HiddenSiblings(out).empty());
}

// Cancelling the settings dialog of a Save As changes nothing: no file, old name, old settings.
TEST_F(DocumentSave, CancelledSaveAsDialogKeepsNameAndSettings) {
  const std::string in = Path("in.wav");
  WriteSoundFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 5000, Sine(440, 44100));
  TestDocument t;
  CodecDialog dialog(t);
  t.doc.LoadFile(in);
  t.doc.SaveAs(Path("first.wav"));
  const TSettingsSlot settings = t.doc.WriterSettings();
  ASSERT_FALSE(settings.empty());
  dialog.confirm = false;
  t.doc.SaveAs(Path("second.wav"));
  EXPECT_FALSE(fs::exists(Path("second.wav")));
  EXPECT_EQ(t.doc.FileName(), Path("first.wav"));
  EXPECT_EQ(t.doc.WriterSettings(), settings);
  EXPECT_FALSE(t.doc.Saved());
  EXPECT_TRUE(HiddenSiblings(in).empty());
}

// Save Selection writes frames [first, last] and leaves the document's own name, settings and
// modified state alone: the document itself has not been saved.
TEST_F(DocumentSave, SaveSelectionWritesExactlyTheSelection) {
  const std::string in = Path("in.wav"), part = Path("part.wav");
  WriteSoundFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 10000, EveryShort());
  TestDocument t;
  CodecDialog dialog(t);
  dialog.codec = "pcm24";
  t.doc.LoadFile(in);
  t.doc.SaveAs(Path("doc.wav"));
  const TSettingsSlot settings = t.doc.WriterSettings();
  t.doc.Mute(true, 0, 9);
  ASSERT_TRUE(t.doc.Modified());

  dialog.codec = "pcm16";
  t.doc.SaveSelection(part, 1000, 2999);
  EXPECT_EQ(dialog.Shown(), 2u);
  EXPECT_TRUE(t.doc.Saved());
  EXPECT_EQ(t.host.LastCaption(), "Saving Audio File: doc.wav");
  SF_INFO a, b;
  const auto source = ReadAs<short>(in, &a);
  const auto written = ReadAs<short>(part, &b);
  EXPECT_EQ(b.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(written, std::vector<short>(source.begin() + 2000, source.begin() + 6000));
  EXPECT_EQ(t.doc.FileName(), Path("doc.wav"));
  EXPECT_EQ(t.doc.WriterSettings(), settings);
  EXPECT_TRUE(t.doc.Modified()) << "saving a selection elsewhere does not save the document";

  t.doc.Save();  // still the document's own settings: no dialog, 24-bit
  EXPECT_EQ(dialog.Shown(), 2u);
  EXPECT_FALSE(t.doc.Modified());
  SF_INFO c;
  EXPECT_EQ(ReadAs<int>(Path("doc.wav"), &c).size(), 20000u);
  EXPECT_EQ(c.format, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24);
}

// The 4 GiB limit of WAV and AIFF is judged once, on the bytes the chosen encoding writes: a
// 2.4 GB 16-bit WAV and a 1.07 GB μ-law WAV start saving (their float audio is beyond 4 GiB), and
// so does IMA ADPCM at almost four times the frames. What really wraps the 32-bit sizes is
// refused after the dialog, leaving no file. Silence costs no disk, and a save that starts is
// cancelled at its first progress.
TEST_F(DocumentSave, FourGibLimitIsJudgedOnTheEncodedBytes) {
  constexpr int64_t kFourGiB = int64_t{1} << 32;
  struct Case {
    const char* name;
    const char* codec;
    int channels;
    int64_t frames;
    bool refused, rf64;  // rf64: the refusal offers RF64 (which takes no ADPCM)
  };
  const Case cases[] = {
      {"cd.wav", "pcm16", 2, 600000000, false, false},
      {"ulaw.wav", "ulaw", 2, 535000000, false, false},
      {"adpcm.wav", "ima-adpcm", 1, kFourGiB * 19 / 10, false, false},
      {"wide.wav", "pcm32", 2, kFourGiB / 8, true, true},
      {"long.aiff", "pcm16", 2, 1100000000, true, false},
      {"adpcm-long.wav", "ima-adpcm", 1, kFourGiB * 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDocument t;
    CodecDialog dialog(t);
    dialog.codec = c.codec;
    // Refused WAVs are offered RF64; the answer here is no.
    t.host.onMessage = [&](const std::string& caption, const std::string& text, TMsgIcon,
                           unsigned buttons) {
      t.messages.push_back(caption + ": " + text);
      return buttons & mbNo ? TMsgResult::No : TMsgResult::OK;
    };
    t.host.onProgress = [&](int permille) {
      if (permille > 0) t.host.Cancel();
    };
    t.doc.NewDocument("big", c.codec == std::string("ima-adpcm") ? 8000 : 44100, c.channels);
    t.doc.InsertSilenceFrames(0, c.frames);
    t.doc.SaveAs(Path(c.name));
    EXPECT_EQ(dialog.Shown(), 1u);
    EXPECT_FALSE(t.doc.Saved());
    EXPECT_FALSE(fs::exists(Path(c.name)));
    EXPECT_TRUE(HiddenSiblings(Path(c.name)).empty());
    if (!c.refused) {
      EXPECT_TRUE(t.messages.empty()) << t.messages[0];
      EXPECT_TRUE(t.doc.Cancelled()) << "the save must have started";
      continue;
    }
    const std::string warning = std::string("Warning: File size exceeds the limit of 4 GB. ") +
                                (fs::path(c.name).extension() == ".wav" ? "WAV" : "AIFF") +
                                " file may be unreadable. Please reduce the size of audio data or "
                                "select another codec.";
    ASSERT_EQ(t.messages.size(), 1u);
    EXPECT_EQ(t.messages[0].substr(0, warning.size()), warning);
    EXPECT_EQ(t.messages[0].find("RF64") != std::string::npos, c.rf64) << t.messages[0];
    if (!c.rf64) EXPECT_EQ(t.messages[0], warning);
    EXPECT_EQ(t.doc.FileName(), "big");
  }
}

// Answering yes to the RF64 offer writes the file as RF64, which readers take whole.
TEST_F(DocumentSave, BeyondFourGibAWavMayBeWrittenAsRf64) {
  TestDocument t;
  CodecDialog dialog(t);
  std::string question;
  t.host.onMessage = [&](const std::string&, const std::string& text, TMsgIcon icon,
                         unsigned buttons) {
    question = text;
    EXPECT_EQ(icon, TMsgIcon::Question);
    EXPECT_EQ(buttons, static_cast<unsigned>(mbYes | mbNo));
    return TMsgResult::Yes;
  };
  // The file being written is looked at once the save is under way, then the save is cancelled.
  std::string magic;
  t.host.onProgress = [&](int permille) {
    if (permille == 0) return;
    for (const std::string& name : HiddenSiblings(Path("big.wav"))) {
      std::ifstream in(Path(name), std::ios::binary);
      magic.assign(4, '\0');
      in.read(magic.data(), 4);
    }
    t.host.Cancel();
  };
  t.doc.NewDocument("big", 44100, 2);
  t.doc.InsertSilenceFrames(0, (int64_t{1} << 30) + 1);
  t.doc.SaveAs(Path("big.wav"));
  EXPECT_NE(question.find("Save it as RF64 instead?"), std::string::npos) << question;
  EXPECT_EQ(magic, "RF64");
  EXPECT_TRUE(t.doc.Cancelled());
  EXPECT_FALSE(fs::exists(Path("big.wav")));
  EXPECT_TRUE(HiddenSiblings(Path("big.wav")).empty());
}

TEST_F(DocumentSave, OpusRefusesRatesItCannotEncode) {
  for (const auto& [rate, name, warned] :
       std::vector<std::tuple<uint32_t, std::string, bool>>{{44100, "a.opus", true},
                                                            {22050, "a.OPUS", true},
                                                            {48000, "a.opus", false},
                                                            {8000, "a.opus", false}}) {
    SCOPED_TRACE(name + " at " + std::to_string(rate));
    TestDocument t;
    t.doc.NewDocument("doc", rate, 2);
    t.doc.InsertSilenceFrames(0, 1000);
    t.doc.SaveAs(Path(name));
    EXPECT_EQ(t.messages,
              warned ? std::vector<std::string>{kOpusRateText} : std::vector<std::string>{});
    EXPECT_EQ(t.doc.FileName(), warned ? "doc" : Path(name));
    EXPECT_EQ(t.doc.Saved(), !warned);
    EXPECT_EQ(fs::exists(Path(name)), !warned);
    EXPECT_TRUE(HiddenSiblings(Path(name)).empty());
    fs::remove(Path(name));
  }
}

// A cancelled save leaves the file that was there as it was and no partial file beside it.
TEST_F(DocumentSave, CancelKeepsThePreviousTarget) {
  const std::string target = Path("keep.wav");
  { std::ofstream(target) << "previous content"; }
  TestDocument t;
  CodecDialog dialog(t);
  t.doc.NewDocument("long", 44100, 2);
  t.doc.InsertSilenceFrames(0, int64_t{44100} * 3600);
  std::vector<int> progress;
  t.host.onProgress = [&](int permille) {
    progress.push_back(permille);
    if (permille > 0) t.host.Cancel();
  };
  t.doc.SaveAs(target);
  EXPECT_TRUE(t.doc.Cancelled());
  EXPECT_FALSE(t.doc.Saved());
  EXPECT_TRUE(t.doc.Modified());
  EXPECT_TRUE(t.messages.empty() && t.exceptions.empty());
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "previous content");
  EXPECT_TRUE(HiddenSiblings(target).empty());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 0);

  // Without a previous file there is nothing afterwards.
  t.doc.SaveAs(Path("new.wav"));
  EXPECT_TRUE(t.doc.Cancelled());
  EXPECT_FALSE(fs::exists(Path("new.wav")));
  EXPECT_TRUE(HiddenSiblings(target).empty());
}

// Saving under a name that is a symbolic link updates the file it points to; the link stays.
TEST_F(DocumentSave, SaveThroughASymbolicLink) {
  const std::string real = Path("real.wav"), link = Path("link.wav");
  WriteSoundFile(real, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000, Sine(440, 44100));
  fs::create_symlink("real.wav", link);
  TestDocument t;
  CodecDialog dialog(t);
  t.doc.LoadFile(link);
  ASSERT_TRUE(t.doc.Ready());
  t.doc.InsertSilenceFrames(0, 500);
  t.doc.SaveAs(link);
  ASSERT_TRUE(t.doc.Saved());
  EXPECT_TRUE(fs::is_symlink(link));
  SF_INFO info;
  EXPECT_EQ(ReadAs<short>(real, &info).size(), 1500u);
  EXPECT_TRUE(HiddenSiblings(real).empty());
}

// The 4 GiB limit is about what is written: a small selection of a large document may be saved.
TEST_F(DocumentSave, SelectionOfAnOversizedDocument) {
  TestDocument t;
  CodecDialog dialog(t);
  t.doc.NewDocument("big", 44100, 2);
  t.doc.InsertSilenceFrames(0, (int64_t{1} << 30) + 1);  // 4 GiB of 16-bit stereo
  t.doc.SaveSelection(Path("part.wav"), 0, 999);
  EXPECT_TRUE(t.messages.empty());
  EXPECT_TRUE(t.doc.Saved());
  SF_INFO info;
  EXPECT_EQ(ReadAs<short>(Path("part.wav"), &info).size(), 2000u);
}

// The file that replaces the target keeps the target's permissions; a new file gets the usual
// ones for the process, not those of a private temporary file.
TEST_F(DocumentSave, PermissionsOfTheSavedFile) {
  const std::string kept = Path("kept.wav"), made = Path("made.wav");
  { std::ofstream(kept) << "old"; }
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  TestDocument t;
  CodecDialog dialog(t);
  t.doc.NewDocument("doc", 44100, 1);
  t.doc.InsertSilenceFrames(0, 100);
  t.doc.SaveAs(kept);
  ASSERT_TRUE(t.doc.Saved());
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const mode_t mask = umask(0);
  umask(mask);
  t.doc.SaveAs(made);
  ASSERT_TRUE(t.doc.Saved());
  EXPECT_EQ(static_cast<mode_t>(fs::status(made).permissions() & fs::perms::all), 0666 & ~mask);
}

}  // namespace
