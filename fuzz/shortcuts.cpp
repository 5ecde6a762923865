// A shortcut file of any content: every key read from it has a text that reads back as the same
// key, and what is read writes and reads back as the same keys.
#include <QByteArray>
#include <QStringList>

#include "scratch.h"
#include "ui/commands.h"
#include "ui/shortcuts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QStringList names = [] {
    QStringList list;
    for (const TCommandDef& def : CommandTable()) list.append(QString::fromUtf8(def.name));
    return list;
  }();
  const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::vector<TShortcut> keys = ParseShortcutFile(content, names);
  FUZZ_CHECK(keys.size() == static_cast<size_t>(names.size()));
  for (const TShortcut key : keys) {
    if (IsNone(key)) continue;
    const QString text = ShortcutToText(key);
    FUZZ_CHECK(!text.isEmpty());
    FUZZ_CHECK(TextToShortcut(text) == key);
  }
  FUZZ_CHECK(ParseShortcutFile(FormatShortcutFile(names, keys), names) == keys);
  return 0;
}
