// The shortcut editor: one row per command (its category and caption, and its key's text). A key
// pressed on a row becomes that row's key; Backspace clears it; a key another row holds moves
// only when the person agrees.
#pragma once

#include <QDialog>
#include <vector>

#include "ui/shortcuts.h"

class QAction;
class QLabel;
class QPushButton;
class QTableWidget;

class TKeyboardForm : public QDialog {
  Q_OBJECT

 public:
  explicit TKeyboardForm(QWidget* parent);

  // Rebuilds the grid: one row per command, in command order, with the keys given.
  void FormShow(const QList<QAction*>& commands, const std::vector<TShortcut>& keys);
  // What the grid says now: each row's text read back (none for an empty or unreadable text).
  std::vector<TShortcut> Shortcuts() const;
  // Puts `text` on row `row` as a key press does, then checks it.
  void AssignKey(int row, const QString& text);

  QTableWidget* ValueListEditor1 = nullptr;
  QLabel* DescrLabel = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* Button1 = nullptr;  // Ok
  QPushButton* Button2 = nullptr;  // Cancel

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ValueListEditor1SelectCell(int row);
  void ValueListEditor1Validate(int row, const QString& text);
  QString RowText(int row) const;
  void SetRowText(int row, const QString& text);

  QList<QAction*> commands_;
  // The modifiers held when the key now down was pressed: the ones a release reports may already
  // lack those let go first.
  int pressedKey_ = 0;
  Qt::KeyboardModifiers pressedModifiers_;
};

// The caption a command shows in the editor and its questions: without the menu's accelerator
// marks and the padding some captions carry.
QString CommandCaption(const QAction* action);
