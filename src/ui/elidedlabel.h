// A one-line label that shortens its text with "…" when the room is too small, instead of
// running into its neighbours; text() stays whole, and the tooltip shows it when shortened.
#pragma once

#include <QLabel>

class TElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TElidedLabel(QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;
  // The text as shown at the present width.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void UpdateToolTip();
};
