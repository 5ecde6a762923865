// A bar-graph level meter: one horizontal bar per channel that jumps up at once, falls a few
// pixels per update, and a peak marker that holds for a while before it falls. With labels on,
// a decibel scale (ticks and numbers) runs under the bars.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>

#include "view/backend_gdi.h"

class TVUMeter : public QWidget {
  Q_OBJECT

 public:
  explicit TVUMeter(QWidget* owner = nullptr);

  TColor backcolor() const { return backcolor_; }
  TColor forecolor() const { return forecolor_; }
  void setBackcolor(TColor color);
  void setForecolor(TColor color);
  // The decibel scale under the bars; the bars share what height is left.
  bool showlabels() const { return showlabels_; }
  void setShowlabels(bool value);
  // The height of the scale (0 without labels), and the x of a level in dB on it (where a bar
  // of that level ends).
  int ScaleHeight() const;
  static double DbToX(double db, int width);

  // One update: levels 0 (−90 dB and below) .. 128 (full scale) per channel; 128 fills the width.
  void SetLevels(const int16_t* values, int count);
  // Blanks the meter and forgets bars and peaks.
  void Reset();

  static constexpr int kMaxChannels = 127;
  static constexpr int kPeakHold = 10;  // updates a peak marker stays
  static constexpr int kPeakFall = 1;   // pixels per update once it falls
  static constexpr int kBarFall = 3;    // pixels per update

  int Channels() const { return channels_; }
  int Bar(int channel) const { return bars_[channel]; }
  int Peak(int channel) const { return peaks_[channel]; }
  const QImage& BackBuffer() const { return buffer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitBuffer();
  // The back colour, and the scale when it shows.
  void Clear();
  void DrawScale(class QPainter& p) const;
  QFont ScaleFont() const;

  TColor backcolor_ = 0;
  TColor forecolor_ = 0;
  bool showlabels_ = false;
  bool peakHold_ = true;
  int channels_ = 1;
  std::array<int16_t, 256> values_{};
  std::array<int32_t, kMaxChannels> bars_{};
  std::array<int32_t, kMaxChannels> peaks_{};
  std::array<int32_t, kMaxChannels> ages_{};
  QImage buffer_;
};
