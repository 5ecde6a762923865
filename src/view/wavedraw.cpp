// The full redraw: background rows, rulers, amplitude scale, envelope, selection and cursor.
#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>

#include "base/utils.h"
#include "engine/wavfile.h"
#include "view/waveview.h"

namespace {

// Sizes the per-column maximum and minimum arrays; BuildEnvelope draws no wave for documents with
// more channels.
constexpr int kMaxRows = 8;

// Digit grouping and decimal sign follow the default locale.
QString NumberText(double value, int decimals) { return QLocale().toString(value, 'f', decimals); }

// The smallest s ≥ 1 with per div s ≤ 250: at most about 250 blocks or frames per column.
int64_t VisitStep(int64_t per) { return per / 251 + 1; }

}  // namespace

// The wave layer is drawn in full, then copied to the overlay, tinted for the selection, composed
// onto the screen layer, and finally given the cursor. Each step reads the layer the step before
// it wrote.
void TWaveView::Repaint() {
  ClampView();
  // On an empty document, length 0, a cursor at 0 is left where it is.
  if (cursor_ >= Length() && cursor_ != 0) SetCursorPos(0);
  UpdateScreenMetrics();
  // The layers are sized in device pixels, rounded up: at ratio 1.25, a width of 801 gives
  // 1001.25, so 1002.
  const int width = static_cast<int>(std::ceil(this->width() * ratio_));
  const int height = static_cast<int>(std::ceil(this->height() * ratio_));
  backend_->SetStrips(scaleWidth_, rulerHeight_);
  plotWidth_ = width - scaleWidth_;
  plotHeight_ = height - rulerHeight_;
  backend_->SetSize(width, height);
  const TWaveDisplay& d = WaveDisplay();
  rulerLabels_.clear();
  // With no document ready, two empty rows with a grid are shown.
  if (!Ready()) {
    backend_->DrawBackground(2, channelMask_, d.backcolor1, d.backcolor2, d.scalecolor,
                             d.textcolor);
    DrawAmplitudeScale(2);
    backend_->DrawEmptyGrid(waveview::kEmptyGridColor, d.wavecolor);
  } else {
    // Rows exist for up to eight channels (the documents shown have one or two).
    const int n = std::clamp(document_->Channels(), 1, static_cast<int>(centres_.size()));
    backend_->DrawBackground(n, channelMask_, d.backcolor1, d.backcolor2, d.scalecolor,
                             d.textcolor);
    if (plotWidth_ > 0 && plotHeight_ > 0) {
      if (msScale_) {
        DrawTimeRuler();
      } else {
        DrawSampleRuler();
      }
    }
    // Drawn after the rulers, so ticks and grid lines that run into the scale strip are painted
    // over.
    backend_->ClearScaleStrip(d.scalecolor, d.textcolor);
    DrawAmplitudeScale(n);
    // BuildEnvelope relies on the row centres DrawAmplitudeScale has just stored.
    if (plotWidth_ > 0 && plotHeight_ > 0) BuildEnvelope(n);
  }
  backend_->CopyWaveToOverlay();
  if (hasSelection_) DrawSelection();
  backend_->ComposeScreen(hasSelection_);
  PaintCursor();
  Present();
}

// ---- Rulers

void TWaveView::DrawTimeRuler() {
  const int64_t visible = viewEnd_ - viewStart_ + 1;
  if (visible <= 0) return;
  const double rate = document_->SampleRate();
  if (rate <= 0) return;
  const TWaveDisplay& disp = WaveDisplay();
  backend_->SetFont(disp.textcolor, waveview::kLabelFont, waveview::kLabelPoints, disp.scalecolor);
  // Measured on the document's whole length, taken as the widest label; slots are four label
  // widths apart, so a 1000-pixel plot and 50-pixel labels give 5 slots.
  const int labelWidth =
      backend_->TextWidth(QString::fromStdString(MsToTimeText(RoundEven(Length() / rate * 1000))));
  const int64_t slotCount = labelWidth > 0 ? plotWidth_ / (4 * labelWidth) : 0;
  if (slotCount <= 0) return;  // too narrow for one label: no labels at all
  int64_t d = static_cast<int64_t>((viewEnd_ / rate * 1000 - viewStart_ / rate * 1000) / slotCount);
  d = std::max<int64_t>(d, 1);
  // d is milliseconds per slot. Example: d = 1234 with base 5 makes p grow until 1234 / (5 × p) is
  // 0 (p = 1000), then drop to 100. The label step is then (1234 / 500 + 1) × 500 = 1500 ms.
  const int64_t base = d > 300000 ? 300 : d > 60000 ? 60 : d > 1 ? 5 : 1;
  int64_t p = 1;
  while (d / (base * p) != 0) p *= 10;
  if (p >= 10) p /= 10;
  const int64_t labelMs = (d / (base * p) + 1) * base * p;
  // 1500 ms at 44100 Hz gives 66150 frames.
  const int64_t stepFrames = std::max<int64_t>(RoundEven(labelMs * (rate / 1000)), 1);
  // Ticks fall on multiples of the step counted from frame 0, starting at or before the view.
  const int64_t first = viewStart_ / stepFrames * stepFrames;
  // Example: first 0, step 66150 and view end 200000 give count 3, so ticks at 0, 66150, 132300
  // and 198450.
  const int64_t count = std::max<int64_t>(0, (viewEnd_ - first - 1) / stepFrames);
  DrawRulerTicks(first, stepFrames, count, true);
}

