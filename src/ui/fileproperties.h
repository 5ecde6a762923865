// The file properties window: the audio format and the tags of a document, in two groups. The
// six tags can be edited in place (double click or F2); Ok gives the document the changed tags
// as one step of its history. The window keeps what it shows until it is filled again.
#pragma once

#include <QDialog>
#include <functional>

#include "export/maker.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class Twavefile;

class TPropertiesForm : public QDialog {
  Q_OBJECT

 public:
  explicit TPropertiesForm(QWidget* parent);

  // Fills the fifteen values from `document`.
  void setfilename(const Twavefile& document);
  // The value shown in row `row` (0 to 14, in the order of the two groups).
  QString Value(int row) const;
  // The tags as the rows show them now.
  TMetadata Tags() const;

  // Called by Ok when the tags differ from those filled in.
  std::function<void(const TMetadata& tags)> OnApplyTags;

  QTreeWidget* LV = nullptr;
  QPushButton* Button1 = nullptr;  // Ok

  static constexpr int kRows = 15;
  static constexpr int kFirstTagRow = 9;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Button1Click();
  QTreeWidgetItem* Row(int row) const;
  void SetValue(int row, const QString& text);

  QTreeWidgetItem* audioGroup_ = nullptr;
  QTreeWidgetItem* metaGroup_ = nullptr;
  TMetadata filled_;
};

// "%.0n": whole number with the locale's thousands separators.
QString ThousandsText(double value);
