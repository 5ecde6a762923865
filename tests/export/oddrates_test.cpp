// Every sample rate the decoder takes, from 1 Hz to its 6,144,000 Hz limit, through every writer,
// the format conversion, a converting paste, every effect and both analyses. Each either works
// or says why it cannot; none may write past a buffer sized for ordinary rates (the sanitizer
// run of this test is what catches that). Rates above 192 kHz load as 88,200 Hz.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "analysis/freqwindow.h"
#include "analysis/measure.h"
#include "effects/effectcommands.h"
#include "export/encoding.h"

namespace fs = std::filesystem;

namespace {

struct RateCase {
  int rate;
  int64_t frames;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.rate << " Hz"; }

const RateCase kRates[] = {{1, 40},      {7, 300},      {50, 3000},
                           {1000, 3000}, {7350, 3000},  {6144000, 30000}};

class OddRates : public TempFolderTest, public ::testing::WithParamInterface<RateCase> {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ResetWriterDialogs();
    const RateCase& c = GetParam();
    docRate_ = c.rate > 192000 ? 88200 : c.rate;
    source_ = Path("odd.wav");
    // Two different tones well inside the band, so that every effect has something to do.
    WriteSoundFile(source_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.rate, 2, c.frames,
                   [](int64_t f, int ch) {
                     return static_cast<float>((ch ? 0.4 : 0.6) * std::sin((ch ? 0.7 : 0.3) * f));
                   });
  }

  // Loads the file; the length the decoder makes of it at the document's rate.
  int64_t Load(SavingDocument& t) {
    t.doc.LoadFile(source_);
    EXPECT_TRUE(t.doc.Ready());
    EXPECT_EQ(t.doc.SampleRate(), static_cast<uint32_t>(docRate_));
    return t.doc.Length();
  }

  static int64_t Scaled(int64_t frames, long double from, long double to) {
    return std::llround(frames * to / from);
  }

  int docRate_ = 0;
  std::string source_;
};

TEST_P(OddRates, EveryWriterSavesOrSaysWhy) {
  SavingDocument t;
  const int64_t frames = Load(t);
  ASSERT_GT(frames, 0);
  const double seconds = static_cast<double>(frames) / docRate_;
  for (const char* ext : {"wav", "aiff", "mp3", "ogg", "opus", "flac", "m4a", "wma"}) {
    SCOPED_TRACE(ext);
    const std::string target = Path(std::string("out.") + ext);
    t.messages.clear();
    t.doc.SaveAs(target);
    if (!t.doc.Saved()) {
      // A refusal names its reason in one message and leaves nothing behind.
      ASSERT_EQ(t.messages.size(), 1u);
      EXPECT_FALSE(fs::exists(target));
      EXPECT_TRUE(HiddenSiblings(target).empty());
      // These take every rate; the others are tied to their codecs' lists.
      EXPECT_EQ(std::string("wav aiff mp3 ogg flac").find(ext), std::string::npos)
          << t.messages[0];
      continue;
    }
    EXPECT_TRUE(t.messages.empty()) << t.messages[0];
    const Decoded back = Decode(target);
    ASSERT_EQ(back.channels, 2);
    if (std::string("wav aiff flac").find(ext) != std::string::npos) {
      EXPECT_EQ(back.rate, docRate_);
      EXPECT_EQ(back.Frames(), frames);
    } else {
      // Lossy codecs code whole blocks (of up to 2048 frames, at the rate they chose), and
      // decoders do not all trim the last one; LAME's resampler adds a sample or two of delay.
      EXPECT_NEAR(static_cast<double>(back.Frames()) / back.rate, seconds,
                  4096.0 / back.rate + 2.0 / docRate_);
    }
    fs::remove(target);
  }
}