void TWaveView::DrawSampleRuler() {
  const int64_t visible = viewEnd_ - viewStart_ + 1;
  if (visible <= 0) return;
  const TWaveDisplay& disp = WaveDisplay();
  backend_->SetFont(disp.textcolor, waveview::kLabelFont, waveview::kLabelPoints, disp.scalecolor);
  const int labelWidth = backend_->TextWidth(NumberText(static_cast<double>(Length()), 0));
  const int64_t slotCount = labelWidth > 0 ? plotWidth_ / (4 * labelWidth) : 0;
  if (slotCount <= 0) return;
  // b is frames per label slot.
  const int64_t b = visible / slotCount;
  int64_t p = 5;
  while (b / p > 0) p *= 10;
  int64_t stepFrames = b;
  // p becomes the first 5 × 10^k above b. From b = 5 up, b is rounded to the nearest multiple of p
  // / 10: b = 1234 gives p = 5000 and a step of 1000, while b = 3 stays 3.
  if (p >= 50) stepFrames = ((b + (p / 10) / 2) / (p / 10)) * (p / 10);
  stepFrames = std::max<int64_t>(stepFrames, 1);
  const int64_t first = viewStart_ / stepFrames * stepFrames;
  const int64_t count = std::max<int64_t>(0, (viewEnd_ - first - 1) / stepFrames);
  DrawRulerTicks(first, stepFrames, count, false);
}

// Ticks, labels and grid lines at first + j × stepFrames for j = 0 .. count.
void TWaveView::DrawRulerTicks(int64_t first, int64_t stepFrames, int64_t count, bool time) {
  const TWaveDisplay& disp = WaveDisplay();
  const double spp = SamplesPerPixel();
  // A tenth of a step in pixels; nine minor ticks, 3 units tall, follow each 6-unit main tick.
  const double minor = stepFrames / (spp * 10);
  const int u = unit_;
  const int height = backend_->Height();
  for (int64_t j = 0; j <= count; ++j) {
    const int64_t frame = first + j * stepFrames;
    const int x = SampleToPixel(frame);
    backend_->SetPenColor(disp.textcolor);
    for (int m = 1; m <= 9; ++m) {
      const int mx = static_cast<int>(RoundEven(x + m * minor));
      backend_->Line(mx, 0, mx, 3 * u);
    }
    backend_->Line(x, 0, x, 6 * u);
    // A label stands over its tick: one whose tick is outside the plot would read as the
    // position at the edge, so it is left out. Near an edge it is kept whole, still over it.
    if (x >= 0 && x < plotWidth_) {
      backend_->SetFont(disp.textcolor, waveview::kLabelFont, waveview::kLabelPoints,
                        disp.scalecolor);
      const QString label = time ? QString::fromStdString(MsToTimeText(SamplesToMs(frame)))
                                 : NumberText(static_cast<double>(frame), 0);
      const int width = backend_->TextWidth(label);
      // The left bound wins, so a label wider than the plot starts at 0.
      const int left = std::max(0, std::min(x - width / 2, plotWidth_ - width));
      backend_->TextOut(left, 6 * u, label);
      // Only labels drawn are recorded; Repaint empties the list first.
      rulerLabels_.push_back({label, left, width, x});
    }
    backend_->SetPenColor(disp.gridcolor);
    // A grid line from the ruler's bottom to the layer's bottom.
    backend_->Line(x, rulerHeight_, x, height);
  }
}

// ---- Amplitude scale

