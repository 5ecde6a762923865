/*
 * The shortcut editor dialog. FormShow fills one grid row per command with its category, caption
 * and key text, and clears the current row. The dialog filters the grid's events: a key press is
 * recorded and swallowed, and the matching release writes that key's text to the current row
 * through AssignKey. ValidateKey then rejects unreadable text or resolves a clash with another row
 * by asking the person. Shortcuts reads every row's text back, in the same order as the commands
 * passed to FormShow.
 */
#include "ui/hotkeys.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "base/host.h"

namespace {
constexpr int kFunctionColumn = 0;
constexpr int kHotkeyColumn = 1;

// Presses of these keys alone never become a row's key; they only count as modifiers of the next
// key.
bool IsModifierOnly(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
         key == Qt::Key_Meta || key == Qt::Key_AltGr;
}
}  // namespace

QString CommandCaption(const QAction* action) {
  QString caption = action->property("caption").toString();
  // "&&" stands for one ampersand; a single one marks the accelerator.
  caption.replace(QLatin1String("&&"), QString(QChar(0x1)));
  // The placeholder keeps escaped ampersands out of this removal: " &Copy && Paste " becomes "
  // Copy & Paste ", then "Copy & Paste" once trimmed.
  caption.remove('&');
  caption.replace(QChar(0x1), '&');
  return caption.trimmed();
}

TKeyboardForm::TKeyboardForm(QWidget* parent) : QDialog(parent) {
  setObjectName("KeyboardForm");
  setWindowTitle("Keyboard Shortcuts");
  setModal(true);

  ValueListEditor1 = new QTableWidget(0, 2, this);
  ValueListEditor1->setObjectName("ValueListEditor1");
  ValueListEditor1->setHorizontalHeaderLabels({"Function", "Hotkey"});
  ValueListEditor1->verticalHeader()->hide();
  ValueListEditor1->verticalHeader()->setDefaultSectionSize(
      ValueListEditor1->fontMetrics().height() + 6);
  ValueListEditor1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
  ValueListEditor1->setColumnWidth(kFunctionColumn, 235);
  ValueListEditor1->setColumnWidth(kHotkeyColumn, 107);
  ValueListEditor1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ValueListEditor1->setSelectionMode(QAbstractItemView::SingleSelection);
  // A key press assigns that key; the text can still be typed after a double click.
  ValueListEditor1->setEditTriggers(QAbstractItemView::DoubleClicked);
  ValueListEditor1->setTabKeyNavigation(false);
  // Through this filter the grid's key events reach eventFilter before the grid can use them for
  // navigation or editing.
  ValueListEditor1->installEventFilter(this);
  connect(ValueListEditor1, &QTableWidget::currentCellChanged, this,
          [this](int row) { ValueListEditor1SelectCell(row); });

  Button1 = new QPushButton("Ok");
  Button1->setObjectName("Button1");
  Button1->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  Button2 = new QPushButton("Cancel");
  Button2->setObjectName("Button2");
  Button2->setAutoDefault(false);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  DescrLabel = new QLabel("Description:");
  DescrLabel->setObjectName("DescrLabel");
  DescrLabel->setWordWrap(true);
  Label1 = new QLabel(
      "Click on an Item and press the shortcut you desire. Press the Backspace button to clear "
      "the shortcut.");
  Label1->setObjectName("Label1");
  Label1->setWordWrap(true);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  buttons->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(ValueListEditor1, 1);
  top->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addLayout(top, 1);
  layout->addWidget(DescrLabel);
  layout->addWidget(Label1);

  resize(445, 439);
  setMinimumSize(390, 300);
}

// The hotkey column keeps its width and the function column takes the rest, so both show whole
// without a horizontal scroll bar; the person may still size them.
void TKeyboardForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Example: a 400-pixel viewport with the hotkey column at 107 gives the function column 293; a
  // 200-pixel viewport would give 93, which is raised to 120.
  const int rest = ValueListEditor1->viewport()->width() - ValueListEditor1->columnWidth(kHotkeyColumn);
  ValueListEditor1->setColumnWidth(kFunctionColumn, std::max(120, rest));
}

void TKeyboardForm::FormShow(const QList<QAction*>& commands, const std::vector<TShortcut>& keys) {
  commands_ = commands;
  ValueListEditor1->clearContents();
  ValueListEditor1->setRowCount(static_cast<int>(commands.size()));
  for (int row = 0; row < commands.size(); ++row) {
    const QAction* action = commands[row];
    // The two scale-format commands have no category: their rows begin with the separator.
    auto* function = new QTableWidgetItem(action->property("category").toString() + " > " +
                                          CommandCaption(action));
    function->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    ValueListEditor1->setItem(row, kFunctionColumn, function);
    // A shorter key list leaves the remaining rows with an empty key.
    const TShortcut key = row < static_cast<int>(keys.size()) ? keys[static_cast<size_t>(row)]
                                                              : TShortcut();
    ValueListEditor1->setItem(row, kHotkeyColumn, new QTableWidgetItem(ShortcutToText(key)));
  }
  DescrLabel->setText("Description:");
  // With no current row, key releases assign nothing (row < 0) until the person picks a row.
  ValueListEditor1->setCurrentCell(-1, -1);
  ValueListEditor1->scrollToTop();
}