TEST_P(OddRates, ConversionAndConvertingPasteKeepTheDuration) {
  SavingDocument t;
  const int64_t frames = Load(t);
  const float peak = t.doc.OverallPeak();
  for (const auto& [rate, channels] : {std::pair{44100u, 2}, std::pair{8000u, 1}}) {
    SCOPED_TRACE(rate);
    t.doc.ConvertFormatTo(rate, channels);
    ASSERT_TRUE(t.doc.LastOperationOk()) << ::testing::PrintToString(t.exceptions);
    EXPECT_EQ(t.doc.SampleRate(), rate);
    EXPECT_EQ(t.doc.Length(), Scaled(frames, docRate_, rate));
    // Going up keeps the whole band, so the tones keep their level.
    if (static_cast<int>(rate) > docRate_) EXPECT_GT(t.doc.OverallPeak(), 0.8f * peak);
    t.doc.Undo();
    ASSERT_EQ(t.doc.Length(), frames);
  }
  // The clip keeps its own rate until it lands in a document of another.
  t.doc.Copy(0, frames - 1);
  SavingDocument other;
  other.doc.NewDocument("other", 48000, 2);
  other.doc.InsertSilenceFrames(0, 100);
  other.doc.Paste(100, 99, pvInsert);
  ASSERT_TRUE(other.doc.LastOperationOk()) << ::testing::PrintToString(other.exceptions);
  EXPECT_EQ(other.doc.Length(), 100 + Scaled(frames, docRate_, 48000));
  InternalClipboard().reset();
}

TEST_P(OddRates, EveryEffectAndAnalysisRunsOrSaysWhy) {
  using Command = bool (*)(Twavefile&, bool, int64_t, int64_t);
  const std::pair<const char*, Command> effects[] = {
      {"normalize", NormalizeCommand}, {"amplify", AmplifyCommand},
      {"invert", InvertCommand},       {"reverse", ReverseCommand},
      {"loudness", LoudnessCommand},   {"fade-in", FadeInCommand},
      {"fade-out", FadeOutCommand},    {"filter", FilterCommand},
      {"equalizer", EqualizerCommand}, {"smooth", SmoothCommand},
      {"gate", NoiseGateCommand},      {"limiter", LimiterCommand},
      {"compressor", CompressorCommand}, {"declicker", DeclickerCommand}};
  SavingDocument t;
  const int64_t frames = Load(t);
  for (const auto& [name, command] : effects) {
    SCOPED_TRACE(name);
    t.messages.clear();
    t.exceptions.clear();
    if (command(t.doc, false, 0, 0)) {
      EXPECT_TRUE(t.exceptions.empty());
      EXPECT_EQ(t.doc.Length(), frames);
      for (float x : t.Samples()) ASSERT_TRUE(std::isfinite(x)) << x;
    } else {
      // Only loudness may refuse, and only where it cannot be weighted, saying so.
      ASSERT_EQ(std::string(name), "loudness");
      EXPECT_LT(docRate_, static_cast<int>(kLoudnessLowestRate));
      ASSERT_EQ(t.exceptions.size(), 1u);
      EXPECT_NE(t.exceptions[0].find("cannot be measured at " + std::to_string(docRate_) + " Hz"),
                std::string::npos)
          << t.exceptions[0];
    }
  }
  // The analyses look at the tones themselves, not at what the effects left of them.
  t.doc.LoadFile(source_);
  TMeasurement measured;
  ASSERT_TRUE(MeasureCommand(t.doc, measured, false, 0, 0));
  EXPECT_EQ(measured.frames, frames);
  EXPECT_GT(measured.overall.peak, 0);
  EXPECT_GT(measured.overall.rms, 0);
  EXPECT_EQ(std::isfinite(measured.overall.loudness),
            docRate_ >= static_cast<int>(kLoudnessLowestRate) && frames >= docRate_ * 2 / 5);
  TSpectrum spectrum;
  ASSERT_TRUE(FrequencyAnalysisCommand(t.doc, spectrum, false, 0, 0));
  EXPECT_TRUE(spectrum.Ready());
}

INSTANTIATE_TEST_SUITE_P(FromOneHertzToTheDecodersLimit, OddRates, ::testing::ValuesIn(kRates),
                         [](const auto& info) { return std::to_string(info.param.rate) + "Hz"; });

}  // namespace