void TWaveView::DrawAmplitudeScale(int n) {
  const TWaveDisplay& disp = WaveDisplay();
  TGBackend& g = *backend_;
  g.SetFont(disp.textcolor, waveview::kLabelFont, waveview::kLabelPoints, disp.scalecolor);
  const int half = g.TextHeight("0") / 2;
  // Half a row's height; full scale spans 90% of it, the same factor BuildEnvelope uses for the
  // wave.
  const double rowSpan = plotHeight_ / (2.0 * n);
  const int64_t ampPx = RoundEven(rowSpan * 0.9);
  const int64_t rowHalf = RoundEven(rowSpan);
  double step = 0;
  double pixelStep = 0;
  int64_t labels = 0;
  if (ampPx > 4 * half && half > 0) {
    // At most one label per three text heights on each side of a row's centre, but at least 2.
    const int64_t maxLabels = std::max<int64_t>(ampPx / (6 * half), 2);
    const double range = 1.0 / vzoom_;
    double m = range / maxLabels;
    int e = static_cast<int>(RoundEven(std::log10(m)));
    if (m >= 1) ++e;
    m /= std::pow(10.0, e);
    if (m > 1) {
      ++e;
      m /= 10;
    }
    const double unit = std::pow(10.0, e);
    // Example: full range 1.0 and 4 labels give m = 0.25; log10 rounds to e = −1, and m / 10⁻¹ =
    // 2.5 > 1 moves to e = 0, m = 0.25. The step is 0.25, giving 4 labels.
    step = m <= 0.1 ? unit * 0.1 : m <= 0.25 ? unit * 0.25 : m <= 0.5 ? unit * 0.5 : unit;
    labels = RoundEven(range / step);
    while (labels > maxLabels) {
      // Widened by half until the labels fit.
      step *= 1.5;
      labels = RoundEven(range / step);
    }
    // Pixels between neighbouring labels.
    pixelStep = ampPx / (range / step);
  }
  // Two decimals, or as many as the step needs: at a large vertical zoom the steps are
  // thousandths, and two decimals would label them all 0.00. A label too wide for the strip
  // moves left rather than being cut at the view's edge.
  int decimals = 2;
  // A step of 0.25 keeps 2 decimals; 0.125 needs 3.
  while (decimals < 5 && step > 0 &&
         std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) >
             1e-6)
    ++decimals;
  auto labelX = [&](const QString& text) {
    // The label sits 3 units right of the plot, moves left if it would pass the layer's right
    // edge, and never starts left of plotWidth_ + 1.
    return std::max(plotWidth_ + 1,
                    std::min(plotWidth_ + 3 * unit_, g.Width() - g.TextWidth(text)));
  };
  auto label = [&](int y, const QString& text) { g.TextOut(labelX(text), y, text); };
  for (int i = 0; i < n; ++i) {
    // Centres sit at odd multiples of half a row: plot height 400 with 2 rows gives offsets 100
    // and 300, with the separator at 200.
    const int centre = rulerHeight_ + static_cast<int>(RoundEven(rowSpan * (2 * i + 1)));
    // BuildEnvelope positions every channel's points on these stored centres.
    if (i < static_cast<int>(centres_.size())) centres_[i] = centre;
    for (int64_t s = 1; s <= labels; ++s) {
      // A line whose label would reach the row's edge is skipped, so labels stay inside their own
      // row.
      if (!(rowHalf > s * pixelStep + half)) continue;
      const int offset = static_cast<int>(RoundEven(s * pixelStep));
      g.SetPenColor(disp.gridcolor);
      g.Line(0, centre + offset, plotWidth_, centre + offset);
      // Screen y grows downward, so negative amplitudes lie below the centre.
      label(centre + offset - half, NumberText(-s * step, decimals));
      g.Line(0, centre - offset, plotWidth_, centre - offset);
      label(centre - offset - half, "+" + NumberText(s * step, decimals));
    }
    if (n > 1 && i < n - 1) {
      const int y = rulerHeight_ + static_cast<int>(RoundEven(rowSpan * (2 * i + 2)));
      g.SetPenColor(waveview::kSeparatorColor);
      g.Line(0, y, plotWidth_, y);
    }
    // The zero line goes last, over any grid line.
    g.SetPenColor(waveview::kZeroLineColor);
    g.Line(0, centre, plotWidth_, centre);
    label(centre - half, " 0");
  }
}

// ---- Envelope

