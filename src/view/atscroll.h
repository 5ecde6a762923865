// A scroll bar over 64-bit positions: documents are counted in frames, far beyond what a 32-bit
// scroll bar holds. The model (minimum, maximum, page size, position, small and large step) is
// 64-bit; the QScrollBar inside shows it with its values scaled down into 32 bits.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

class QScrollBar;

class TATScroll : public QWidget {
  Q_OBJECT

 public:
  explicit TATScroll(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Horizontal);

  int64_t Min() const { return min_; }
  int64_t Max() const { return max_; }
  int64_t PageSize() const { return page_; }
  int64_t Position() const { return position_; }
  int64_t SmallChange() const { return smallChange_; }
  int64_t LargeChange() const { return largeChange_; }

  void SetMin(int64_t value);
  void SetMax(int64_t value);
  void SetPageSize(int64_t value);
  // Limited to [minimum, maximum]; a change raises OnChange.
  void SetPosition(int64_t value);
  void SetSmallChange(int64_t value);
  void SetLargeChange(int64_t value);

  // Raised whenever the position changes, by the person or by SetPosition.
  std::function<void(TATScroll& sender)> OnChange;

  QScrollBar* Bar() const { return bar_; }
  QSize sizeHint() const override;

 private:
  // The bar's positions run over [min, max − page]: the page's first position.
  int64_t BarSpan() const;
  double Scale() const;
  int ToBar(int64_t position) const;
  int64_t FromBar(int value) const;
  void Sync();
  void BarAction(int action);
  void BarMoved(int value);
  void Change(int64_t position);

  QScrollBar* bar_;
  int64_t min_ = 0;
  int64_t max_ = 100;
  int64_t page_ = 0;
  int64_t position_ = 0;
  int64_t smallChange_ = 1;
  int64_t largeChange_ = 1;
  int64_t stepped_ = -1;  // the exact position a step asked for, until the bar reports it
  bool syncing_ = false;
};
