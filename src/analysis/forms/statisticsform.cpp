/*
 * Fills a read-only table with one column per measured channel plus an overall column, and one row
 * per quantity, and copies it as tab-separated text. Measure hands the result to Show before the
 * modal exec, so the table is filled before the window appears. The Copy button and Ctrl+C on the
 * table both go through Text, which reads back what Show put in the cells.
 */
#include "analysis/forms/statisticsform.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <cmath>

#include "analysis/forms/frequencyform.h"
#include "engine/wavfile.h"

namespace {

// Row labels; their order must match the cells Show builds for each column.
const char* const kQuantities[] = {"Sample peak (dBFS)",         "True peak (dBTP)",
                                   "RMS (dBFS)",                 "DC offset",
                                   "Integrated loudness (LUFS)", "Loudness range (LU)"};

QString Number(double value, int decimals) {
  // Unmeasurable values show as a dash, infinities as "inf" or "-inf".
  if (std::isnan(value)) return "—";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  QString text = QString::number(value, 'f', decimals);
  // A tiny negative value rounds to "-0.00".
  if (text.startsWith('-') && text.count('0') == text.size() - 2) text.remove(0, 1);
  return text;
}

// Linear level to dB with two decimals: 0.5 gives -6.02, and zero or below gives "-inf".
QString Decibels(double linear) { return Number(linear > 0 ? 20 * std::log10(linear) : -HUGE_VAL, 2); }

}  // namespace

TStatisticsForm::TStatisticsForm(QWidget* parent) : QDialog(parent) {
  setObjectName("StatisticsForm");
  setWindowTitle("Statistics");
  setSizeGripEnabled(true);
  table = new QTableWidget(this);
  table->setObjectName("table");
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 10);
  // Lets eventFilter see Ctrl+C before the table does.
  table->installEventFilter(this);
  copyButton = new QPushButton("&Copy", this);
  copyButton->setObjectName("copyButton");
  copyButton->setAutoDefault(false);
  closeButton = new QPushButton("Close", this);
  closeButton->setObjectName("closeButton");
  closeButton->setDefault(true);
  connect(copyButton, &QPushButton::clicked, this, [this] { CopyClick(); });
  connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(copyButton);
  buttons->addWidget(closeButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table, 1);
  layout->addLayout(buttons);
  resize(520, 280);
}

void TStatisticsForm::Show(const TMeasurement& result, int channels) {
  table->clear();
  const int columns = static_cast<int>(result.channels.size()) + 1;
  table->setColumnCount(columns);
  table->setRowCount(static_cast<int>(std::size(kQuantities)));
  QStringList headers;
  for (const TLevels& levels : result.channels)
    headers << TSpectrumImage::ChannelName(levels.channel, channels);
  headers << "Overall";
  table->setHorizontalHeaderLabels(headers);
  QStringList rows;
  for (const char* q : kQuantities) rows << q;
  table->setVerticalHeaderLabels(rows);
  for (int col = 0; col < columns; ++col) {
    // The last column reads result.overall instead of a channel entry.
    const TLevels& l = col + 1 < columns ? result.channels[static_cast<size_t>(col)] : result.overall;
    const QString cells[] = {Decibels(l.peak),        Decibels(l.truePeak), Decibels(l.rms),
                             Number(l.dc, 6),          Number(l.loudness, 2), Number(l.range, 2)};
    for (int row = 0; row < static_cast<int>(std::size(cells)); ++row) {
      auto* item = new QTableWidgetItem(cells[row]);
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table->setItem(row, col, item);
    }
  }
  table->setCurrentItem(nullptr);
  // Tall enough for every row, no empty space under them.
  table->setFixedHeight(table->horizontalHeader()->sizeHint().height() +
                        table->verticalHeader()->length() + 2 * table->frameWidth());
  // Shrinks the dialog around the fixed-height table.
  resize(width(), sizeHint().height());
}

bool TStatisticsForm::Measure(Twavefile& document, bool hasSelection, int64_t start, int64_t end) {
  TMeasurement result;
  // On failure nothing is shown and the table keeps its earlier contents.
  if (!MeasureCommand(document, result, hasSelection, start, end)) return false;
  Show(result, document.Channels());
  if (!isVisible()) {
    if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
    exec();
  }
  return true;
}

QString TStatisticsForm::Text() const {
  QStringList lines;
  // The empty first field lines the column names up over their values, past the row labels.
  QStringList header{""};
  for (int col = 0; col < table->columnCount(); ++col)
    header << table->horizontalHeaderItem(col)->text();
  lines << header.join('\t');
  for (int row = 0; row < table->rowCount(); ++row) {
    QStringList cells{table->verticalHeaderItem(row)->text()};
    for (int col = 0; col < table->columnCount(); ++col)
      cells << (table->item(row, col) ? table->item(row, col)->text() : QString());
    lines << cells.join('\t');
  }
  return lines.join('\n') + '\n';
}

void TStatisticsForm::CopyClick() { QApplication::clipboard()->setText(Text()); }

bool TStatisticsForm::eventFilter(QObject* watched, QEvent* event) {
  // Taking ShortcutOverride as well stops a shortcut from claiming Ctrl+C first; only the key
  // press copies, so one Ctrl+C copies once.
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    if (event->type() == QEvent::KeyPress) CopyClick();
    event->accept();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
