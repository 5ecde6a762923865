// The waveform view's off-screen drawing surface: three raster layers of the view's size and the
// few primitives the view draws with. The wave layer holds rulers, scale and waveform; the
// overlay layer is the wave layer plus the selection tint; the screen layer is what the window
// shows, plus the cursor. A cursor move touches a narrow column of the screen layer, a selection
// drag recomposes overlay and screen, and only zooming, scrolling, resizing and edits redraw the
// wave layer.
//
// Every coordinate is in device pixels: the view allocates the layers at the widget's device
// pixel ratio and tells the backend the resulting dots per inch, so point-sized text keeps its
// physical size and nothing is scaled when the screen layer is shown.
#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ui/globals.h"

class QPainter;

// Round half to even, as the drawing rules count pixels.
inline int64_t RoundEven(double value) { return static_cast<int64_t>(std::nearbyint(value)); }

// The view's point lists: one row of points per channel row.
using TBiarray = std::vector<std::vector<QPoint>>;

// Solid one-pixel polylines straight into an RGB32 image, inside `clip` (inclusive), each line
// stopping before its end point. PlotEnvelope draws the same pixels as PlotPolyline for a list
// that runs up and down once per column, writing each pixel once.
void PlotPolyline(QImage& image, const QRect& clip, const std::vector<QPoint>& points, QRgb color);
void PlotEnvelope(QImage& image, const QRect& clip, const std::vector<QPoint>& points, QRgb color);

class TGBackend {
 public:
  TGBackend(int width, int height, int scaleWidth, int rulerHeight,
            QImage::Format format = QImage::Format_RGB32);
  ~TGBackend();
  TGBackend(const TGBackend&) = delete;
  TGBackend& operator=(const TGBackend&) = delete;

  // ---- Size and geometry
  void SetSize(int width, int height);    // resizes the layers; their contents are undefined
  void SetExtent(int width, int height);  // only the numbers: the layers keep their size
  void SetStrips(int scaleWidth, int rulerHeight);
  // Text resolution and the unit of the small fixed shapes (cursor triangles, point marks).
  void SetDotsPerInch(double dpi);
  int Width() const { return width_; }
  int Height() const { return height_; }
  int ScaleWidth() const { return scaleWidth_; }
  int RulerHeight() const { return rulerHeight_; }
  int PlotWidth() const { return width_ - scaleWidth_; }
  int PlotHeight() const { return height_ - rulerHeight_; }
  int Unit() const { return unit_; }
  // Rows of n channels: centre line, half height, and the band [top, bottom) a row fills.
  int RowCentre(int n, int row) const;
  int RowHalf(int n) const;
  int BandTop(int n, int row) const;
  int BandBottom(int n, int row) const;

  // ---- The wave layer
  void DrawBackground(int n, uint16_t mask, TColor top, TColor bottom, TColor fill, TColor line);
  void ClearScaleStrip(TColor fill, TColor line);
  void DrawEmptyGrid(TColor grid, TColor next);
  void SetFont(TColor text, const QString& face, int points, TColor back);
  void SetPenColor(TColor color);
  // A line from (x1, y1) up to but not including (x2, y2).
  void Line(int x1, int y1, int x2, int y2);
  // Text with its top-left corner at (x, y), opaque on the font's background colour.
  void TextOut(int x, int y, const QString& text);
  int TextWidth(const QString& text) const;
  int TextHeight(const QString& text) const;
  void DrawWave(int n, uint16_t mask, const TBiarray& lists, bool mark, TColor active,
                TColor inactive);

  // ---- Composing and presenting
  void CopyWaveToOverlay();
  // Tints a rectangle of the overlay: every channel becomes (110 × colour + 145 × old) / 255.
  void BlendOverlay(const QRect& rect, TColor color);
  void ComposeScreen(bool useOverlay);
  void DrawCursor(int x, TColor color);
  // Copies the columns x − 4 .. x + 3 (in units) from the overlay to the screen layer.
  void EraseCursor(int x);
  // Draws the part `deviceRect` of the screen layer into `target`, whose coordinates are the
  // device pixels divided by `ratio`: one block copy, pixel for pixel.
  void Present(QPainter& target, const QRect& deviceRect, double ratio) const;

  static constexpr int kBlendAlpha = 110;

  // The layers, for tests and screenshots.
  const QImage& WaveLayer();
  const QImage& OverlayLayer();
  const QImage& ScreenLayer() const { return screen_; }

 private:
  QPainter& WavePainter();
  void EndWavePainter();
  void ApplyResolution(QImage& layer) const;
  void TakeOverlayCopy();

  int width_ = 0;
  int height_ = 0;
  int scaleWidth_ = 0;
  int rulerHeight_ = 0;
  double dpi_ = 96.0;
  int unit_ = 1;
  QImage::Format format_;
  QImage wave_;
  QImage screen_;
  QImage overlay_;
  QPainter* wavePainter_ = nullptr;  // open while the wave layer is being drawn
  bool overlayIsWave_ = false;       // the overlay holds nothing beyond the wave layer
  QColor pen_;
  QColor textColor_;
  QColor fillColor_;
  QFont font_;
};
