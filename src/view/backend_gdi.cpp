#include "view/backend_gdi.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <climits>
#include <cstring>

namespace {

QPen CosmeticPen(const QColor& color, Qt::PenStyle style = Qt::SolidLine) {
  QPen pen(color, 0, style);
  pen.setCapStyle(Qt::FlatCap);  // lines end before their end point
  return pen;
}

// floor(a / b) for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Walks i = first .. last along the major axis of a line of n steps whose minor coordinate
// moves by d in total, calling plot(i, minor offset) with the offset rounded to the nearest
// pixel; the offset is kept as a quotient and a remainder, so no division happens per pixel.
template <typename Plot>
void WalkLine(int64_t first, int64_t last, int64_t n, int64_t d, Plot plot) {
  if (first > last) return;
  const int64_t den = 2 * n;
  int64_t num = 2 * first * d + n;  // offset(i) = floor((2·i·d + n) / 2n)
  int64_t q = FloorDiv(num, den);
  int64_t r = num - q * den;
  for (int64_t i = first; i <= last; ++i) {
    plot(i, q);
    r += 2 * d;
    if (r >= den) {
      r -= den;
      ++q;
    } else if (r < 0) {
      r += den;
      --q;
    }
  }
}

}  // namespace

// Only the part of a line inside the clip is visited, however far outside its ends lie.
static void PlotLine(QImage& image, const QRect& clip, int64_t x0, int64_t y0, int64_t x1,
                     int64_t y1, QRgb color) {
  const int64_t dx = x1 - x0;
  const int64_t dy = y1 - y0;
  if (dx == 0 && dy == 0) return;
  const int64_t left = clip.left(), right = clip.right(), top = clip.top(), bottom = clip.bottom();
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  if (std::abs(dy) >= std::abs(dx)) {
    // Steep: one pixel per row, rows i = 0 .. n − 1 from y0 towards y1.
    const int64_t n = std::abs(dy);
    const int64_t step = dy > 0 ? 1 : -1;
    const int64_t first = std::max<int64_t>(0, step > 0 ? top - y0 : y0 - bottom);
    const int64_t last = std::min<int64_t>(n - 1, step > 0 ? bottom - y0 : y0 - top);
    if (dx == 0) {
      if (x0 < left || x0 > right) return;
      for (int64_t i = first; i <= last; ++i)
        reinterpret_cast<QRgb*>(bits + (y0 + step * i) * stride)[x0] = color;
      return;
    }
    WalkLine(first, last, n, dx, [&](int64_t i, int64_t offset) {
      const int64_t x = x0 + offset;
      if (x >= left && x <= right)
        reinterpret_cast<QRgb*>(bits + (y0 + step * i) * stride)[x] = color;
    });
  } else {
    const int64_t n = std::abs(dx);
    const int64_t step = dx > 0 ? 1 : -1;
    const int64_t first = std::max<int64_t>(0, step > 0 ? left - x0 : x0 - right);
    const int64_t last = std::min<int64_t>(n - 1, step > 0 ? right - x0 : x0 - left);
    WalkLine(first, last, n, dy, [&](int64_t i, int64_t offset) {
      const int64_t y = y0 + offset;
      if (y >= top && y <= bottom)
        reinterpret_cast<QRgb*>(bits + y * stride)[x0 + step * i] = color;
    });
  }
}

void PlotPolyline(QImage& image, const QRect& clip, const std::vector<QPoint>& points, QRgb color) {
  if (points.size() == 1 && clip.contains(points[0])) {
    reinterpret_cast<QRgb*>(image.scanLine(points[0].y()))[points[0].x()] = color;
  }
  for (size_t k = 1; k < points.size(); ++k) {
    PlotLine(image, clip, points[k - 1].x(), points[k - 1].y(), points[k].x(), points[k].y(),
             color);
  }
}

namespace {

// The rows [lo, hi] that the line from (x, y0) to (x ± 1, y1) (end excluded) puts in its first
// column (first = true) or in its second; false when it puts none there.
bool StepRows(int64_t y0, int64_t y1, bool first, int64_t& lo, int64_t& hi) {
  const int64_t n = std::abs(y1 - y0);
  if (n == 0) {  // one pixel, in the first column
    lo = hi = y0;
    return first;
  }
  const int64_t s = y1 > y0 ? 1 : -1;
  const int64_t inFirst = (n + 1) / 2;  // rows i < n / 2 round to the first column
  const int64_t a = first ? 0 : inFirst;
  const int64_t b = first ? inFirst - 1 : n - 1;
  if (a > b) return false;
  lo = std::min(y0 + s * a, y0 + s * b);
  hi = std::max(y0 + s * a, y0 + s * b);
  return true;
}

// True when the points run up and down once per column: (x, y), (x, y'), (x + 1, ...), ...
bool IsEnvelope(const std::vector<QPoint>& p) {
  if (p.size() < 2 || p.size() % 2) return false;
  for (size_t k = 0; k + 1 < p.size(); k += 2) {
    if (p[k].x() != p[k + 1].x()) return false;
    if (k + 2 < p.size() && p[k + 2].x() != p[k].x() + 1) return false;
  }
  return true;
}

}  // namespace