void TWaveView::BuildEnvelope(int n) {
  // Returns before DrawWave, so the wave layer then shows no wave.
  if (visible_ <= 0 || !document_->Table() || document_->Channels() > kMaxRows) return;
  if (points_.size() < static_cast<size_t>(n)) points_.resize(static_cast<size_t>(n));
  const double spp = SamplesPerPixel();
  const double amp = plotHeight_ / (2.0 * n) * 0.9;
  const int pw = plotWidth_;
  // With more than one frame per column, each column k gets two points, 2k the maximum and 2k + 1
  // the minimum: the up-and-down list PlotEnvelope draws.
  if (spp > 1) {
    // Example: 1000 frames per column gives a stride of 1000 / 251 + 1 = 4.
    const int64_t frameStep = VisitStep(static_cast<int64_t>(spp));
    const size_t size = static_cast<size_t>(2 * pw);
    const bool reusable = lastSpp_ == spp && lastChannels_ == n && points_[0].size() == size &&
                          points_[1].size() == size;
    int first = 0;
    int last = pw - 1;
    if (reusable) {
      // Whole columns the view has moved: with 100 frames per column, a start moving from 10000 to
      // 10550 gives 105 − 100 = 5.
      const int64_t shift = static_cast<int64_t>(std::trunc(viewStart_ / spp)) -
                            static_cast<int64_t>(std::trunc(lastViewStart_ / spp));
      if (std::abs(shift) < pw) {
        const int s = static_cast<int>(shift);
        for (int c = 0; c < n; ++c) {
          std::vector<QPoint>& row = points_[c];
          if (s > 0) {
            // Moving right, the kept points slide 2s entries toward the start, and their x drops
            // by s; only the last s columns are computed.
            std::move(row.begin() + 2 * s, row.end(), row.begin());
            for (int i = 0; i < 2 * (pw - s); ++i) row[i].rx() -= s;
          } else if (s < 0) {
            // Moving left, the points slide toward the end, and only columns 0 .. −s − 1 are
            // computed.
            std::move_backward(row.begin(), row.end() + 2 * s, row.end());
            for (int i = -2 * s; i < 2 * pw; ++i) row[i].rx() -= s;
          }
        }
        if (s > 0) {
          first = pw - s;
        } else if (s < 0) {
          last = -s - 1;
        } else {
          first = pw;  // nothing to compute
        }
      }
    } else {
      // With no reuse, every row is reset to 2 × plotWidth zero points and every column is
      // computed.
      for (std::vector<QPoint>& row : points_) row.assign(size, QPoint());
    }
    if (first <= last) {
      // A column of 1024 frames or more reads the peak index; narrower columns scan samples.
      if (spp / 1024 >= 1) {
        EnvelopeFromIndex(n, first, last);
      } else {
        EnvelopeFromSamples(n, first, last, static_cast<int>(frameStep));
      }
    }
  } else {
    // A frame spans one column or more: one point per frame.
    TLargeFile& table = *document_->Table();
    for (std::vector<QPoint>& row : points_) row.clear();
    const double scale = amp * vzoom_;
    // A single visible frame becomes a flat line across the plot at its value.
    if (visible_ == 1) {
      for (int c = 0; c < n; ++c) {
        // Samples are interleaved 4-byte values, frame by frame, as the frame size n × 4 in
        // EnvelopeFromSamples also assumes.
        const float v = table.getraw((viewStart_ * n + c) * 4);
        const int y = centres_[c] - static_cast<int>(RoundEven(v * scale));
        points_[c] = {QPoint(0, y), QPoint(pw, y)};
      }
    } else {
      for (int c = 0; c < n; ++c) points_[c].resize(static_cast<size_t>(visible_));
      for (int64_t s = 0; s < visible_; ++s) {
        const int x = SampleToPixel(viewStart_ + s);
        for (int c = 0; c < n; ++c) {
          const float v = table.getraw(((viewStart_ + s) * n + c) * 4);
          points_[c][static_cast<size_t>(s)] =
              QPoint(x, centres_[c] - static_cast<int>(RoundEven(v * scale)));
        }
      }
    }
  }
  // Compared by the next call to decide what can be reused.
  lastSpp_ = spp;
  lastViewStart_ = viewStart_;
  lastChannels_ = n;
  const TWaveDisplay& d = WaveDisplay();
  // Point marks appear when a frame spans more than 16 pixels, for example at 0.05 frames per
  // pixel, which gives 20.
  backend_->DrawWave(n, channelMask_, points_, RoundEven(1 / spp) > 16, d.wavecolor,
                     waveview::kInactiveWaveColor);
}

