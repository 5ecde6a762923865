// A colour-profile file of any content: it is read up to its first fault (with the message
// when there is one), and whatever was read saves and reads back as the same profiles.
#include <QString>

#include "base/synchost.h"
#include "scratch.h"
#include "ui/globals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TSyncHost host;
  TScopedHost scope(host);
  int messages = 0;
  host.onMessage = [&](const std::string&, const std::string&, TMsgIcon, unsigned) {
    ++messages;
    return TMsgResult::OK;
  };
  const QString path = QString::fromStdString(WriteScratch("profiles.xml", data, size));
  TColorProfiles profiles;
  const bool ok = LoadColorProfiles(path, profiles);
  FUZZ_CHECK(ok == (messages == 0));

  const QString copy = QString::fromStdString(ScratchFolder() + "profiles-copy.xml");
  if (!SaveColorProfiles(copy, profiles)) return 0;
  TColorProfiles again;
  FUZZ_CHECK(LoadColorProfiles(copy, again));
  FUZZ_CHECK(again == profiles);
  return 0;
}
