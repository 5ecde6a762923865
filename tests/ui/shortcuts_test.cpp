// The text form of shortcuts and the shortcut file's reading and writing.
#include <gtest/gtest.h>

#include <QKeySequence>

#include "ui/shortcuts.h"

namespace {

TShortcut Key(Qt::KeyboardModifiers modifiers, Qt::Key key) { return QKeyCombination(modifiers, key); }

constexpr auto kShift = Qt::ShiftModifier;
constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kAlt = Qt::AltModifier;
constexpr auto kNone = Qt::NoModifier;

}  // namespace

TEST(ShortcutText, KeysAndTheirTexts) {
  struct Case {
    TShortcut key;
    const char* text;
  } cases[] = {
      {Key(kCtrl, Qt::Key_N), "Ctrl+N"},
      {Key(kShift | kCtrl | kAlt, Qt::Key_F12), "Shift+Ctrl+Alt+F12"},
      {Key(kAlt | kShift, Qt::Key_Space), "Shift+Alt+Space"},
      {Key(kNone, Qt::Key_Backspace), "BkSp"},
      {Key(kCtrl, Qt::Key_Backspace), "Ctrl+BkSp"},
      {Key(kNone, Qt::Key_Tab), "Tab"},
      {Key(kNone, Qt::Key_Return), "Enter"},
      {Key(kNone, Qt::Key_Escape), "Esc"},
      {Key(kNone, Qt::Key_PageUp), "PgUp"},
      {Key(kNone, Qt::Key_PageDown), "PgDn"},
      {Key(kNone, Qt::Key_Insert), "Ins"},
      {Key(kNone, Qt::Key_Delete), "Del"},
      {Key(kShift, Qt::Key_Up), "Shift+Up"},
      {Key(kCtrl, Qt::Key_0), "Ctrl+0"},
      {Key(kNone, Qt::Key_F24), "F24"},
      {Key(kNone, Qt::Key_BracketLeft), "["},
      {Key(kNone, Qt::Key_BracketRight), "]"},
      {Key(kCtrl, Qt::Key_Plus), "Ctrl++"},
      {Key(kNone, Qt::Key_Print), "Print"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShortcutToText(c.key), c.text);
    EXPECT_EQ(TextToShortcut(c.text), c.key);
  }
  // The same key under another code: the number pad's Enter, Shift+Tab.
  EXPECT_EQ(ShortcutToText(ShortcutOfKeyEvent(Qt::Key_Enter, Qt::KeypadModifier)), "Enter");
  EXPECT_EQ(ShortcutToText(ShortcutOfKeyEvent(Qt::Key_Backtab, kShift)), "Shift+Tab");
  EXPECT_EQ(ShortcutToText(ShortcutOfKeyEvent(Qt::Key_7, Qt::KeypadModifier | kCtrl)), "Ctrl+7");
  // Keys without a name have no text, with or without modifiers.
  for (Qt::Key key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_unknown, Qt::Key(0)})
    EXPECT_EQ(ShortcutToText(Key(kCtrl, key)), "") << key;
}

TEST(ShortcutText, ReadingBackIgnoresCaseAndTheOrderOfModifiers) {
  EXPECT_EQ(TextToShortcut("ctrl+n"), Key(kCtrl, Qt::Key_N));
  EXPECT_EQ(TextToShortcut("ALT+ctrl+SHIFT+pgdn"), Key(kShift | kCtrl | kAlt, Qt::Key_PageDown));
  EXPECT_EQ(TextToShortcut("bksp"), Key(kNone, Qt::Key_Backspace));
  EXPECT_EQ(TextToShortcut("f5"), Key(kNone, Qt::Key_F5));
  // What names no key reads back as none.
  for (const char* text : {"", "Ctrl+", "Shift", "Ctrl+Foo", "F25", "F0", "F05", "Ctrl-N", " N",
                           "N ", "Ctrl+N+M", "Backspace", "Meta+N", "\xE2\x82\xAC\xE2\x82\xAC"})
    EXPECT_TRUE(IsNone(TextToShortcut(QString::fromUtf8(text)))) << text;
}

TEST(ShortcutFile, ReadingMatchesNamesWithoutCaseAndMissingLinesMeanNoKey) {
  const QStringList names = {"NewAction", "OpenAction", "SaveAction", "PlayAction"};
  // A file with one line leaves the other commands without keys; the first line of a name wins;
  // lines end in CRLF or LF; a text that names no key gives none.
  const std::vector<TShortcut> keys = ParseShortcutFile(
      "newaction=ctrl+q\r\nNewAction=Ctrl+W\r\nSaveAction=Ctrl+Nothing\nPlayAction=Space", names);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0], Key(kCtrl, Qt::Key_Q));
  EXPECT_TRUE(IsNone(keys[1]));
  EXPECT_TRUE(IsNone(keys[2]));
  EXPECT_EQ(keys[3], Key(kNone, Qt::Key_Space));

  // Written: one CRLF line per command with a key, in command order; read back the same.
  const QByteArray content = FormatShortcutFile(names, keys);
  EXPECT_EQ(content, "NewAction=Ctrl+Q\r\nPlayAction=Space\r\n");
  EXPECT_EQ(ParseShortcutFile(content, names), keys);
}
