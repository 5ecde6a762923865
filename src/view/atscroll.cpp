/*
 * Keeps the 64-bit model in members and makes the QScrollBar mirror it. Sync writes range, steps
 * and value with syncing_ set so the bar's own signals are ignored, and ToBar and FromBar convert
 * with one scale factor. Arrow and page clicks reach BarAction, which computes the exact 64-bit
 * target and keeps it in stepped_. BarMoved then reports that target or the scaled-back bar value
 * through Change, which raises OnChange only on a real change.
 */
#include "view/atscroll.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace {
// The largest bar range used; beyond it one bar step stands for several positions.
constexpr int64_t kBarRange = int64_t{1} << 30;
}  // namespace

TATScroll::TATScroll(QWidget* parent, Qt::Orientation orientation)
    : QWidget(parent), bar_(new QScrollBar(orientation, this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar_);
  setSizePolicy(bar_->sizePolicy());
  connect(bar_, &QScrollBar::actionTriggered, this, &TATScroll::BarAction);
  connect(bar_, &QScrollBar::valueChanged, this, &TATScroll::BarMoved);
  Sync();
}

QSize TATScroll::sizeHint() const { return bar_->sizeHint(); }

int64_t TATScroll::BarSpan() const { return std::max<int64_t>(0, max_ - page_ - min_); }

// Spans up to 2^30 map one to one; a span of 2^31 gives 2.0, so bar value 3 stands for min + 6.
double TATScroll::Scale() const {
  const int64_t span = BarSpan();
  return span > kBarRange ? static_cast<double>(span) / kBarRange : 1.0;
}

// Positions outside [min, min + span] are clamped, so any position past max − page shows at the
// bar's end.
int TATScroll::ToBar(int64_t position) const {
  const int64_t inside = std::clamp<int64_t>(position - min_, 0, BarSpan());
  return static_cast<int>(std::llround(inside / Scale()));
}

int64_t TATScroll::FromBar(int value) const {
  // The bar's last value maps exactly to the last position, where rounding value × scale could
  // fall short of it.
  if (value >= ToBar(min_ + BarSpan())) return min_ + BarSpan();
  return min_ + std::min<int64_t>(std::llround(value * Scale()), BarSpan());
}

void TATScroll::Sync() {
  syncing_ = true;
  const double scale = Scale();
  bar_->setRange(0, ToBar(min_ + BarSpan()));
  // Both steps are at least one bar unit, so a step smaller than the scale still moves the bar.
  bar_->setPageStep(
      static_cast<int>(std::clamp<int64_t>(std::llround(page_ / scale), 1, kBarRange)));
  bar_->setSingleStep(
      static_cast<int>(std::clamp<int64_t>(std::llround(smallChange_ / scale), 1, kBarRange)));
  bar_->setValue(ToBar(position_));
  syncing_ = false;
}

void TATScroll::Change(int64_t position) {
  if (position == position_) return;
  position_ = position;
  if (OnChange) OnChange(*this);
}

// Steps are taken in the 64-bit model, so a small step is exact even when the bar is scaled.
void TATScroll::BarAction(int action) {
  if (syncing_) return;
  int64_t step = 0;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      step = smallChange_;
      break;
    case QAbstractSlider::SliderSingleStepSub:
      step = -smallChange_;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      step = largeChange_;
      break;
    case QAbstractSlider::SliderPageStepSub:
      step = -largeChange_;
      break;
    default:
      return;
  }
  const int64_t target =
      std::clamp<int64_t>(position_ + step, min_, std::max(min_ + BarSpan(), position_));
  // A step too small to change the bar value would raise no valueChanged, so the bar's move is
  // undone and the change is reported here.
  if (ToBar(target) == bar_->value()) {
    stepped_ = -1;
    bar_->setSliderPosition(bar_->value());
    Change(target);
    return;
  }
  stepped_ = target;
  bar_->setSliderPosition(ToBar(target));
}

void TATScroll::BarMoved(int value) {
  if (syncing_) return;
  // The exact target is used only if the bar landed where the step put it; a drag goes through
  // FromBar.
  const int64_t position = (stepped_ >= 0 && ToBar(stepped_) == value) ? stepped_ : FromBar(value);
  stepped_ = -1;
  Change(position);
}

void TATScroll::SetMin(int64_t value) {
  min_ = value;
  if (max_ < min_) max_ = min_;
  Sync();
  // Raising min can pull max up with it; a position left below min is moved through SetPosition,
  // which raises OnChange.
  if (position_ < min_) SetPosition(min_);
}

void TATScroll::SetMax(int64_t value) {
  max_ = std::max(value, min_);
  Sync();
  if (position_ > max_) SetPosition(max_);
}

void TATScroll::SetPageSize(int64_t value) {
  page_ = std::max<int64_t>(value, 0);
  Sync();
}

void TATScroll::SetPosition(int64_t value) {
  const int64_t position = std::clamp(value, min_, max_);
  if (position == position_) {
    // Sync even when unchanged snaps the bar back to the model after a clamp.
    Sync();
    return;
  }
  position_ = position;
  Sync();
  if (OnChange) OnChange(*this);
}

void TATScroll::SetSmallChange(int64_t value) {
  smallChange_ = std::max<int64_t>(value, 1);
  Sync();
}

// No Sync: the bar's page step comes from the page size, and large steps are applied in BarAction.
void TATScroll::SetLargeChange(int64_t value) { largeChange_ = std::max<int64_t>(value, 1); }