std::vector<TShortcut> TKeyboardForm::Shortcuts() const {
  std::vector<TShortcut> keys;
  for (int row = 0; row < ValueListEditor1->rowCount(); ++row)
    keys.push_back(TextToShortcut(RowText(row)));
  return keys;
}

QString TKeyboardForm::RowText(int row) const {
  const QTableWidgetItem* item = ValueListEditor1->item(row, kHotkeyColumn);
  return item ? item->text() : QString();
}

void TKeyboardForm::SetRowText(int row, const QString& text) {
  // A row without a hotkey item, or one out of range, is left untouched.
  if (QTableWidgetItem* item = ValueListEditor1->item(row, kHotkeyColumn)) item->setText(text);
}

void TKeyboardForm::ValueListEditor1SelectCell(int row) {
  // A cleared selection (row -1) leaves the earlier description on the label.
  if (row >= 0 && row < commands_.size()) DescrLabel->setText(commands_[row]->toolTip());
}

void TKeyboardForm::AssignKey(int row, const QString& text) {
  if (row < 0 || row >= ValueListEditor1->rowCount()) return;
  SetRowText(row, text);
  ValueListEditor1Validate(row, text);
}

void TKeyboardForm::ValueListEditor1Validate(int row, const QString& text) {
  // Empty text means the key was cleared, which needs no check.
  if (text.trimmed().isEmpty()) return;
  const TShortcut key = TextToShortcut(text);
  // The unreadable text stays on the row; Shortcuts later reads it as no key.
  if (IsNone(key)) {
    OperationHost().ShowException("\"" + text.toStdString() + "\" is not valid shortcut");
    return;
  }
  // Only the first other row holding the same key is asked about. OK empties that other row;
  // Cancel empties this row instead.
  for (int other = 0; other < ValueListEditor1->rowCount(); ++other) {
    if (other == row || TextToShortcut(RowText(other)) != key) continue;
    const std::string question =
        "Shortcut \"" + text.toStdString() + "\" already assigned to \"" +
        CommandCaption(commands_[other]).toStdString() + "\" function. Reassign to \"" +
        CommandCaption(commands_[row]).toStdString() + "\" function?";
    if (OperationHost().MessageBox("Error", question, TMsgIcon::Error, mbOK | mbCancel) ==
        TMsgResult::OK)
      SetRowText(other, QString());
    else
      SetRowText(row, QString());
    return;
  }
}

bool TKeyboardForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != ValueListEditor1) return QDialog::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  // Accepting the override stops the window's command shortcuts from firing, so the key arrives
  // here as a KeyPress.
  if (type == QEvent::ShortcutOverride) {
    // Every key belongs to the grid while it has the focus, also those that are shortcuts.
    event->accept();
    return true;
  }
  // Mouse, focus and all other events reach the grid as usual.
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const int row = ValueListEditor1->currentRow();
  const bool plainBackspace =
      key->key() == Qt::Key_Backspace &&
      !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
  if (type == QEvent::KeyPress) {
    // Keys do not move the selection or close the dialog here: they are what gets assigned.
    if (plainBackspace && row >= 0) SetRowText(row, QString());
    // Skipping auto-repeats and lone modifiers keeps the key that is really pressed: Ctrl held and
    // then S records S together with Ctrl.
    if (!key->isAutoRepeat() && !IsModifierOnly(key->key())) {
      pressedKey_ = key->key();
      pressedModifiers_ = key->modifiers();
    }
    return true;
  }
  // A release whose press went elsewhere (the key that closed a question box) assigns nothing.
  if (key->isAutoRepeat() || plainBackspace || IsModifierOnly(key->key()) || row < 0 ||
      key->key() != pressedKey_)
    return true;
  // Example: Ctrl+S is pressed and Ctrl is let go before S. The release reports no Ctrl, but the
  // recorded modifiers still hold it, so Ctrl+S is assigned.
  const Qt::KeyboardModifiers modifiers = pressedModifiers_ | key->modifiers();
  // Clearing the key means a second release without a new press assigns nothing.
  pressedKey_ = 0;
  AssignKey(row, ShortcutToText(ShortcutOfKeyEvent(key->key(), modifiers)));
  return true;
}
