// The Frequency Analysis window: the average power spectrum of the analysed range, one curve
// per channel with a legend, 0 dB at the top and -100 dB at the bottom, the level under the
// mouse for every channel, and the FFT size and window type for the next Update.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <cstdint>

#include "analysis/freqanalyzer.h"

class Twavefile;

// The picture: draws a spectrum over the plot frame the effect dialogs use.
class TSpectrumImage : public QWidget {
  Q_OBJECT

 public:
  TSpectrumImage(QWidget* parent, const TSpectrum& spectrum);
  // The channels to draw (bit i = channel i).
  void SetChannels(uint16_t mask);
  // "1000Hz / -23.45dB" for one channel, each channel named when there are more; empty left of
  // the plot or before an analysis.
  QString ReadOut(int x) const;
  QRect PlotRect() const { return plotRect_; }
  static QColor ChannelColor(int channel);
  static QString ChannelName(int channel, int channels);

 signals:
  void readOutChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  // The bin under plot column x (plot-relative offset in 0..width).
  int BinAt(double offset) const;

  const TSpectrum& spectrum_;
  uint16_t mask_ = 0xFFFF;
  QRect plotRect_;
};

class TFrequencyForm : public QDialog {
  Q_OBJECT

 public:
  explicit TFrequencyForm(QWidget* parent);

  // Analyses the selection (or the whole document) with the chosen size and window and shows
  // the window modally unless it is already up. False when the analysis did not complete.
  bool Analyze(Twavefile& document, bool hasSelection, int64_t start, int64_t end);
  const TSpectrum& Spectrum() const { return spectrum_; }

  QWidget* pnl1;
  QWidget* pnl2;
  TSpectrumImage* imgfft;
  QComboBox* cbbfftsize;
  QComboBox* cbbWindow;
  QLabel* cbLabel;
  QPushButton* btn2;

 private:
  void btn2Click();

  TSpectrum spectrum_;
  Twavefile* document_ = nullptr;
  bool hasSelection_ = false;
  int64_t first_ = 0, last_ = 0;
};
