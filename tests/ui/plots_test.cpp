// The pictures, probed where they must be right: the fade curve runs through its end points,
// the filter's response at the cut-off column reads the filter's level there, the spectrum's
// read-out names each channel's level at a sine's frequency; and the Statistics table says what
// corvalent-cli measure says.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QImage>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>

#include "analysis/forms/frequencyform.h"
#include "analysis/forms/statisticsform.h"
#include "analysis/freqwindow.h"
#include "effects/fadeform.h"
#include "effects/filterform.h"
#include "effects/forms/fadedialog.h"
#include "effects/forms/filterdialog.h"
#include "engine/wavfile.h"
#include "support/testpaths.h"
#include "uitest.h"

namespace {

// The curve colour, also where antialiasing mixes it with the dark background.
bool IsCurve(QRgb pixel) {
  return qBlue(pixel) > 120 && qGreen(pixel) > 90 && qRed(pixel) < 110 &&
         qBlue(pixel) - qRed(pixel) > 60;
}

// Rows of column x that show the curve.
std::vector<int> CurveRows(const QImage& image, int x) {
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y)
    if (IsCurve(image.pixel(x, y))) rows.push_back(y);
  return rows;
}

QImage Picture(QWidget& widget) {
  // One logical pixel per image pixel, whatever the screen's scale.
  QPixmap pixmap = widget.grab();
  return pixmap.toImage().scaled(widget.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

TEST(Plots, TheFadeCurveRunsThroughItsEnds) {
  FadeSettings() = TFadeRequest{};
  Tfadesettings form(nullptr);
  form.resize(436, 331);
  form.show();
  for (int direction : {1, -1}) {
    SCOPED_TRACE(direction);
    form.direction = direction;
    form.curveBox->setCurrentIndex(0);
    form.BiquadImage->Set(direction, 0);
    const QImage image = Picture(*form.BiquadImage);
    const QRect plot = form.BiquadImage->PlotRect();
    const std::vector<int> first = CurveRows(image, plot.left() + 2);
    const std::vector<int> last = CurveRows(image, plot.right() - 2);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(last.empty());
    // Fade in: silent on the left, full on the right; fade out the other way round.
    const int low = plot.bottom(), high = plot.top();
    EXPECT_NEAR(first.front(), direction > 0 ? low : high, 4);
    EXPECT_NEAR(last.front(), direction > 0 ? high : low, 4);
  }
}

TEST(Plots, TheFilterResponseReadsItsLevelAtTheCutOffColumn) {
  FilterSettings() = TFilterRequest{};
  Tfiltersettings form(nullptr);
  form.resize(508, 431);
  form.show();
  QApplication::processEvents();
  const struct {
    int type, fc, q;
  } cases[] = {{0, 3000, 7}, {1, 8000, 7}, {0, 12000, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fc);
    form.typeBox->setCurrentIndex(c.type);
    form.fcBar->setValue(c.fc);
    form.qBar->setValue(c.q);
    const QImage image = Picture(*form.BiquadImage);
    const QRect plot = form.BiquadImage->PlotRect();
    const TBiquadPlot& response = form.BiquadImage->Plot();
    const double level = FilterResponseDb(c.type, 44100, c.fc, c.q / 10.0, 3, c.fc);
    const double span = response.top - response.bottom;
    const double y = plot.top() + (response.top - level) / span * plot.height();
    const double x = plot.left() + c.fc / 22050.0 * plot.width();
    // Where the curve crosses the level's row: the cut-off column, within a pixel.
    const int row = static_cast<int>(std::lround(y));
    int nearest = -1;
    for (int px = plot.left(); px <= plot.right(); ++px)
      if (IsCurve(image.pixel(px, row)) && (nearest < 0 || std::fabs(px - x) < std::fabs(nearest - x)))
        nearest = px;
    ASSERT_GE(nearest, 0);
    EXPECT_NEAR(nearest, x, 1.5);
  }
}

class AnalysisWindows : public DialogHostTest {
 protected:
  void TearDown() override {
    doc_.reset();
    DialogHostTest::TearDown();
  }
  // A sine centred on bin 23 of a 1024-point analysis: -6 dB on the left, -12 dB on the right.
  Twavefile& OpenSine() {
    const std::string path = Path("sine.wav");
    // 43 whole blocks, so no zero-padded block lowers the mean.
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 43 * 1024, [](int64_t f, int c) {
      const float a = c ? 0.25f : 0.5f;
      return a * static_cast<float>(std::sin(2 * M_PI * 23 * f / 1024.0)) + (c ? 0.0f : 0.001f);
    });
    doc_ = std::make_unique<Twavefile>();
    view_.SetDocument(doc_.get());
    doc_->AttachView(&view_);
    doc_->LoadFile(path);
    EXPECT_TRUE(doc_->Ready());
    path_ = path;
    return *doc_;
  }
  std::unique_ptr<Twavefile> doc_;
  THeadlessView view_;
  std::string path_;
};

TEST_F(AnalysisWindows, TheSpectrumReadsTheSineAtItsFrequencyForEachChannel) {
  Twavefile& doc = OpenSine();
  TFrequencyForm form(nullptr);
  form.cbbfftsize->setCurrentText("1024");
  form.cbbWindow->setCurrentText("Rectangular");
  QString text;
  int width1 = 0, width2 = 0;
  WhenShown<TFrequencyForm>([&](TFrequencyForm& f) {
    QApplication::processEvents();
    const QRect plot = f.imgfft->PlotRect();
    const int x = plot.left() + static_cast<int>(std::lround(23.0 * plot.width() / 511));
    // The mouse fills the label (a scaled screen may move the pointer by a pixel, so the values
    // are read at the exact column).
    QTest::mouseMove(f.imgfft, QPoint(x, plot.center().y()));
    EXPECT_TRUE(f.cbLabel->text().contains("Hz / Left ")) << f.cbLabel->text().toStdString();
    text = f.imgfft->ReadOut(x);
    width1 = f.imgfft->width();
    Shoot(f, "frequencyanalysis");  // (hides the window, which ends its modal loop)
    f.show();
    f.resize(1000, 600);
    QTest::qWait(50);
    width2 = f.imgfft->width();
    Shoot(f, "frequencyanalysis-wide");
    f.reject();
  });
  ASSERT_TRUE(form.Analyze(doc, false, 0, 0));
  const TSpectrum& s = form.Spectrum();
  ASSERT_TRUE(s.Ready());
  EXPECT_NEAR(s.LevelDb(0, 23), 6.02, 0.01);
  EXPECT_NEAR(s.LevelDb(1, 23), 12.04, 0.01);
  const std::regex readout(R"((\d+)Hz / Left (-[\d.]+)dB / Right (-[\d.]+)dB)");
  std::smatch m;
  const std::string got = text.toStdString();
  ASSERT_TRUE(std::regex_match(got, m, readout)) << got;
  EXPECT_NEAR(std::stod(m[1]), 23 * 44100 / 1024.0, 22050.0 / 400);
  EXPECT_NEAR(std::stod(m[2]), -6.02, 0.01);
  EXPECT_NEAR(std::stod(m[3]), -12.04, 0.01);
  EXPECT_GT(width2, width1);  // the picture grows with the window
}

TEST_F(AnalysisWindows, TheStatisticsTableSaysWhatTheCommandLineMeasures) {
  Twavefile& doc = OpenSine();
  TStatisticsForm form(nullptr);
  QString table;
  WhenShown<TStatisticsForm>([&](TStatisticsForm& f) {
    table = f.Text();
    Shoot(f, "statistics");
    f.accept();
  });
  ASSERT_TRUE(form.Measure(doc, true, 1000, 30999));
  const std::string command = "TMPDIR='" + Path("") + "' '" + CliPath() + "' open '" + path_ +
                              "' select 1000 30999 measure 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string json;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, pipe.get())) json += buffer;
  // The table's rows, in the CLI's numbers: channel 0, channel 1, overall.
  const char* keys[] = {"peak_db", "true_peak_dbtp", "rms_db", "dc_offset", "integrated_lufs",
                        "loudness_range_lu"};
  const QStringList lines = table.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 7);
  EXPECT_EQ(lines[0], "\tLeft\tRight\tOverall");
  for (int row = 0; row < 6; ++row) {
    const QStringList cells = lines[row + 1].split('\t');
    ASSERT_EQ(cells.size(), 4);
    const std::regex value(std::string("\"") + keys[row] + "\":([-0-9.]+|null)");
    std::vector<std::string> cli;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), value); it != std::sregex_iterator(); ++it)
      cli.push_back((*it)[1]);
    ASSERT_EQ(cli.size(), 3u) << json;
    for (int col = 0; col < 3; ++col)
      EXPECT_EQ(cells[col + 1].toStdString(), cli[col]) << keys[row] << " column " << col;
  }
}

}  // namespace