void PlotEnvelope(QImage& image, const QRect& clip, const std::vector<QPoint>& p, QRgb color) {
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const size_t columns = p.size() / 2;
  for (size_t k = 0; k < columns; ++k) {
    const int64_t x = p[2 * k].x();
    if (x < clip.left() || x > clip.right()) continue;
    const int64_t a = p[2 * k].y(), b = p[2 * k + 1].y();
    // This column's own stroke, the first half of the step to the next column and the second
    // half of the step from the previous one meet end to end: one run of rows.
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    auto take = [&](int64_t l, int64_t h) {
      lo = std::min(lo, l);
      hi = std::max(hi, h);
    };
    if (a != b) take(std::min(a, b + (a < b ? 0 : 1)), std::max(a, b) - (a < b ? 1 : 0));
    int64_t l, h;
    if (k + 1 < columns && StepRows(b, p[2 * k + 2].y(), true, l, h)) take(l, h);
    if (k > 0 && StepRows(p[2 * k - 1].y(), a, false, l, h)) take(l, h);
    lo = std::max<int64_t>(lo, clip.top());
    hi = std::min<int64_t>(hi, clip.bottom());
    for (int64_t y = lo; y <= hi; ++y) reinterpret_cast<QRgb*>(bits + y * stride)[x] = color;
  }
}

TGBackend::TGBackend(int width, int height, int scaleWidth, int rulerHeight, QImage::Format format)
    : format_(format) {
  SetSize(width, height);
  scaleWidth_ = scaleWidth;
  rulerHeight_ = rulerHeight;
}

TGBackend::~TGBackend() { EndWavePainter(); }

void TGBackend::ApplyResolution(QImage& layer) const {
  const int dotsPerMeter = static_cast<int>(std::lround(dpi_ / 0.0254));
  layer.setDotsPerMeterX(dotsPerMeter);
  layer.setDotsPerMeterY(dotsPerMeter);
}

void TGBackend::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
  const int w = std::max(width, 1);
  const int h = std::max(height, 1);
  if (wave_.width() == w && wave_.height() == h) return;
  EndWavePainter();
  wave_ = QImage(w, h, format_);
  overlay_ = QImage(w, h, format_);
  screen_ = QImage(w, h, format_);
  for (QImage* layer : {&wave_, &overlay_, &screen_}) ApplyResolution(*layer);
}

void TGBackend::SetExtent(int width, int height) {
  width_ = width;
  height_ = height;
}

void TGBackend::SetStrips(int scaleWidth, int rulerHeight) {
  scaleWidth_ = scaleWidth;
  rulerHeight_ = rulerHeight;
}

void TGBackend::SetDotsPerInch(double dpi) {
  if (dpi <= 0 || dpi == dpi_) return;
  EndWavePainter();
  dpi_ = dpi;
  unit_ = std::max(1, static_cast<int>(RoundEven(dpi / 96.0)));
  for (QImage* layer : {&wave_, &overlay_, &screen_}) ApplyResolution(*layer);
}

// ---- Geometry

int TGBackend::RowCentre(int n, int row) const {
  return rulerHeight_ + static_cast<int>(RoundEven(PlotHeight() / (2.0 * n) * (2 * row + 1)));
}

int TGBackend::RowHalf(int n) const {
  return static_cast<int>(RoundEven(PlotHeight() / (2.0 * n)));
}

int TGBackend::BandTop(int n, int row) const {
  if (row == 0) return rulerHeight_;
  return rulerHeight_ + static_cast<int>(RoundEven(PlotHeight() / (2.0 * n) * (2 * row)));
}

int TGBackend::BandBottom(int n, int row) const {
  return rulerHeight_ + static_cast<int>(RoundEven(PlotHeight() / (2.0 * n) * (2 * row + 2)));
}

// ---- The wave layer

QPainter& TGBackend::WavePainter() {
  if (!wavePainter_) {
    wavePainter_ = new QPainter(&wave_);
    wavePainter_->setPen(CosmeticPen(pen_));
    wavePainter_->setFont(font_);
  }
  return *wavePainter_;
}

