// The Statistics window: the levels and loudness of the analysed range per channel and for all
// measured channels together, the same measurement as corvalent-cli's `measure`, in a table
// that copies as tab-separated text.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTableWidget>
#include <cstdint>

#include "analysis/measure.h"

class Twavefile;

class TStatisticsForm : public QDialog {
  Q_OBJECT

 public:
  explicit TStatisticsForm(QWidget* parent);

  // Measures the selection (or the whole document) and shows the result modally. False when
  // the measurement did not complete.
  bool Measure(Twavefile& document, bool hasSelection, int64_t start, int64_t end);
  // Shows a measurement of a document with `channels` channels in the table.
  void Show(const TMeasurement& result, int channels);
  // The table as text: a header line, then one line per quantity, cells split by tabs.
  QString Text() const;

  QTableWidget* table;
  QPushButton* copyButton;
  QPushButton* closeButton;

 protected:
  // Ctrl+C in the table copies all of it, as the Copy button does.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CopyClick();
};