// Columns first..last from the peak index: the whole blocks each column covers.
void TWaveView::EnvelopeFromIndex(int n, int first, int last) {
  const double spp = SamplesPerPixel();
  const double scale = plotHeight_ / (2.0 * n) * 0.9 * vzoom_;
  const TVersionIndex index = document_->Index();
  const int64_t blocks = index.BlockCount();
  // The index block where column `first` begins.
  int64_t t = static_cast<int64_t>((viewStart_ + first * spp) / 1024);
  for (int k = first; k <= last; ++k) {
    std::array<float, kMaxRows> maxima, minima;
    maxima.fill(-999.0f);
    minima.fill(999.0f);
    // The block where the next column begins, capped at the last block: 2048 frames per column
    // from frame 0 give t = 0 and w = 2 for column 0.
    const int64_t w =
        std::min<int64_t>(static_cast<int64_t>((viewStart_ + (k + 1) * spp) / 1024), blocks - 1);
    if (w - t > 0) {
      for (int c = 0; c < n; ++c) {
        const Tindextype range = index.Range(c, t * kIndexBlock, w * kIndexBlock, false);
        maxima[c] = range.max;
        minima[c] = range.min;
      }
    } else {
      // At the document's end a column can hold no whole block: it shows the last block.
      const int64_t b = std::clamp<int64_t>(t, 0, blocks - 1);
      for (int c = 0; c < n; ++c) {
        const Tindextype block = blocks > 0 ? index.Range(c, b * kIndexBlock, (b + 1) * kIndexBlock, false)
                                            : Tindextype{0.0f, 0.0f};
        maxima[c] = block.max;
        minima[c] = block.min;
      }
    }
    // The next column starts where this one ends; the max keeps t from going back when w was
    // capped.
    t = std::max(t, w);
    for (int c = 0; c < n; ++c) {
      // Maximum first, then minimum at the same x, as PlotEnvelope expects.
      points_[c][2 * k] = QPoint(k, centres_[c] - static_cast<int>(RoundEven(maxima[c] * scale)));
      points_[c][2 * k + 1] =
          QPoint(k, centres_[c] - static_cast<int>(RoundEven(minima[c] * scale)));
    }
  }
}

// Columns first..last from the samples through the piece table's display window.
void TWaveView::EnvelopeFromSamples(int n, int first, int last, int frameStep) {
  const double spp = SamplesPerPixel();
  const double scale = plotHeight_ / (2.0 * n) * 0.9 * vzoom_;
  TLargeFile& table = *document_->Table();
  const int64_t frameBytes = static_cast<int64_t>(n) * 4;
  const int64_t size = document_->Size();
  // Byte offset of column `first`'s first frame: 2 channels, view start 1000, 10.5 frames per
  // column and first = 3 give (32 + 1000) × 8 = 8256.
  int64_t t = (RoundEven(first * spp) + viewStart_) * frameBytes;
  for (int k = first; k <= last; ++k) {
    std::array<float, kMaxRows> maxima, minima;
    maxima.fill(-999.0f);
    minima.fill(999.0f);
    int64_t w = (RoundEven((k + 1) * spp) + viewStart_) * frameBytes;
    // Never past the last frame.
    if (w >= size) w = size - frameBytes;
    const int64_t count = std::max<int64_t>(0, (w - t) / frameBytes);
    // Every frameStep-th frame of the count is read into the per-channel extremes.
    table.ScanMinMax(t, count, frameStep, minima.data(), maxima.data());
    // Neighbouring columns share their boundary frame offset.
    t = w;
    for (int c = 0; c < n; ++c) {
      if (maxima[c] < minima[c]) maxima[c] = minima[c] = 0.0f;  // nothing read
      points_[c][2 * k] = QPoint(k, centres_[c] - static_cast<int>(RoundEven(maxima[c] * scale)));
      points_[c][2 * k + 1] =
          QPoint(k, centres_[c] - static_cast<int>(RoundEven(minima[c] * scale)));
    }
  }
}

// ---- Selection overlay

void TWaveView::DrawSelection() {
  if (!hasSelection_ || !Ready() || visible_ <= 0) return;
  const bool startIn = viewStart_ <= selStart_ && selStart_ <= viewEnd_;
  const bool endIn = viewStart_ <= selEnd_ && selEnd_ <= viewEnd_;
  const bool spans = selStart_ < viewStart_ && selEnd_ > viewEnd_;
  // Drawn only when an end of the selection is in view or the selection covers the whole view.
  if (!startIn && !endIn && !spans) return;
  const int x1 = selStart_ > viewStart_ ? SampleToPixel(selStart_) : 0;
  const int x2 = selEnd_ < viewEnd_ ? SampleToPixel(selEnd_) : plotWidth_;
  // QRect from two corners includes both, so the tint stops one column before x2 and ends on the
  // plot's last row.
  backend_->BlendOverlay(
      QRect(QPoint(x1, rulerHeight_), QPoint(x2 - 1, rulerHeight_ + plotHeight_ - 1)),
      WaveDisplay().selectioncolor);
}
