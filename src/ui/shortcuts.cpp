/*
 * Converts key combinations to and from the text names used for shortcuts, and reads and writes
 * the shortcut file. KeyName and KeyOfName each try the fixed table first, then letters and
 * digits, then F1 to F24, and last the toolkit's portable name, which is accepted only when it
 * reads back to the same single key. ShortcutToText and TextToShortcut add or strip the Shift+,
 * Ctrl+ and Alt+ prefixes around those names. The parse and format functions apply them per
 * command name, and Load and Save wrap them with file reads and writes.
 */
#include "ui/shortcuts.h"

#include <QFile>
#include <QKeySequence>
#include <QSaveFile>

#include "base/host.h"
#include "ui/globals.h"

namespace {

// A key code and the fixed name that KeyName gives it and KeyOfName accepts.
struct TNamedKey {
  Qt::Key key;
  const char* name;
};

// The keys whose names are ours rather than the toolkit's.
constexpr TNamedKey kNamedKeys[] = {
    {Qt::Key_Backspace, "BkSp"}, {Qt::Key_Tab, "Tab"},       {Qt::Key_Return, "Enter"},
    {Qt::Key_Escape, "Esc"},     {Qt::Key_Space, "Space"},   {Qt::Key_PageUp, "PgUp"},
    {Qt::Key_PageDown, "PgDn"},  {Qt::Key_End, "End"},       {Qt::Key_Home, "Home"},
    {Qt::Key_Left, "Left"},      {Qt::Key_Up, "Up"},         {Qt::Key_Right, "Right"},
    {Qt::Key_Down, "Down"},      {Qt::Key_Insert, "Ins"},    {Qt::Key_Delete, "Del"},
};

// The keys that are the same key under another code: the number pad's Enter, and Shift+Tab,
// which the toolkit reports as a key of its own.
Qt::Key SameKey(Qt::Key key) {
  // Mapping Backtab to Tab means Shift+Tab is kept as Shift with Tab, and the number pad's Enter
  // takes the name "Enter" through Key_Return.
  switch (key) {
    case Qt::Key_Enter: return Qt::Key_Return;
    case Qt::Key_Backtab: return Qt::Key_Tab;
    default: return key;
  }
}

// Modifier and lock keys pressed alone have no name, so they never become a shortcut's key.
bool IsModifierKey(Qt::Key key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
      return true;
    default:
      return false;
  }
}

// The order of this table is the order in which prefixes are written. Meta is not listed, so
// ShortcutToText drops it.
constexpr struct {
  Qt::KeyboardModifier modifier;
  const char* prefix;
} kModifiers[] = {{Qt::ShiftModifier, "Shift+"},
                  {Qt::ControlModifier, "Ctrl+"},
                  {Qt::AltModifier, "Alt+"}};

// The key a name names (letter case ignored), or 0.
Qt::Key KeyOfName(const QString& name) {
  // An empty name is refused before the checks below index name[0].
  if (name.isEmpty()) return Qt::Key(0);
  for (const TNamedKey& k : kNamedKeys)
    if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) return k.key;
  if (name.size() == 1) {
    const QChar c = name[0].toUpper();
    // Qt's key codes for A to Z and 0 to 9 equal their upper-case character codes, so "a" gives
    // Key_A.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return Qt::Key(c.unicode());
  }
  // The length limit allows at most two digits: "f12" gives 12 and Key_F1 + 11, while "F0" and
  // "F25" fall outside 1 to 24.
  if (name.size() <= 3 && name[0].toUpper() == 'F') {
    bool ok = false;
    const int n = name.mid(1).toInt(&ok);
    // Only the plain spelling: "F05" or "F+5" are no names.
    if (ok && n >= 1 && n <= 24 && name.mid(1) == QString::number(n))
      return Qt::Key(Qt::Key_F1 + n - 1);
  }
  // Any other key goes by the toolkit's name for it; the name must read back exactly.
  const QKeySequence sequence = QKeySequence::fromString(name, QKeySequence::PortableText);
  if (sequence.count() != 1) return Qt::Key(0);
  const QKeyCombination combination = sequence[0];
  if (combination.keyboardModifiers() != Qt::NoModifier) return Qt::Key(0);
  const Qt::Key key = combination.key();
  // The read-back check means "Return" gives no key, even though the toolkit parses it, because
  // KeyName calls that key "Enter"; each key then has only one accepted name.
  return KeyName(key).compare(name, Qt::CaseInsensitive) == 0 ? key : Qt::Key(0);
}

}  // namespace

