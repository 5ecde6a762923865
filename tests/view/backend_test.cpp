// Pixel probes of the drawing backend.
#include <gtest/gtest.h>

#include <QPainter>

#include "view/backend_gdi.h"

namespace {

// The plot is kW − kScale = 170 columns by kH − kRuler = 100 rows, under a 20-row ruler and left
// of a 30-column scale.
constexpr int kW = 200, kH = 120, kScale = 30, kRuler = 20;

// Both helpers drop the alpha byte; TColor keeps red in its low byte (see 0x204080 below), so
// expected colours go through ColorToQColor.
QRgb Pixel(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
QRgb Rgb(TColor bgr) { return ColorToQColor(bgr).rgb() & 0xFFFFFF; }

TEST(Backend, RowGeometry) {
  TGBackend g(kW, kH, kScale, kRuler);  // plot height 100
  struct Case {
    int n, row, centre, half, top, bottom;
  };
  // One row: centre 20 + 50 = 70, half 50, band 20..120; two rows split the 100 rows into bands of
  // 50, centred at 45 and 95.
  for (const Case& c :
       {Case{1, 0, 70, 50, 20, 120}, Case{2, 0, 45, 25, 20, 70}, Case{2, 1, 95, 25, 70, 120}}) {
    SCOPED_TRACE(testing::Message() << c.n << " rows, row " << c.row);
    EXPECT_EQ(g.RowCentre(c.n, c.row), c.centre);
    EXPECT_EQ(g.RowHalf(c.n), c.half);
    EXPECT_EQ(g.BandTop(c.n, c.row), c.top);
    EXPECT_EQ(g.BandBottom(c.n, c.row), c.bottom);
  }
  // Round half to even: 3 rows of 100 pixels give bands of 33.33, centres at 16.67 × (2i + 1).
  EXPECT_EQ(g.RowCentre(3, 0), kRuler + 17);
  EXPECT_EQ(g.RowHalf(4), 12);  // 12.5 rounds to 12
}

TEST(Backend, BackgroundGradientAndMaskedRow) {
  TGBackend g(kW, kH, kScale, kRuler);
  const TColor top = 0x0000FF, bottom = 0xFF0000, fill = 0x00FF00, line = 0x808080;
  // Two rows with only row 0 in the mask 0x1: row 0 gets the gradient from top to bottom colour,
  // row 1 stays black.
  g.DrawBackground(2, 0x1, top, bottom, fill, line);
  const QImage& wave = g.WaveLayer();
  EXPECT_EQ(Pixel(wave, 5, 5), Rgb(fill)) << "the ruler strip keeps the fill";
  EXPECT_EQ(Pixel(wave, kW - 5, 60), Rgb(fill)) << "the scale strip keeps the fill";
  EXPECT_EQ(Pixel(wave, 5, kRuler), Rgb(line)) << "the ruler's border line";
  EXPECT_EQ(Pixel(wave, kW - kScale, 60), Rgb(line)) << "the scale's border line";
  // The gradient starts one row under the ruler line and takes 49 steps to reach the bottom colour
  // at row 69: 255 × 48 / 49 = 249 red, 255 / 49 = 5 blue.
  EXPECT_EQ(Pixel(wave, 5, kRuler + 1), qRgb(255 * 48 / 49, 0, 255 / 49) & 0xFFFFFF)
      << "gradient near the top";
  EXPECT_EQ(Pixel(wave, 5, 69), Rgb(bottom)) << "gradient at the band's bottom";
  for (const int y : {70, 95, 119}) EXPECT_EQ(Pixel(wave, 5, y), 0u) << "masked-out row is black";
}

TEST(Backend, LinesStopBeforeTheirEnd) {
  TGBackend g(kW, kH, kScale, kRuler);
  g.DrawBackground(1, 1, 0, 0, 0, 0);
  g.SetPenColor(0xFFFFFF);
  // The end point is given but stays dark, so each 10-pixel span lights exactly 10 pixels.
  g.Line(10, 30, 10, 40);
  g.Line(20, 50, 30, 50);
  const QImage& wave = g.WaveLayer();
  EXPECT_EQ(Pixel(wave, 10, 30), 0xFFFFFFu);
  EXPECT_EQ(Pixel(wave, 10, 39), 0xFFFFFFu);
  EXPECT_EQ(Pixel(wave, 10, 40), 0u);
  EXPECT_EQ(Pixel(wave, 20, 50), 0xFFFFFFu);
  EXPECT_EQ(Pixel(wave, 30, 50), 0u);
}

TEST(Backend, BlendArithmetic) {
  TGBackend g(kW, kH, kScale, kRuler);
  const TColor old = 0x204080;  // r 0x80, g 0x40, b 0x20
  const TColor tint = 0x0050E6;
  g.DrawBackground(1, 1, old, old, old, old);
  g.CopyWaveToOverlay();
  // A QRect built from two points includes both corners: columns 40..59, rows 30..49.
  g.BlendOverlay(QRect(QPoint(40, 30), QPoint(59, 49)), tint);
  const QImage& o = g.OverlayLayer();
  const QRgb blended = o.pixel(50, 40);
  // The tint weighs 110 / 255 and the old colour 145 / 255, truncated: red is (25300 + 18560) /
  // 255 = 172.
  EXPECT_EQ(qRed(blended), (110 * 0xE6 + 145 * 0x80) / 255);
  EXPECT_EQ(qGreen(blended), (110 * 0x50 + 145 * 0x40) / 255);
  EXPECT_EQ(qBlue(blended), (110 * 0x00 + 145 * 0x20) / 255);
  EXPECT_EQ(o.pixel(40, 30), blended);
  EXPECT_EQ(o.pixel(59, 49), blended);
  EXPECT_EQ(Pixel(o, 60, 40), Rgb(old));
  EXPECT_EQ(Pixel(o, 39, 40), Rgb(old));
  EXPECT_EQ(Pixel(g.WaveLayer(), 50, 40), Rgb(old)) << "the wave layer is never tinted";
}

TEST(Backend, CursorEraseRestoresEightColumns) {
  TGBackend g(kW, kH, kScale, kRuler);
  const TColor waveColor = 0x112233, tint = 0xFFFFFF;
  struct Case {
    int x, first, last;
  };  // columns restored from the overlay
  // EraseCursor copies columns x − 4 to x + 3 back from the overlay, cut to the layer: 50 gives
  // 46..53, 2 gives 0..5, 199 gives 195..199.
  for (const Case& c : {Case{50, 46, 53}, Case{2, 0, 5}, Case{kW - 1, kW - 5, kW - 1}}) {
    SCOPED_TRACE(c.x);
    g.DrawBackground(1, 1, waveColor, waveColor, waveColor, waveColor);
    g.CopyWaveToOverlay();
    g.BlendOverlay(QRect(0, 0, kW, kH), tint);
    // The check below expects this screen to show the untinted wave, so restored columns differ
    // from their neighbours.
    g.ComposeScreen(false);
    g.DrawCursor(c.x, 0x0000FF);
    EXPECT_EQ(Pixel(g.ScreenLayer(), c.x, 60), Rgb(0x0000FF));
    g.EraseCursor(c.x);
    const QRgb overlay = Pixel(g.OverlayLayer(), 0, 60);
    // One column past each side is checked as well, where it lies inside the layer.
    for (int x = std::max(c.first - 1, 0); x <= std::min(c.last + 1, kW - 1); ++x) {
      const bool restored = x >= c.first && x <= c.last;
      EXPECT_EQ(Pixel(g.ScreenLayer(), x, 60), restored ? overlay : Rgb(waveColor)) << "x " << x;
    }
  }
}

TEST(Backend, CursorShapeAndLargerExtent) {
  TGBackend g(kW, kH, kScale, kRuler);
  g.DrawBackground(1, 1, 0, 0, 0, 0);
  g.CopyWaveToOverlay();
  g.ComposeScreen(true);
  g.SetExtent(kW, kH + 50);  // the layers keep their size; nothing is drawn outside them
  g.DrawCursor(60, 0xFFFFFF);
  const QImage& s = g.ScreenLayer();
  EXPECT_EQ(s.height(), kH);
  EXPECT_EQ(Pixel(s, 60, kH - 1), 0xFFFFFFu) << "the line reaches the layer's bottom";
  // The triangle's top row spans 57..63, three columns each side of the line, and 56 stays dark.
  EXPECT_EQ(Pixel(s, 57, kRuler), 0xFFFFFFu) << "top triangle";
  EXPECT_EQ(Pixel(s, 63, kRuler), 0xFFFFFFu);
  EXPECT_EQ(Pixel(s, 60, kRuler - 1), 0u) << "nothing in the ruler";
  EXPECT_EQ(Pixel(s, 56, kRuler), 0u);
}

TEST(Backend, WaveStaysInsideItsRow) {
  TGBackend g(kW, kH, kScale, kRuler);
  g.DrawBackground(2, 0x3, 0, 0, 0, 0);
  TBiarray lists(2);
  for (int x = 0; x < 170; ++x) {
    lists[0].push_back(QPoint(x, -1000000));
    lists[0].push_back(QPoint(x, 1000000));
    lists[1].push_back(QPoint(x, 45));  // row 0's centre: far outside row 1
  }
  // Only row 0 is in the mask 0x1, so row 1's points are not drawn even inside row 0's band; row
  // 0's points at ±1000000 are clipped to 20..69.
  g.DrawWave(2, 0x1, lists, false, 0xFFFFFF, 0x0000FF);
  const QImage& wave = g.WaveLayer();
  for (int y = 0; y < kH; ++y) {
    const bool inRow0 = y >= 20 && y < 70;
    EXPECT_EQ(Pixel(wave, 100, y) == 0xFFFFFFu, inRow0) << "y " << y;
    EXPECT_NE(Pixel(wave, 100, y), Rgb(0x0000FF)) << "row 1's wave is clipped away, y " << y;
  }
  EXPECT_EQ(Pixel(wave, 170, 45), 0u) << "nothing right of the plot's points";
}

TEST(Backend, EnvelopeColumnsMatchThePolyline) {
  // The column-run drawing of an envelope must give exactly the pixels of the plain polyline.
  std::srand(7);
  const QRect clip(0, 10, 300, 100);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::vector<QPoint> points;
    // Rounds 0, 4, 8, 12, 16 spread points over 4000 rows; rounds 1, 6, 11, 16 give one-point
    // columns; rounds 3, 10, 17 swap the ends in every third column.
    const int spread = round % 4 == 0 ? 4000 : 80;  // sometimes far beyond the clip
    for (int x = 0; x < 300; ++x) {
      int a = 60 + std::rand() % spread - spread / 2;
      int b = round % 5 == 1 ? a : a + std::rand() % (spread / 2);
      if (round % 7 == 3 && x % 3 == 0) std::swap(a, b);
      points.push_back(QPoint(x, a));
      points.push_back(QPoint(x, b));
    }
    // Both images are larger than the clip, so both plotters must also leave everything outside it
    // black.
    QImage plain(320, 130, QImage::Format_RGB32), columns(320, 130, QImage::Format_RGB32);
    plain.fill(0);
    columns.fill(0);
    PlotPolyline(plain, clip, points, 0xFFFFFFFF);
    PlotEnvelope(columns, clip, points, 0xFFFFFFFF);
    ASSERT_EQ(plain, columns);
  }
}

TEST(Backend, TextMetricsMatchWhatIsDrawn) {
  TGBackend g(kW, kH, kScale, kRuler);
  g.DrawBackground(1, 1, 0, 0, 0, 0);
  g.SetFont(0xFFFFFF, "Arial", 7, 0x0000FF);
  const int w = g.TextWidth("00:00:01.000");
  const int h = g.TextHeight("0");
  EXPECT_GT(w, 20);
  EXPECT_GT(h, 5);
  g.TextOut(10, 30, "00:00:01.000");
  const QImage& wave = g.WaveLayer();
  // Text is opaque: its whole w by h box from the origin takes the background colour 0x0000FF, and
  // the column just right of it does not.
  EXPECT_EQ(Pixel(wave, 10, 30), Rgb(0x0000FF)) << "opaque on the background colour";
  EXPECT_EQ(Pixel(wave, 10 + w - 1, 30 + h - 1), Rgb(0x0000FF));
  EXPECT_EQ(Pixel(wave, 10 + w, 30), 0u);
  // Twice the dots per inch, twice the text.
  g.SetDotsPerInch(192);
  g.SetFont(0xFFFFFF, "Arial", 7, 0x0000FF);
  EXPECT_NEAR(g.TextHeight("0"), 2 * h, 2);
  // Unit gives the scale factor, 2 at 192 dots per inch.
  EXPECT_EQ(g.Unit(), 2);
}

}  // namespace
