#include "view/backend_gdi.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cstring>

namespace {

QPen CosmeticPen(const QColor& color, Qt::PenStyle style = Qt::SolidLine) {
  QPen pen(color, 0, style);
  pen.setCapStyle(Qt::FlatCap);  // lines end before their end point
  return pen;
}

}  // namespace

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
  wave_.fill(ColorToQColor(fill));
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
  QPainter& p = WavePainter();
  const int half = RowHalf(n);
  const int u = unit_;
  for (int i = 0; i < n && i < static_cast<int>(lists.size()); ++i) {
    const int centre = RowCentre(n, i);
    p.setClipRect(QRect(0, centre - half, PlotWidth(), 2 * half));
    SetPenColor(((mask >> i) & 1) ? active : inactive);
    const std::vector<QPoint>& points = lists[i];
    if (points.size() == 1) {
      p.drawPoint(points[0]);
    } else if (!points.empty()) {
      p.drawPolyline(points.data(), static_cast<int>(points.size()));
    }
    if (mark) {
      p.setBrush(fillColor_);
      for (const QPoint& pt : points) p.drawRect(pt.x() - 3 * u, pt.y() - 3 * u, 6 * u - 1, 6 * u - 1);
      p.setBrush(Qt::NoBrush);
    }
    p.setClipping(false);
  }
}

// ---- Composing and presenting

void TGBackend::CopyWaveToOverlay() {
  EndWavePainter();
  std::memcpy(overlay_.bits(), wave_.constBits(), static_cast<size_t>(wave_.sizeInBytes()));
}

void TGBackend::BlendOverlay(const QRect& rect, TColor color) {
  const QRect area = rect.intersected(overlay_.rect());
  if (area.isEmpty()) return;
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
      row[x] = 0xFF000000u | (uint32_t(red[qRed(old)]) << 16) | (uint32_t(green[qGreen(old)]) << 8) |
               blue[qBlue(old)];
    }
  }
}

void TGBackend::ComposeScreen(bool useOverlay) {
  EndWavePainter();
  const QImage& from = useOverlay ? overlay_ : wave_;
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
  for (int y = 0; y < screen_.height(); ++y) {
    std::memcpy(screen_.scanLine(y) + left * 4, overlay_.constScanLine(y) + left * 4, bytes);
  }
}

void TGBackend::Present(QPainter& target, const QRect& deviceRect, double ratio) const {
  const QRect source = deviceRect.intersected(screen_.rect());
  if (source.isEmpty()) return;
  const QRectF to(source.x() / ratio, source.y() / ratio, source.width() / ratio,
                  source.height() / ratio);
  target.drawImage(to, screen_, QRectF(source));
}