QString KeyName(Qt::Key key) {
  key = SameKey(key);
  // Key 0 and the unknown key stand for no shortcut, so they have no name.
  if (key == Qt::Key(0) || key == Qt::Key_unknown || IsModifierKey(key)) return {};
  for (const TNamedKey& k : kNamedKeys)
    if (k.key == key) return QLatin1String(k.name);
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
    return QString(QChar(static_cast<char16_t>(key)));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
    return QStringLiteral("F%1").arg(int(key) - int(Qt::Key_F1) + 1);
  // Function keys end at F24.
  if (key >= Qt::Key_F25 && key <= Qt::Key_F35) return {};
  const QString name = QKeySequence(key).toString(QKeySequence::PortableText);
  // A name the toolkit cannot read back, or one that reads as modifiers and a key, is none.
  if (name.isEmpty() || (name.size() > 1 && name.contains('+'))) return {};
  const QKeySequence back = QKeySequence::fromString(name, QKeySequence::PortableText);
  // Only a name that parses back to exactly this key, with no modifiers, is used.
  if (back.count() != 1 || back[0] != QKeyCombination(key)) return {};
  return name;
}

QString ShortcutToText(TShortcut shortcut) {
  const QString name = KeyName(shortcut.key());
  if (name.isEmpty()) return {};
  QString text;
  for (const auto& m : kModifiers)
    if (shortcut.keyboardModifiers() & m.modifier) text += QLatin1String(m.prefix);
  return text + name;
}

TShortcut TextToShortcut(const QString& text) {
  QString rest = text;
  Qt::KeyboardModifiers modifiers;
  // The passes repeat until one strips nothing, so "alt+shift+x" loses Alt on the first pass and
  // Shift on the second. A repeated prefix is stripped twice and has the same effect as one.
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const auto& m : kModifiers) {
      const QLatin1String prefix(m.prefix);
      // "Ctrl++" is Ctrl with the plus key: a prefix never takes the last character.
      if (rest.size() > prefix.size() && rest.startsWith(prefix, Qt::CaseInsensitive)) {
        rest.remove(0, prefix.size());
        modifiers |= m.modifier;
        stripped = true;
      }
    }
  }
  const Qt::Key key = KeyOfName(rest);
  if (key == Qt::Key(0)) return {};
  return QKeyCombination(modifiers, key);
}

TShortcut ShortcutOfKeyEvent(int key, Qt::KeyboardModifiers modifiers) {
  // Only Shift, Ctrl and Alt are kept; Meta and the keypad flag are dropped, so a number-pad key
  // matches the same key on the main keys.
  const Qt::KeyboardModifiers kept =
      modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  return QKeyCombination(kept, SameKey(static_cast<Qt::Key>(key)));
}

std::vector<TShortcut> ParseShortcutFile(const QByteArray& content, const QStringList& names) {
  std::vector<std::pair<QString, QString>> lines;
  for (QByteArray line : content.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    const qsizetype eq = line.indexOf('=');
    // Lines without '=' are skipped; the name ends at the first '=', and everything after it is
    // the value.
    if (eq < 0) continue;
    lines.emplace_back(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
  }
  std::vector<TShortcut> shortcuts;
  shortcuts.reserve(static_cast<size_t>(names.size()));
  for (const QString& name : names) {
    TShortcut shortcut;
    // The first line with a matching name wins, and any later duplicates are ignored.
    for (const auto& [lineName, value] : lines)
      if (lineName.compare(name, Qt::CaseInsensitive) == 0) {
        shortcut = TextToShortcut(value);
        break;
      }
    shortcuts.push_back(shortcut);
  }
  return shortcuts;
}

QByteArray FormatShortcutFile(const QStringList& names, const std::vector<TShortcut>& shortcuts) {
  QByteArray content;
  // Stops at whichever of the two lists is shorter.
  for (qsizetype i = 0; i < names.size() && i < static_cast<qsizetype>(shortcuts.size()); ++i) {
    const QString text = ShortcutToText(shortcuts[static_cast<size_t>(i)]);
    // A command whose key has no name gets no line, and parsing then gives it no shortcut, so the
    // two functions round-trip.
    if (text.isEmpty()) continue;
    content += (names[i] + '=' + text).toUtf8() + "\r\n";
  }
  return content;
}

bool LoadShortcuts(const QString& fileName, const QStringList& names,
                   std::vector<TShortcut>& shortcuts) {
  QFile file(fileName);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return false;
  // A shortcut file is a few kilobytes; anything far larger is not one.
  constexpr qint64 kLimit = 1 << 20;
  // At most kLimit bytes are read; a longer file is parsed from its start only.
  const QByteArray content = file.read(kLimit);
  shortcuts = ParseShortcutFile(content, names);
  return true;
}

bool SaveShortcuts(const QString& fileName, const QStringList& names,
                   const std::vector<TShortcut>& shortcuts) {
  QSaveFile file(fileName);
  const QByteArray content = FormatShortcutFile(names, shortcuts);
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure at
  // any step leaves the old file in place.
  if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit())
    return true;
  OperationHost().MessageBox("Information", "Can't Save Keyboard Shortcuts",
                             TMsgIcon::Information, mbOK);
  return false;
}

QString UserShortcutsFile() {
  // A settings folder set in config overrides the default one. The file name is added without a
  // separator, so the folder must end with one.
  const QString folder = config.settingsfolder.isEmpty() ? SettingsFolder() : config.settingsfolder;
  return folder + "shortcuts.txt";
}
