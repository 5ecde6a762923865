/*
 * Builds a tree with two groups: audio format rows 0 to 8 under one top item and the six tag rows
 * 9 to 14 under the other. Rows are addressed by a flat index that Row maps to a group and a
 * child. setfilename writes every value from a document and keeps its tags in filled_. Ok reads
 * the tag rows back through kTagFields and calls OnApplyTags only when they differ from filled_.
 * Editing opens by double-click or F2, and only on rows flagged editable.
 */
#include "ui/fileproperties.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "base/utils.h"
#include "engine/wavfile.h"

namespace {

constexpr int kPropertyColumn = 0;
constexpr int kValueColumn = 1;

struct TRowDef {
  const char* property;
  const char* designed;
};

// The rows as designed, shown until the first fill.
constexpr TRowDef kRowDefs[TPropertiesForm::kRows] = {
    {"Format", "WAV"},           {"Sample Rate", "44100Hz"},
    {"Channels", "2"},           {"Bits per sample", "16"},
    {"Duration", "0:00:00"},     {"Samples", "0"},
    {"Original File Size", "0 bytes"}, {"Uncompressed Size", "0 bytes"},
    {"Peak Level", "-90 dB"},    {"Title", "Unknown"},
    {"Artist", "Unknown"},       {"Album", "Unknown"},
    {"Track", "0"},              {"Year", "1990"},
    {"Genre", "Unknown"}};

// The tag each editable row holds, in row order.
constexpr std::string TMetadata::* kTagFields[] = {&TMetadata::title, &TMetadata::artist,
                                                   &TMetadata::album, &TMetadata::track,
                                                   &TMetadata::date,  &TMetadata::genre};

}  // namespace

// Clears OmitGroupSeparator so the default locale always groups digits. The value is rounded
// first, so 1234567.6 becomes "1,234,568" in an English locale.
QString ThousandsText(double value) {
  QLocale locale;
  locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
  return locale.toString(std::round(value), 'f', 0);
}

TPropertiesForm::TPropertiesForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName("PropertiesForm");
  setWindowTitle("File Properties");

  LV = new QTreeWidget;
  LV->setObjectName("LV");
  LV->setColumnCount(2);
  LV->setHeaderLabels({"Properties", "Values"});
  LV->setHeaderHidden(true);
  LV->setRootIsDecorated(true);
  LV->setSelectionBehavior(QAbstractItemView::SelectRows);
  LV->setAlternatingRowColors(true);
  LV->setStyleSheet("QTreeView::item { padding: 2px 0px; }");
  LV->setColumnWidth(kPropertyColumn, 200);
  LV->header()->setStretchLastSection(true);
  LV->setEditTriggers(QAbstractItemView::NoEditTriggers);  // only the tag rows, below
  // The filter on the tree itself catches F2; see eventFilter.
  LV->installEventFilter(this);

  audioGroup_ = new QTreeWidgetItem(LV, {"Audio Format"});
  metaGroup_ = new QTreeWidgetItem(LV, {"Meta Data"});
  for (QTreeWidgetItem* group : {audioGroup_, metaGroup_}) {
    QFont bold = group->font(0);
    bold.setBold(true);
    group->setFont(0, bold);
    // A group header spans both columns and is enabled but not selectable.
    group->setFirstColumnSpanned(true);
    group->setFlags(Qt::ItemIsEnabled);
  }
  // Rows go into the groups in table order, so each child index is row or row - kFirstTagRow,
  // which Row relies on.
  for (int row = 0; row < kRows; ++row) {
    auto* item = new QTreeWidgetItem(row < kFirstTagRow ? audioGroup_ : metaGroup_,
                                     {kRowDefs[row].property, kRowDefs[row].designed});
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (row >= kFirstTagRow) {
      flags |= Qt::ItemIsEditable;
      item->setToolTip(kValueColumn, "Double-click or press F2 to edit");
    }
    item->setFlags(flags);
  }
  LV->expandAll();
  connect(LV, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    if (item->flags() & Qt::ItemIsEditable) LV->editItem(item, kValueColumn);
  });

  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  Button1 = new QPushButton("Ok");
  Button1->setObjectName("Button1");
  Button1->setDefault(true);
  Button1->setMinimumSize(75, 25);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);
  layout->addWidget(LV, 1);
  layout->addWidget(line);
  layout->addLayout(buttons);
  setFixedSize(422, 385);
}

// Row 9 maps to metaGroup_'s child 0 and row 14 to its child 5. `row` must lie between 0 and kRows
// - 1.
QTreeWidgetItem* TPropertiesForm::Row(int row) const {
  return row < kFirstTagRow ? audioGroup_->child(row) : metaGroup_->child(row - kFirstTagRow);
}

QString TPropertiesForm::Value(int row) const { return Row(row)->text(kValueColumn); }

void TPropertiesForm::SetValue(int row, const QString& text) {
  Row(row)->setText(kValueColumn, text);
}

void TPropertiesForm::setfilename(const Twavefile& document) {
  const QString name = QString::fromStdString(document.FileName());
  // A name that is no existing file (a new document, a file gone since) has size 0.
  const QFileInfo file(name);
  const qint64 size = file.isFile() ? file.size() : 0;
  // The extension comes from the lower-cased name and is then upper-cased: "take.Wav" gives "WAV",
  // and a name without a dot gives an empty text.
  const QString extension = QFileInfo(name.toLower()).suffix().toUpper();
  const QLocale locale;

  SetValue(0, extension);
  SetValue(1, QString::number(document.SampleRate()) + " Hz");
  SetValue(2, QString::number(document.Channels()));
  SetValue(3, QString::number(document.Bits()));
  // Seconds are turned into whole milliseconds before formatting, so 2.5 s becomes 2500.
  SetValue(4, QString::fromStdString(
                  MsToTimeText(static_cast<int64_t>(std::llround(document.Duration() * 1000)))));
  SetValue(5, ThousandsText(static_cast<double>(document.Length())));
  SetValue(6, ThousandsText(static_cast<double>(size)) + " bytes");
  SetValue(7, ThousandsText(static_cast<double>(document.Size())) + " bytes");
  // Three significant digits, so -12.345 shows as "-12.3".
  SetValue(8, locale.toString(document.OverallLevel(), 'g', 3) + " dB");
  // Clears the current row, so nothing stays selected from an earlier fill.
  LV->setCurrentItem(nullptr);
  // Keeps the tags exactly as shown, so that Button1Click can tell whether the person changed any.
  filled_ = document.Metadata();
  // Six iterations: one per entry of kTagFields, written to rows 9 to 14.
  for (int i = 0; i < 6; ++i)
    SetValue(kFirstTagRow + i, QString::fromStdString(filled_.*kTagFields[i]));
}

TMetadata TPropertiesForm::Tags() const {
  TMetadata tags;
  for (int i = 0; i < 6; ++i) tags.*kTagFields[i] = Value(kFirstTagRow + i).toStdString();
  return tags;
}

// filled_ is updated only after the tags are applied, so a second Ok with no new edits applies
// nothing. The window closes whether or not tags changed.
void TPropertiesForm::Button1Click() {
  const TMetadata tags = Tags();
  if (!(tags == filled_) && OnApplyTags) {
    OnApplyTags(tags);
    filled_ = tags;
  }
  close();
}

// Consumes every F2 press on the tree, on editable rows or not, so the tree's own F2 handling
// never runs. All other events go to the base filter.
bool TPropertiesForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LV && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {
    QTreeWidgetItem* item = LV->currentItem();
    if (item && (item->flags() & Qt::ItemIsEditable)) LV->editItem(item, kValueColumn);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
