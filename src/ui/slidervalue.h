// The number box beside a track bar. It shows the bar's value in the bar's units (position ×
// scale) and takes a typed one: on Enter or when the box loses focus the text is read, limited
// to the bar's range and given to the bar, which reports it as if it had been dragged there.
// A text that is no number puts the shown value back.
#pragma once

#include <QLineEdit>
#include <QSlider>
#include <functional>
#include <optional>

class TSliderValueEdit : public QLineEdit {
  Q_OBJECT

 public:
  // How a position reads; by default the value with `decimals` places.
  using TFormat = std::function<QString(int position)>;

  TSliderValueEdit(QSlider* bar, double scale, int decimals, QWidget* parent,
                   TFormat format = nullptr);

  // Shows the bar's value (for owners that moved the bar with its signals blocked).
  void ShowValue();
  // The bar position a typed text stands for, within the bar's range; none when the text is
  // not a number. A unit after the number ("95 %", "-3 dB") is allowed.
  std::optional<int> PositionOf(const QString& text) const;

  QSlider* Bar() const { return bar_; }

 private:
  void Commit();

  QSlider* bar_;
  double scale_;
  int decimals_;
  TFormat format_;
};
