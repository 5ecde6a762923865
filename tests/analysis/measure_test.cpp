// The measurement against independent tools on the same file: sox's stats effect for peak, RMS
// and DC offset, ffmpeg's ebur128 filter for loudness, loudness range and true peak.
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <regex>
#include <sstream>

#include "analysis/measure.h"
#include "engine/document.h"

namespace {

constexpr double kPi = std::numbers::pi;

std::string Output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  std::string text;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
  return text;
}

// The numbers of a sox stats row ("Pk lev dB  -1.00  -1.00  -2.00"): overall, then per channel.
std::vector<double> SoxRow(const std::string& stats, const std::string& label) {
  std::istringstream lines(stats);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(label, 0) != 0) continue;
    std::istringstream values(line.substr(label.size()));
    std::vector<double> row;
    for (double v; values >> v;) row.push_back(v);
    return row;
  }
  return {};
}

// One number of ffmpeg's ebur128 summary, e.g. "I:" or "LRA:" or "Peak:".
double FfmpegValue(const std::string& summary, const std::string& label) {
  std::smatch m;
  const std::regex pattern("\\s" + label + "\\s+(-?[0-9.]+|-inf)");
  // The summary comes last; search from "Summary:".
  const std::string tail = summary.substr(std::min(summary.find("Summary:"), summary.size()));
  if (!std::regex_search(tail, m, pattern)) return NAN;
  return m[1] == "-inf" ? -INFINITY : std::stod(m[1]);
}

std::string Ebur128(const std::string& path, const std::string& pan = "") {
  return Output("ffmpeg -nostdin -hide_banner -nostats -i '" + path + "' -af '" + pan +
                "ebur128=peak=true' -f null -");
}

class Measure : public TempFolderTest {};

TEST_F(Measure, AgreesWithSoxStatsAndFfmpegsLoudnessMeter) {
  // Ten seconds of chords, loud and soft in turn (so the loudness range is not 0); the right
  // channel quieter and with a DC offset.
  const std::string path = Path("music.wav");
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 480000, [](int64_t f, int c) {
    const double t = f / 48000.0;
    const double level = std::fmod(t, 4.0) < 2.0 ? 0.15 : 0.04;  // below full scale: sox clips
    double x = 0;
    for (double hz : {196.0, 247.0, 294.0, 1175.0, 3520.0}) x += std::sin(2 * kPi * hz * t + c);
    return static_cast<float>((c ? 0.5 : 1.0) * level * x + (c ? 0.01 : 0.0));
  });
  TestDocument t;
  t.doc.LoadFile(path);
  ASSERT_TRUE(t.doc.Ready());
  TMeasurement m;
  ASSERT_TRUE(MeasureCommand(t.doc, m, false, 0, 0));
  EXPECT_EQ(t.host.LastCaption(), "Measuring...");
  EXPECT_FALSE(t.doc.CanUndo());
  ASSERT_EQ(m.frames, 480000);
  ASSERT_EQ(m.channels.size(), 2u);

  const std::string stats = Output("sox '" + path + "' -n stats");
  const auto peak = SoxRow(stats, "Pk lev dB"), rms = SoxRow(stats, "RMS lev dB"),
             dc = SoxRow(stats, "DC offset");
  ASSERT_EQ(peak.size(), 3u) << stats;
  ASSERT_EQ(rms.size(), 3u);
  ASSERT_EQ(dc.size(), 3u);
  const TLevels* rows[3] = {&m.overall, &m.channels[0], &m.channels[1]};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i == 0 ? "overall" : "channel " + std::to_string(i - 1));
    // sox prints two decimals of dB and six of the offset.
    EXPECT_NEAR(20 * std::log10(rows[i]->peak), peak[i], 0.006);
    EXPECT_NEAR(20 * std::log10(rows[i]->rms), rms[i], 0.006);
    if (i > 0) {
      EXPECT_NEAR(rows[i]->dc, dc[i], 1e-6);
    }
  }

  // ffmpeg prints one decimal; the two meters agree to about 0.1 LU on top of that.
  const std::string both = Ebur128(path);
  EXPECT_NEAR(m.overall.loudness, FfmpegValue(both, "I:"), 0.15) << both;
  EXPECT_NEAR(m.overall.range, FfmpegValue(both, "LRA:"), 0.3);
  EXPECT_NEAR(20 * std::log10(m.overall.truePeak), FfmpegValue(both, "Peak:"), 0.25);
  const std::string right = Ebur128(path, "pan=mono|c0=c1,");
  EXPECT_NEAR(m.channels[1].loudness, FfmpegValue(right, "I:"), 0.15) << right;
  EXPECT_NEAR(m.channels[1].range, FfmpegValue(right, "LRA:"), 0.3);
  EXPECT_NEAR(20 * std::log10(m.channels[1].truePeak), FfmpegValue(right, "Peak:"), 0.25);
}

TEST_F(Measure, TakesOnlyTheSelectedChannelsAndFrames) {
  const std::string path = Path("steps.wav");
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 10000,
                 [](int64_t f, int c) { return c ? 0.9f : (f >= 2000 && f < 3000 ? 0.5f : 0.25f); });
  TestDocument t;
  t.doc.LoadFile(path);
  t.doc.SetChannelMask(1);
  TMeasurement m;
  ASSERT_TRUE(MeasureCommand(t.doc, m, true, 3000, 3999));
  ASSERT_EQ(m.channels.size(), 1u);
  EXPECT_EQ(m.channels[0].channel, 0);
  EXPECT_EQ(m.frames, 1000);
  EXPECT_FLOAT_EQ(m.overall.peak, 0.25f);
  EXPECT_NEAR(m.overall.rms, 0.25, 1e-7);
  EXPECT_NEAR(m.overall.dc, 0.25, 1e-7);
  EXPECT_TRUE(std::isinf(m.overall.loudness));  // 23 ms: shorter than one gating block
}

}  // namespace