void TGBackend::EndWavePainter() {
  if (!wavePainter_) return;
  wavePainter_->end();
  delete wavePainter_;
  wavePainter_ = nullptr;
}

const QImage& TGBackend::WaveLayer() {
  EndWavePainter();
  return wave_;
}

void TGBackend::DrawBackground(int n, uint16_t mask, TColor top, TColor bottom, TColor fill,
                               TColor line) {
  EndWavePainter();
  // The rows cover the plot; the fill shows in the ruler and scale strips.
  const QRgb fillRgb = ColorToQColor(fill).rgb();
  const int right0 = std::clamp(PlotWidth(), 0, wave_.width());
  for (int y = 0; y < wave_.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(wave_.scanLine(y));
    if (y < std::max(rulerHeight_, 0) || y >= BandBottom(n, n - 1)) {
      std::fill(row, row + wave_.width(), fillRgb);
    } else {
      std::fill(row + right0, row + wave_.width(), fillRgb);
    }
  }
  // A vertical gradient is one colour per scan line, so the bands are filled line by line.
  const QColor a = ColorToQColor(top);
  const QColor b = ColorToQColor(bottom);
  const int right = std::clamp(PlotWidth(), 0, wave_.width());
  for (int i = 0; i < n; ++i) {
    const int y0 = std::max(BandTop(n, i), 0);
    const int y1 = std::min(BandBottom(n, i), wave_.height());
    const bool active = (mask >> i) & 1;
    const int span = std::max(y1 - y0 - 1, 1);
    for (int y = y0; y < y1; ++y) {
      QRgb value = qRgb(0, 0, 0);
      if (active) {
        const int t = y - y0;
        value = qRgb((a.red() * (span - t) + b.red() * t) / span,
                     (a.green() * (span - t) + b.green() * t) / span,
                     (a.blue() * (span - t) + b.blue() * t) / span);
      }
      auto* row = reinterpret_cast<QRgb*>(wave_.scanLine(y));
      std::fill(row, row + right, value);
    }
  }
  SetPenColor(line);
  Line(0, rulerHeight_, PlotWidth(), rulerHeight_);
  Line(PlotWidth(), 0, PlotWidth(), height_);
}

void TGBackend::ClearScaleStrip(TColor fill, TColor line) {
  QPainter& p = WavePainter();
  p.fillRect(QRect(PlotWidth(), 0, scaleWidth_, height_), ColorToQColor(fill));
  SetPenColor(line);
  Line(PlotWidth(), 0, PlotWidth(), height_);
}

void TGBackend::DrawEmptyGrid(TColor grid, TColor next) {
  QPainter& p = WavePainter();
  p.setPen(CosmeticPen(ColorToQColor(grid), Qt::DotLine));
  const int step = PlotWidth() / 10;
  for (int k = 0; k <= 10; ++k) p.drawLine(k * step, rulerHeight_, k * step, height_);
  SetPenColor(next);
}

void TGBackend::SetFont(TColor text, const QString& face, int points, TColor back) {
  font_ = QFont(face);
  font_.setPointSize(points);
  textColor_ = ColorToQColor(text);
  fillColor_ = ColorToQColor(back);
  if (wavePainter_) wavePainter_->setFont(font_);
}

void TGBackend::SetPenColor(TColor color) {
  pen_ = ColorToQColor(color);
  if (wavePainter_) wavePainter_->setPen(CosmeticPen(pen_));
}

void TGBackend::Line(int x1, int y1, int x2, int y2) {
  if (x1 == x2 && y1 == y2) return;
  WavePainter().drawLine(x1, y1, x2, y2);
}

void TGBackend::TextOut(int x, int y, const QString& text) {
  QPainter& p = WavePainter();
  const QFontMetrics metrics(font_, &wave_);
  p.fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()), fillColor_);
  p.setPen(textColor_);
  p.drawText(x, y + metrics.ascent(), text);
  p.setPen(CosmeticPen(pen_));
}

int TGBackend::TextWidth(const QString& text) const {
  return QFontMetrics(font_, &wave_).horizontalAdvance(text);
}

int TGBackend::TextHeight(const QString& text) const {
  return QFontMetrics(font_, &wave_).height();
}

