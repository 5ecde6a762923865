#include "ui/slidervalue.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

namespace {
QString Fixed(int position, double scale, int decimals) {
  const double value = position * scale;
  return QString::number(value == 0 ? 0.0 : value, 'f', decimals);  // never "-0.0"
}
}  // namespace

TSliderValueEdit::TSliderValueEdit(QSlider* bar, double scale, int decimals, QWidget* parent,
                                   TFormat format)
    : QLineEdit(parent), bar_(bar), scale_(scale), decimals_(decimals), format_(std::move(format)) {
  setAlignment(Qt::AlignRight);
  // Wide enough for the longest value the bar can show, in the box's font.
  const QFontMetrics metrics(font());
  int widest = 0;
  for (int position : {bar->minimum(), bar->maximum()})
    widest = std::max(widest, metrics.horizontalAdvance(format_ ? format_(position)
                                                                : Fixed(position, scale_, decimals_)));
  setMinimumWidth(std::max(widest, metrics.horizontalAdvance("-000.0")) + 14);
  connect(bar_, &QSlider::valueChanged, this, [this] { ShowValue(); });
  connect(this, &QLineEdit::editingFinished, this, [this] { Commit(); });
  ShowValue();
}

void TSliderValueEdit::ShowValue() {
  const int position = bar_->value();
  setText(format_ ? format_(position) : Fixed(position, scale_, decimals_));
}

std::optional<int> TSliderValueEdit::PositionOf(const QString& text) const {
  QString number = text.trimmed();
  // A unit may follow the number: "%" or letters ("dB", "ms", "Hz"), with or without a blank.
  qsizetype end = number.size();
  while (end > 0 && (number[end - 1].isLetter() || number[end - 1] == '%')) --end;
  number = number.left(end).trimmed();
  number.replace(',', '.');  // a decimal comma as many keyboards type it
  bool ok = false;
  const double value = number.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  const double position = std::round(value / scale_);
  return static_cast<int>(std::clamp(position, double(bar_->minimum()), double(bar_->maximum())));
}

void TSliderValueEdit::Commit() {
  if (isReadOnly()) return;
  if (const std::optional<int> position = PositionOf(text())) bar_->setValue(*position);
  // The text always ends as the bar's value: limited, rounded to a step, or put back.
  ShowValue();
}
