/*
 * Paints the label's text cut at the right with "…" to fit the contents width. The tooltip holds
 * the full text only while it is cut, and it is refreshed on paint, resize and font change.
 */
#include "ui/elidedlabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// Three ellipsis widths wide. The horizontal Ignored policy set in the constructor lets layouts
// shrink the label this far, below its text's width.
QSize TElidedLabel::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3,
          QLabel::minimumSizeHint().height()};
}

QString TElidedLabel::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                        isEnabled(), ShownText(), foregroundRole());
  UpdateToolTip();
}

void TElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  UpdateToolTip();
}

void TElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) UpdateToolTip();
}

void TElidedLabel::UpdateToolTip() {
  // The tooltip is empty when the whole text fits. setToolTip is called only on a change, since
  // this runs on every paint.
  const QString tip = ShownText() == text() ? QString() : text();
  if (toolTip() != tip) setToolTip(tip);
}
