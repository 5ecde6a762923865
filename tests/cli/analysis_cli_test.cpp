// corvalent-cli's effect and analysis steps end to end: the real binary on real files.
#include <gmock/gmock.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>

#include "support/testfiles.h"
#include "support/testpaths.h"

using ::testing::HasSubstr;

namespace {

struct TResult {
  int status;
  std::string out;
};

class CliEffects : public TempFolderTest {
 protected:
  // Runs the binary with standard error joined to standard output.
  TResult Run(const std::string& args) {
    const std::string command = "TMPDIR='" + Path("") + "' '" + CliPath() + "' " + args + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[65536];
    while (fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    const int status = pclose(pipe.release());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }

  // Two seconds of stereo: a tone, quieter on the right.
  std::string Tone() {
    const std::string path = Path("tone.wav");
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 88200, [](int64_t f, int c) {
      return (c ? 0.25f : 0.5f) * static_cast<float>(std::sin(2 * M_PI * 1000 * f / 44100.0));
    });
    return path;
  }
};

TEST_F(CliEffects, HelpListsEveryStepAndItsKeys) {
  const TResult help = Run("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* text :
       {"fade-in [curve=", "fade-out [curve=", "filter [type=0..6|NAME] [frequency=", "q=", "gain=",
        "equalizer [band1=", "bands=", "gate [attack=", "makeup=", "limiter [release=", "ceiling=",
        "compressor [threshold=", "knee=", "ratio=", "lookahead=0|1", "loudness [target=",
        "declick [threshold=", "fusion=", "burst-samples=", "smooth [length=", "spectrum [size=",
        "window=", "measure", "low-pass", "double-exponential-sigmoid", "blackmanharris"})
    EXPECT_THAT(help.out, HasSubstr(text));
}

// Each effect step on a real file with its dialog's start values, saved and read back.
TEST_F(CliEffects, EveryEffectStepRunsOnARealFile) {
  const std::string in = Tone();
  for (const char* step : {"fade-in", "fade-out curve=cubic", "filter type=peak gain=-6",
                           "equalizer band18=-3", "gate", "limiter threshold=-6",
                           "compressor lookahead=1", "loudness target=-23", "declick",
                           "smooth length=3"}) {
    SCOPED_TRACE(step);
    const std::string out = Path("out.wav");
    const TResult r = Run("open '" + in + "' select 1000 50000 " + step + " save-as '" + out + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    int rate = 0, channels = 0;
    EXPECT_EQ(ReadSoundFile(out, &rate, &channels).size(), 88200u * 2);
    std::remove(out.c_str());
  }
  const TResult bad = Run("open '" + in + "' compressor ratio=20");
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.out, HasSubstr("ratio must be from 1.0 to 16.0"));
}

// The filter's frequency reaches half the document's rate minus one, whatever the rate, and no
// further.
TEST_F(CliEffects, FilterFrequencyFollowsTheRate) {
  const std::string in = Path("high.wav");
  WriteSoundFile(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 192000, 1, 19200, Sine(1000, 192000));
  const TResult top = Run("open '" + in + "' filter type=high-pass frequency=95999");
  EXPECT_EQ(top.status, 0) << top.out;
  const TResult above = Run("open '" + in + "' filter frequency=96000");
  EXPECT_EQ(above.status, 2) << above.out;  // a setting it cannot use
  EXPECT_THAT(above.out, HasSubstr("frequency must be from 20 to 95999"));
}

TEST_F(CliEffects, SpectrumPrintsOneCurvePerSelectedChannel) {
  const std::string in = Tone();
  TResult r = Run("open '" + in + "' spectrum size=256 window=rectangular");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("{\"rate\":44100,\"size\":256,\"window\":\"Rectangular\",\"bins\":128,"));
  const std::regex curve("\\{\"channel\":(\\d),\"db\":\\[([^\\]]*)\\]\\}");
  std::vector<std::vector<double>> curves;
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), curve), end; it != end; ++it) {
    std::vector<double> db;
    std::string values = (*it)[2];
    for (size_t from = 0; from < values.size();) {
      const size_t comma = std::min(values.find(',', from), values.size());
      db.push_back(std::stod(values.substr(from, comma - from)));
      from = comma + 1;
    }
    curves.push_back(db);
  }
  ASSERT_EQ(curves.size(), 2u);
  ASSERT_EQ(curves[0].size(), 128u);
  // 1 kHz is 5.8 bins: the loudest bins sit there, the right channel 6 dB below the left.
  const auto loudest = std::max_element(curves[0].begin(), curves[0].end()) - curves[0].begin();
  EXPECT_TRUE(loudest == 5 || loudest == 6) << loudest;
  EXPECT_NEAR(curves[0][loudest] - curves[1][loudest], 6.02, 0.05);

  r = Run("open '" + in + "' channels 2 spectrum");
  EXPECT_THAT(r.out, HasSubstr("\"channels\":[{\"channel\":1,"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("\"channel\":0")));
  EXPECT_EQ(Run("open '" + in + "' spectrum size=1000").status, 2);
}

TEST_F(CliEffects, MeasurePrintsLevelsPerChannelAndOverall) {
  const TResult r = Run("open '" + Tone() + "' measure");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\"frames\":88200,\"channels\":[{\"channel\":0,\"peak\":0.49999"));
  EXPECT_THAT(r.out, HasSubstr("\"peak_db\":-6.02,\"rms_db\":-9.03,\"dc_offset\":0.000000"));
  EXPECT_THAT(r.out, HasSubstr("{\"channel\":1,\"peak\":0.24999"));
  EXPECT_THAT(r.out, HasSubstr("\"overall\":{\"peak\":0.49999"));
  for (const char* key : {"integrated_lufs", "loudness_range_lu", "true_peak_dbtp"})
    EXPECT_THAT(r.out, HasSubstr(key));
}

// A 7 Hz document has frames, so it is measured; only loudness, which cannot be weighted at such
// a rate, stays empty (the true peak is the samples' own at this level).
TEST_F(CliEffects, MeasureOfADocumentTooSlowForLoudnessGivesItsLevels) {
  const std::string path = Path("slow.wav");
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 7, 2, 10000,
                 [](int64_t f, int) { return 0.5f * static_cast<float>(std::sin(0.3 * f)); });
  const TResult r = Run("open '" + path + "' measure");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("{\"rate\":7,\"frames\":10000,"));
  EXPECT_THAT(r.out, HasSubstr("\"peak_db\":-6.02,"));
  EXPECT_THAT(r.out, HasSubstr("\"integrated_lufs\":null,\"loudness_range_lu\":null,"
                               "\"true_peak_dbtp\":-"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("empty")));
}

}  // namespace
