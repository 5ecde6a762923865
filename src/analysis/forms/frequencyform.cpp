/*
 * Draws a finished spectrum as one filled curve per selected channel with a legend, and turns the
 * mouse position into a frequency-and-level read-out; the dialog around it holds the FFT size and
 * window choices and reruns the analysis on Update. The picture keeps the plot rectangle from its
 * last paint, and ReadOut and BinAt measure x against it, so read-outs follow the layout actually
 * drawn. Analyze records the document and range before it runs, so Update can repeat it with new
 * settings while the modal window stays open.
 */
#include "analysis/forms/frequencyform.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "analysis/freqwindow.h"
#include "effects/forms/plotframe.h"
#include "engine/wavfile.h"

// ---- The picture

TSpectrumImage::TSpectrumImage(QWidget* parent, const TSpectrum& spectrum)
    : QWidget(parent), spectrum_(spectrum) {
  setObjectName("imgfft");
  setMouseTracking(true);
  setMinimumSize(200, 120);
}

void TSpectrumImage::SetChannels(uint16_t mask) {
  mask_ = mask;
  update();
}

QColor TSpectrumImage::ChannelColor(int channel) {
  return channel == 0 ? QColor(53, 192, 240) : QColor(240, 146, 53);
}

QString TSpectrumImage::ChannelName(int channel, int channels) {
  if (channels == 1) return "Mono";
  if (channels == 2) return channel == 0 ? "Left" : "Right";
  return QString("Channel %1").arg(channel + 1);
}

// Spreads the plot width linearly over bins 0..bins-1, rounded: on a 500-pixel plot with 1024
// bins, offset 250 gives 250 × 1023 / 500 = 511.5, rounded to 512. The width floor of 1 keeps a
// collapsed plot from dividing by zero.
int TSpectrumImage::BinAt(double offset) const {
  const int width = std::max(plotRect_.width(), 1);
  const int bins = spectrum_.Bins();
  return std::clamp(static_cast<int>(std::lround(offset * (bins - 1) / width)), 0,
                    std::max(bins - 1, 0));
}

QString TSpectrumImage::ReadOut(int x) const {
  // Only x right of the plot's left edge, up to its right edge, gives a reading; the empty string
  // makes mouseMoveEvent leave the label alone.
  if (!spectrum_.Ready() || x <= plotRect_.left() || x > plotRect_.right()) return {};
  const int offset = x - plotRect_.left();
  // Integer Hz from 0 at the left edge to half the sample rate at the right: at 44100 Hz, offset
  // 250 of a 500-pixel plot reads 22050 × 250 / 500 = 11025Hz.
  const long long hz =
      static_cast<long long>(spectrum_.SampleRate() / 2) * offset / std::max(plotRect_.width(), 1);
  const int bin = BinAt(offset);
  QString text = QString("%1Hz").arg(hz);
  const int channels = spectrum_.Channels();
  for (int c = 0; c < channels; ++c) {
    if (!(mask_ >> c & 1)) continue;
    // LevelDb counts dB down from full scale as a positive number, so it is negated for display.
    const QString level = QString::number(-spectrum_.LevelDb(c, bin), 'f', 2) + "dB";
    // When this is the only one of the document's channels in the mask, its level is printed bare;
    // otherwise each level carries its channel's name.
    const int shown = (mask_ & ((1 << channels) - 1)) == (1 << c) ? 1 : channels;
    text += shown == 1 ? " / " + level : " / " + ChannelName(c, channels) + " " + level;
  }
  return text;
}

void TSpectrumImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TPlotFrame frame(rect(), TPlotFrame::LabelFont(this), "-100 dB");
  plotRect_ = frame.Plot();
  const int width = frame.Width();
  const long long nyquist = spectrum_.SampleRate() / 2;
  frame.Draw(
      p, [&](int offset) { return QString("%1Hz").arg(nyquist * offset / std::max(width, 1)); },
      [](int i) { return QString("-%1 dB").arg(i * 10); }, 10);
  const int bins = spectrum_.Bins();
  // The bin-per-point branch divides by bins - 1, so at least two bins are needed; before an
  // analysis only the frame and its labels are drawn.
  if (!spectrum_.Ready() || bins < 2) return;
  const qreal h = frame.Height(), top = frame.Plot().top(), left = frame.Left();
  const qreal bottom = top + h - 1;
  // One point per device pixel column at most: where bins crowd, the column shows the loudest,
  // so a narrow peak never falls between columns.
  const qreal ratio = devicePixelRatioF();
  const int columns = std::max(2, static_cast<int>(std::lround(width * ratio)));
  const int channels = spectrum_.Channels();
  QStringList names;
  QList<QColor> colors;
  p.setRenderHint(QPainter::Antialiasing);
  for (int c = 0; c < channels; ++c) {
    if (!(mask_ >> c & 1)) continue;
    QPolygonF line;
    // 0 dB sits on the plot's top edge and 100 dB down on its bottom row; anything lower is pinned
    // to that row.
    auto y = [&](float db) { return std::min(top + db / 100.0 * h, bottom); };
    if (bins <= columns) {
      for (int k = 0; k < bins; ++k)
        line << QPointF(left + qreal(k) * width / (bins - 1), y(spectrum_.LevelDb(c, k)));
    } else {
      for (int col = 0; col < columns; ++col) {
        // Splits the bins evenly over the columns: 16384 bins on 1000 columns gives column 0 bins
        // 0 to 15 and column 1 bins 16 to 31.
        const int from = static_cast<int>(static_cast<long long>(bins) * col / columns);
        const int to = std::max(from + 1, static_cast<int>(static_cast<long long>(bins) * (col + 1) / columns));
        float db = TSpectrum::kFloorDb;
        // The smallest LevelDb is the loudest bin of the group; starting from kFloorDb means no
        // column reads quieter than the floor.
        for (int k = from; k < to && k < bins; ++k) db = std::min(db, spectrum_.LevelDb(c, k));
        line << QPointF(left + (col + 0.5) * width / columns, y(db));
      }
    }
    // The fill closes the curve down to the plot's bottom corners and is drawn before the outline,
    // which lies on top of it.
    QPolygonF area = line;
    area << QPointF(frame.Plot().right(), bottom) << QPointF(left, bottom);
    QColor fill = ChannelColor(c);
    fill.setAlpha(40);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPolygon(area);
    p.setPen(QPen(ChannelColor(c), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
    names << ChannelName(c, channels);
    colors << ChannelColor(c);
  }
  // The legend in the top right corner.
  const QFontMetrics metrics(p.font());
  // Entries stack downward from just under the plot's top, one per drawn channel: a 16-pixel
  // colour stroke, then the name, ending 12 pixels inside the plot's right edge.
  int y = top + 6;
  for (int i = 0; i < names.size(); ++i) {
    const int textWidth = metrics.horizontalAdvance(names[i]);
    const int x = frame.Plot().right() - 12 - textWidth - 22;
    p.setPen(QPen(colors[i], 2.0));
    p.drawLine(QPointF(x, y + metrics.height() / 2.0), QPointF(x + 16, y + metrics.height() / 2.0));
    p.setPen(frame.colors.text);
    p.drawText(QRect(x + 22, y, textWidth + 2, metrics.height()), Qt::AlignVCenter, names[i]);
    y += metrics.height() + 2;
  }
}

void TSpectrumImage::mouseMoveEvent(QMouseEvent* event) {
  const QString text = ReadOut(static_cast<int>(event->position().x()));
  if (!text.isEmpty()) emit readOutChanged(text);
}

// ---- The window

TFrequencyForm::TFrequencyForm(QWidget* parent) : QDialog(parent) {
  setObjectName("FrequencyForm");
  setWindowTitle("Frequency Analysis");
  setSizeGripEnabled(true);

  pnl2 = new QWidget(this);
  pnl2->setObjectName("pnl2");
  auto* picture = new QVBoxLayout(pnl2);
  picture->setContentsMargins(0, 0, 0, 0);
  imgfft = new TSpectrumImage(pnl2, spectrum_);
  picture->addWidget(imgfft);

  pnl1 = new QWidget(this);
  pnl1->setObjectName("pnl1");
  auto* controls = new QGridLayout(pnl1);
  controls->setContentsMargins(8, 6, 8, 6);
  controls->setHorizontalSpacing(8);
  controls->setVerticalSpacing(4);
  auto* sizeLabel = new QLabel("FFT Size:", pnl1);
  cbbfftsize = new QComboBox(pnl1);
  cbbfftsize->setObjectName("cbbfftsize");
  for (int size : TFrequencyRequest::Sizes()) cbbfftsize->addItem(QString::number(size));
  // Starts from the shared settings that Analyze writes back, so the window reopens with the last
  // choices used.
  cbbfftsize->setCurrentText(QString::number(FrequencySettings().fftSize));
  auto* windowLabel = new QLabel("Window type:", pnl1);
  cbbWindow = new QComboBox(pnl1);
  cbbWindow->setObjectName("cbbWindow");
  for (const std::string& name : TSpectrum::WindowNames())
    cbbWindow->addItem(QString::fromStdString(name));
  cbbWindow->setCurrentIndex(FrequencySettings().windowType);
  // The read-out on a line of its own: with two channels it is long.
  cbLabel = new QLabel("0:0", pnl1);
  cbLabel->setObjectName("cbLabel");
  cbLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btn2 = new QPushButton("Update", pnl1);
  btn2->setObjectName("btn2");
  btn2->setAutoDefault(false);
  controls->addWidget(sizeLabel, 0, 0);
  controls->addWidget(cbbfftsize, 0, 1);
  controls->addWidget(windowLabel, 0, 2);
  controls->addWidget(cbbWindow, 0, 3);
  controls->setColumnStretch(4, 1);
  controls->addWidget(btn2, 0, 5);
  controls->addWidget(cbLabel, 1, 0, 1, 6);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnl2, 1);
  layout->addWidget(pnl1);

  connect(imgfft, &TSpectrumImage::readOutChanged, cbLabel, &QLabel::setText);
  connect(btn2, &QPushButton::clicked, this, [this] { btn2Click(); });
  resize(604, 364);
  setMinimumSize(620, 400);
}

bool TFrequencyForm::Analyze(Twavefile& document, bool hasSelection, int64_t start, int64_t end) {
  // Kept so btn2Click can repeat the analysis on the same range.
  document_ = &document;
  hasSelection_ = hasSelection;
  first_ = start;
  last_ = end;
  TFrequencyRequest& settings = FrequencySettings();
  settings.fftSize = cbbfftsize->currentText().toInt();
  settings.windowType = cbbWindow->currentIndex();
  // The callback repaints the picture; on a false result the mask and read-out stay as they were.
  const bool done = FrequencyAnalysisCommand(document, spectrum_, hasSelection, start, end,
                                             [this] { imgfft->update(); });
  if (!done) return false;
  imgfft->SetChannels(document.ChannelMask());
  cbLabel->setText("0:0");
  // On a rerun from Update the window is already up, so the new spectrum just replaces the old;
  // otherwise it is centred on its parent and exec blocks until it closes.
  if (!isVisible()) {
    if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
    exec();
  }
  return true;
}

void TFrequencyForm::btn2Click() {
  // Does nothing until Analyze has run once.
  if (document_) Analyze(*document_, hasSelection_, first_, last_);
}
