// Keyboard shortcuts as text and in "shortcuts.txt": the text form names the modifiers as
// "Shift+", "Ctrl+" and "Alt+", in that order, then the key ("BkSp", "PgUp", "F5", "A", "[" ...).
// The file holds one line name=text per command that has a key, in command order.
#pragma once

#include <QKeyCombination>
#include <QString>
#include <QStringList>
#include <vector>

// A shortcut: one key with its modifiers, or none (QKeyCombination() is none).
using TShortcut = QKeyCombination;

inline bool IsNone(TShortcut shortcut) {
  return shortcut.key() == Qt::Key_unknown || shortcut.key() == Qt::Key(0);
}

// The key's own name, or "" for a key without one (a modifier alone, an unknown key).
QString KeyName(Qt::Key key);
// The text form; "" when the key has no name.
QString ShortcutToText(TShortcut shortcut);
// Reads a text form back: the modifier prefixes are taken off its front in any order, letter case
// ignored, and the rest must name a key (letter case ignored). Anything else is none.
TShortcut TextToShortcut(const QString& text);
// A key event's key and modifiers as a shortcut: only Shift, Ctrl and Alt count, and a number-pad
// key is the same key as on the main keys.
TShortcut ShortcutOfKeyEvent(int key, Qt::KeyboardModifiers modifiers);

// The shortcuts of the commands named `names` (the action names, in command order) as the file
// gives them: the value of the first line whose name matches (letter case ignored), read back;
// a command without a line, or whose text does not read back, has none. Lines end in LF or CRLF.
std::vector<TShortcut> ParseShortcutFile(const QByteArray& content, const QStringList& names);
// The file's content for these commands: one CRLF-ended line per command with a key.
QByteArray FormatShortcutFile(const QStringList& names, const std::vector<TShortcut>& shortcuts);

// Reads `fileName` into `shortcuts` (one per name); false, leaving them as they are, when the
// file does not exist or cannot be read.
bool LoadShortcuts(const QString& fileName, const QStringList& names,
                   std::vector<TShortcut>& shortcuts);
// Replaces `fileName`; on failure shows "Can't Save Keyboard Shortcuts" and leaves any earlier
// file as it was.
bool SaveShortcuts(const QString& fileName, const QStringList& names,
                   const std::vector<TShortcut>& shortcuts);
// The settings folder's shortcuts.txt.
QString UserShortcutsFile();