void TGBackend::DrawWave(int n, uint16_t mask, const TBiarray& lists, bool mark, TColor active,
                         TColor inactive) {
  EndWavePainter();
  const int half = RowHalf(n);
  const int u = unit_;
  for (int i = 0; i < n && i < static_cast<int>(lists.size()); ++i) {
    const int centre = RowCentre(n, i);
    const QRect clip = QRect(0, centre - half, PlotWidth(), 2 * half).intersected(wave_.rect());
    SetPenColor(((mask >> i) & 1) ? active : inactive);
    const std::vector<QPoint>& points = lists[i];
    if (clip.isEmpty() || points.empty()) continue;
    const QRgb color = pen_.rgb() | 0xFF000000u;
    if (IsEnvelope(points)) {
      PlotEnvelope(wave_, clip, points, color);
    } else {
      PlotPolyline(wave_, clip, points, color);
    }
    if (mark) {
      QPainter& p = WavePainter();
      p.setClipRect(clip);
      p.setBrush(fillColor_);
      for (const QPoint& pt : points)
        p.drawRect(pt.x() - 3 * u, pt.y() - 3 * u, 6 * u - 1, 6 * u - 1);
      p.setBrush(Qt::NoBrush);
      p.setClipping(false);
      EndWavePainter();
    }
  }
}

// ---- Composing and presenting

// The copy is taken only when something is blended over it: until then the overlay is the wave
// layer itself, which saves a full-layer copy on every repaint without a selection.
void TGBackend::CopyWaveToOverlay() {
  EndWavePainter();
  overlayIsWave_ = true;
}

void TGBackend::TakeOverlayCopy() {
  if (!overlayIsWave_) return;
  std::memcpy(overlay_.bits(), wave_.constBits(), static_cast<size_t>(wave_.sizeInBytes()));
  overlayIsWave_ = false;
}

const QImage& TGBackend::OverlayLayer() {
  EndWavePainter();
  TakeOverlayCopy();
  return overlay_;
}

void TGBackend::BlendOverlay(const QRect& rect, TColor color) {
  const QRect area = rect.intersected(overlay_.rect());
  if (area.isEmpty()) return;
  TakeOverlayCopy();
  // The colour is constant, so each channel's result is a table lookup of the old value.
  const QColor c = ColorToQColor(color);
  uint8_t red[256], green[256], blue[256];
  constexpr int a = kBlendAlpha;
  for (int v = 0; v < 256; ++v) {
    red[v] = static_cast<uint8_t>((a * c.red() + (255 - a) * v) / 255);
    green[v] = static_cast<uint8_t>((a * c.green() + (255 - a) * v) / 255);
    blue[v] = static_cast<uint8_t>((a * c.blue() + (255 - a) * v) / 255);
  }
  for (int y = area.top(); y <= area.bottom(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(overlay_.scanLine(y));
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb old = row[x];
      row[x] = 0xFF000000u | (uint32_t(red[qRed(old)]) << 16) |
               (uint32_t(green[qGreen(old)]) << 8) | blue[qBlue(old)];
    }
  }
}

void TGBackend::ComposeScreen(bool useOverlay) {
  EndWavePainter();
  const QImage& from = useOverlay && !overlayIsWave_ ? overlay_ : wave_;
  std::memcpy(screen_.bits(), from.constBits(), static_cast<size_t>(from.sizeInBytes()));
}

void TGBackend::DrawCursor(int x, TColor color) {
  QPainter p(&screen_);
  p.setPen(CosmeticPen(ColorToQColor(color)));
  p.setBrush(Qt::NoBrush);
  const int r = rulerHeight_;
  const int h = height_;
  const int u = unit_;
  p.drawLine(x, r, x, h);
  p.drawPolygon(QPolygon({QPoint(x - 3 * u, r), QPoint(x + 3 * u, r), QPoint(x, r + 2 * u)}));
  p.drawPolygon(
      QPolygon({QPoint(x - 3 * u, h - 1), QPoint(x + 3 * u, h - 1), QPoint(x, h - 1 - 2 * u)}));
}

void TGBackend::EraseCursor(int x) {
  const int left = std::max(x - 4 * unit_, 0);
  const int right = std::min(x + 4 * unit_, screen_.width());  // exclusive
  if (left >= right) return;
  const size_t bytes = static_cast<size_t>(right - left) * 4;
  const QImage& from = overlayIsWave_ ? wave_ : overlay_;
  for (int y = 0; y < screen_.height(); ++y) {
    std::memcpy(screen_.scanLine(y) + left * 4, from.constScanLine(y) + left * 4, bytes);
  }
}

void TGBackend::Present(QPainter& target, const QRect& deviceRect, double ratio) const {
  const QRect source = deviceRect.intersected(screen_.rect());
  if (source.isEmpty()) return;
  const QRectF to(source.x() / ratio, source.y() / ratio, source.width() / ratio,
                  source.height() / ratio);
  target.drawImage(to, screen_, QRectF(source));
}
