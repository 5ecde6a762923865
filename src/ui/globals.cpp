/*
 * Holds the program-wide config and the helpers around it. It converts TColor values, packed as
 * 0x00BBGGRR or as a system-colour index flagged in the top byte, to and from QColor. It finds the
 * settings and temp folders. It loads settings from QSettings with range checks and clamping, and
 * saves them with the recent-files list. It reads and writes colour profiles as XML, and fits a
 * stored window size to the screen. LoadSettings resets config to defaults before reading, so
 * values set in config earlier are lost.
 */
#include "ui/globals.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <filesystem>
#include <limits>

#include "base/host.h"
#include "base/tempfiles.h"

// Holds the TConfig defaults until LoadSettings fills it.
TConfig config;

// ---- Colours

namespace {

// One row of kSystemColorRoles: the palette group and role whose colour stands for a system-colour
// index.
struct TSystemColorRole {
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};

// The system colour indexes mapped onto the palette roles that play the same part.
constexpr TSystemColorRole kSystemColorRoles[kSystemColorCount] = {
    {QPalette::Active, QPalette::Button},             // 0 scroll bar
    {QPalette::Active, QPalette::Dark},               // 1 desktop
    {QPalette::Active, QPalette::Highlight},          // 2 active caption
    {QPalette::Inactive, QPalette::Highlight},        // 3 inactive caption
    {QPalette::Active, QPalette::Window},             // 4 menu
    {QPalette::Active, QPalette::Base},               // 5 window
    {QPalette::Active, QPalette::Shadow},             // 6 window frame
    {QPalette::Active, QPalette::WindowText},         // 7 menu text
    {QPalette::Active, QPalette::WindowText},         // 8 window text
    {QPalette::Active, QPalette::HighlightedText},    // 9 caption text
    {QPalette::Active, QPalette::Button},             // 10 active border
    {QPalette::Inactive, QPalette::Button},           // 11 inactive border
    {QPalette::Active, QPalette::Mid},                // 12 application workspace
    {QPalette::Active, QPalette::Highlight},          // 13 highlight
    {QPalette::Active, QPalette::HighlightedText},    // 14 highlighted text
    {QPalette::Active, QPalette::Button},             // 15 button face
    {QPalette::Active, QPalette::Dark},               // 16 button shadow
    {QPalette::Disabled, QPalette::WindowText},       // 17 grey text
    {QPalette::Active, QPalette::ButtonText},         // 18 button text
    {QPalette::Inactive, QPalette::HighlightedText},  // 19 inactive caption text
    {QPalette::Active, QPalette::Light},              // 20 button highlight
    {QPalette::Active, QPalette::Shadow},             // 21 3D dark shadow
    {QPalette::Active, QPalette::Midlight},           // 22 3D light
    {QPalette::Active, QPalette::ToolTipText},        // 23 info text
    {QPalette::Active, QPalette::ToolTipBase},        // 24 info background
    {QPalette::Active, QPalette::Window},             // 25 (unused)
    {QPalette::Active, QPalette::Link},               // 26 hot light
    {QPalette::Active, QPalette::Highlight},          // 27 gradient active caption
    {QPalette::Inactive, QPalette::Highlight},        // 28 gradient inactive caption
    {QPalette::Active, QPalette::Highlight},          // 29 menu highlight
    {QPalette::Active, QPalette::Window},             // 30 menu bar
};

// A system colour has 0xFF in the top byte, zeros in the next two bytes and an index below
// kSystemColorCount in the low byte. For example, 0xFF00000F is index 15, which maps to the active
// Button role.
bool IsSystemColor(TColor color) {
  const uint32_t value = static_cast<uint32_t>(color);
  return (value & 0xFFFFFF00u) == 0xFF000000u && (value & 0xFFu) < kSystemColorCount;
}

}  // namespace

// Accepts a plain RGB value with a zero top byte, or a system colour. Every other bit pattern is
// invalid.
bool IsValidColor(TColor color) {
  return (static_cast<uint32_t>(color) & 0xFF000000u) == 0 || IsSystemColor(color);
}

QColor ColorToQColor(TColor color, const QPalette& palette) {
  // An invalid value is drawn as clBtnFace instead of failing.
  if (!IsValidColor(color)) color = clBtnFace;
  const uint32_t value = static_cast<uint32_t>(color);
  if (IsSystemColor(color)) {
    const TSystemColorRole& entry = kSystemColorRoles[value & 0xFFu];
    return palette.color(entry.group, entry.role);
  }
  // The low byte is red, so 0x0000FF gives pure red, as in the colour box's "Red" entry.
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QColor ColorToQColor(TColor color) { return ColorToQColor(color, QApplication::palette()); }

// Alpha is dropped, and the result is always plain RGB. A colour taken from the dialog therefore
// never maps back to a system-colour entry.
TColor QColorToColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  return static_cast<TColor>(rgb.red() | (rgb.green() << 8) | (rgb.blue() << 16));
}

// ---- Folders

namespace {
QString WithSlash(QString path) {
  if (!path.endsWith('/')) path += '/';
  return path;
}
}  // namespace

QString SettingsFolder() {
  return WithSlash(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) +
         "Brindlecap/Corvalent/";
}

// Falls back to /tmp when the standard library cannot name a temp directory.
QString TempBaseFolder() {
  std::error_code ec;
  const auto path = std::filesystem::temp_directory_path(ec);
  return WithSlash(QString::fromStdString(ec ? std::string("/tmp") : path.string()));
}

// ---- Settings

namespace {

// A stored integer as a 64-bit number; false when missing or not a number.
bool ReadNumber(const QSettings& store, const char* key, int64_t& value) {
  // The value is read as text and parsed, so a number stored with blanks around it still counts.
  // On any failure the caller's field is left untouched.
  if (!store.contains(key)) return false;
  bool ok = false;
  const qlonglong number = store.value(key).toString().trimmed().toLongLong(&ok);
  if (!ok) return false;
  value = number;
  return true;
}

// A value outside the int32 range leaves the field as it was.
void ReadInt(const QSettings& store, const char* key, int32_t& field) {
  int64_t value = 0;
  if (ReadNumber(store, key, value) && value >= std::numeric_limits<int32_t>::min() &&
      value <= std::numeric_limits<int32_t>::max())
    field = static_cast<int32_t>(value);
}

// Colours may also have been stored as unsigned 32-bit numbers.
void ReadColor(const QSettings& store, const char* key, TColor& field) {
  // Accepts values from -2^31 to 2^32 - 1 and keeps their 32 bits. For example, 4278190095 and
  // -16777201 both give 0xFF00000F. Only a result that IsValidColor accepts replaces the field.
  int64_t value = 0;
  if (!ReadNumber(store, key, value) || value < std::numeric_limits<int32_t>::min() ||
      value > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
    return;
  const TColor color = static_cast<TColor>(static_cast<uint32_t>(value));
  if (IsValidColor(color)) field = color;
}

// Nonzero numbers give true, and "true" and "false" are matched in any case. Any other text leaves
// the field as it was.
void ReadBool(const QSettings& store, const char* key, bool& field) {
  if (!store.contains(key)) return;
  const QString text = store.value(key).toString().trimmed().toLower();
  bool ok = false;
  const qlonglong number = text.toLongLong(&ok);
  if (ok)
    field = number != 0;
  else if (text == "true")
    field = true;
  else if (text == "false")
    field = false;
}

// Brings values that the program never writes back into their tables.
void ClampSettings(TConfig& c) {
  // A fresh TConfig supplies the defaults that replace values outside their tables.
  const TConfig defaults;
  if (c.selectiontype != 0 && c.selectiontype != 1) c.selectiontype = defaults.selectiontype;
  // -1 to 65535 are kept as stored.
  c.width = std::clamp(c.width, -1, 65535);
  c.height = std::clamp(c.height, -1, 65535);
  if (c.pcard < 0) c.pcard = 0;
  if (c.rcard < 0) c.rcard = 0;  // the device list's length is known only to the view
  c.volume = std::clamp(c.volume, kMinVolume, kMaxVolume);
  if (c.layout < 0 || c.layout > 2) c.layout = defaults.layout;
  if (c.undolevels < 0) c.undolevels = defaults.undolevels;
  // Any other toolbar mode keeps the toolbar as designed, which is the small one.
  if (c.toolbarmode != 0 && c.toolbarmode != 1) c.toolbarmode = defaults.toolbarmode;
}

// A folder for this run, under the temp base folder, with a trailing slash.
QString DefaultTempFolder() {
  return WithSlash(QString::fromStdString(RunTempFolder(TempBaseFolder().toStdString())));
}

}  // namespace

void LoadSettings(QStringList& recentFiles) {
  config = TConfig();
  config.tempfolder = DefaultTempFolder();
  config.settingsfolder = SettingsFolder();
  // Creates the settings folder if it is absent.
  QDir().mkpath(config.settingsfolder);

  QSettings store(kSettingsOrganization, kSettingsApplication);
  if (store.status() == QSettings::NoError) {
    store.beginGroup(kSettingsGroup);
    if (store.contains("tempfolder")) {
      const QString folder = store.value("tempfolder").toString();
      // A stored temp folder is used only when it names an existing directory. Otherwise the
      // per-run default set above stays.
      if (!folder.isEmpty() && QFileInfo(folder).isDir()) config.tempfolder = WithSlash(folder);
    }
    ReadInt(store, "selectiontype", config.selectiontype);
    ReadColor(store, "backcolor1", config.backcolor1);
    ReadColor(store, "backcolor2", config.backcolor2);
    ReadColor(store, "scalecolor", config.scalecolor);
    ReadColor(store, "wavecolor", config.wavecolor);
    ReadColor(store, "selectioncolor", config.selectioncolor);
    ReadColor(store, "textcolor", config.textcolor);
    ReadColor(store, "gridcolor", config.gridcolor);
    ReadColor(store, "cursorcolor", config.cursorcolor);
    ReadInt(store, "width", config.width);
    ReadInt(store, "height", config.height);
    ReadInt(store, "pcard", config.pcard);
    ReadInt(store, "rcard", config.rcard);
    ReadInt(store, "volume", config.volume);
    ReadInt(store, "layout", config.layout);
    ReadBool(store, "updates", config.updates);
    ReadInt(store, "undolevels", config.undolevels);
    ReadInt(store, "toolbarmode", config.toolbarmode);
    if (store.contains("updateurl")) config.updateurl = store.value("updateurl").toString();
    ClampSettings(config);

    int64_t count = 0;
    // A missing or non-numeric mrucount leaves count at 0, so no entries are read.
    ReadNumber(store, "mrucount", count);
    // Missing items are skipped; the menu has room for kMaxRecentFiles entries only.
    for (int64_t i = 0; i < std::min<int64_t>(count, 1000) && recentFiles.size() < kMaxRecentFiles;
         ++i) {
      const QString key = QString("mruitem%1").arg(i);
      if (!store.contains(key)) continue;
      const QString path = store.value(key).toString();
      if (!path.isEmpty()) recentFiles.append(path);
    }
    store.endGroup();
  }
  // Runs even when the store could not be read, so the default per-run folder is then used.
  SetTempFolder(config.tempfolder.toStdString());
}

void SaveSettings(const QStringList& recentFiles) {
  QSettings store(kSettingsOrganization, kSettingsApplication);
  // Returns without writing when the store has an error or is read-only.
  if (store.status() != QSettings::NoError || !store.isWritable()) return;
  store.beginGroup(kSettingsGroup);
  store.setValue("tempfolder", config.tempfolder);
  store.setValue("selectiontype", config.selectiontype);
  // An empty URL is not written, so a URL stored earlier stays in the store.
  if (!config.updateurl.isEmpty()) store.setValue("updateurl", config.updateurl);
  store.setValue("backcolor1", config.backcolor1);
  store.setValue("backcolor2", config.backcolor2);
  store.setValue("scalecolor", config.scalecolor);
  store.setValue("wavecolor", config.wavecolor);
  store.setValue("selectioncolor", config.selectioncolor);
  store.setValue("textcolor", config.textcolor);
  store.setValue("gridcolor", config.gridcolor);
  store.setValue("cursorcolor", config.cursorcolor);
  store.setValue("width", config.width);
  store.setValue("height", config.height);
  store.setValue("pcard", config.pcard);
  store.setValue("rcard", config.rcard);
  store.setValue("volume", config.volume);
  store.setValue("layout", config.layout);
  // Written as 1 or 0, which ReadBool reads back as a number.
  store.setValue("updates", config.updates ? 1 : 0);
  store.setValue("undolevels", config.undolevels);
  store.setValue("toolbarmode", config.toolbarmode);
  // mrucount bounds what LoadSettings reads, so mruitem keys left from a longer earlier list are
  // ignored.
  store.setValue("mrucount", static_cast<int>(recentFiles.size()));
  for (int i = 0; i < recentFiles.size(); ++i)
    store.setValue(QString("mruitem%1").arg(i), recentFiles[i]);
  store.endGroup();
  store.sync();
}

// ---- Colour profiles

TColorProfile ProfileFromConfig(const QString& name) {
  TColorProfile profile;
  profile.name = name;
  // The order here is the profile index order, matching the TColorProfile indexes that
  // ApplyProfileToConfig uses and the "name" numbers written to the XML.
  profile.items = {config.textcolor,      config.backcolor1, config.backcolor2, config.scalecolor,
                   config.selectioncolor, config.wavecolor,  config.gridcolor,  config.cursorcolor};
  return profile;
}

void ApplyProfileToConfig(const TColorProfile& profile) {
  const auto& c = profile.items;
  config.textcolor = c[TColorProfile::Text];
  config.backcolor1 = c[TColorProfile::Back1];
  config.backcolor2 = c[TColorProfile::Back2];
  config.scalecolor = c[TColorProfile::Scales];
  config.selectioncolor = c[TColorProfile::Selection];
  config.wavecolor = c[TColorProfile::Wave];
  config.gridcolor = c[TColorProfile::Grid];
  config.cursorcolor = c[TColorProfile::Cursor];
}

namespace {

// A decimal 32-bit number with optional blanks around it; colours may be written unsigned.
bool ParseNumber(QStringView text, int32_t& value) {
  // Base 10 after trimming. A value in the unsigned range keeps its 32 bits, so 4278190095 gives
  // the same value as -16777201.
  bool ok = false;
  const qlonglong number = text.trimmed().toLongLong(&ok, 10);
  if (!ok || number < std::numeric_limits<int32_t>::min() ||
      number > static_cast<qlonglong>(std::numeric_limits<uint32_t>::max()))
    return false;
  value = static_cast<int32_t>(static_cast<uint32_t>(number));
  return true;
}

// Reads into `profiles` until the end or the first fault; false on a fault.
bool ReadProfiles(QIODevice& device, TColorProfiles& profiles) {
  QXmlStreamReader xml(&device);
  // Fails when there is no start element at all, for example on an empty or non-XML file.
  if (!xml.readNextStartElement()) return false;  // not XML, or no element at all
  // A root with any other name adds no profiles, but the read still succeeds if the rest is
  // well-formed.
  if (xml.name() == QLatin1String("ColorProfiles")) {
    // Each child element is a profile whatever its tag; an entry a profile lacks keeps the
    // value of the profile read before it.
    std::array<TColor, 8> items{};
    while (xml.readNextStartElement()) {
      TColorProfile profile;
      profile.name = xml.attributes().value("name").toString();
      while (xml.readNextStartElement()) {
        int32_t index = 0;
        // A colour element whose name attribute is not a number ends the whole read with a fault.
        // A number outside 0 to 7 is skipped instead.
        if (!ParseNumber(xml.attributes().value("name"), index)) return false;
        if (index < 0 || index > 7) {
          xml.skipCurrentElement();
          continue;
        }
        const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        if (xml.hasError() || !ParseNumber(text, items[index])) return false;
      }
      if (xml.hasError()) return false;
      profile.items = items;
      // Profiles are appended as each completes, so after a fault `profiles` still holds the ones
      // read before it.
      profiles.push_back(profile);
    }
  }
  // The rest of the file must still be well-formed XML.
  while (!xml.atEnd()) xml.readNext();
  return !xml.hasError();
}

}  // namespace

bool LoadColorProfiles(const QString& fileName, TColorProfiles& profiles) {
  QFile file(fileName);
  // A missing file counts as success and adds nothing.
  if (!file.exists()) return true;
  if (file.open(QIODevice::ReadOnly) && ReadProfiles(file, profiles)) return true;
  OperationHost().MessageBox("Information", "Can't Load Color Profiles", TMsgIcon::Information,
                             mbOK);
  return false;
}

bool SaveColorProfiles(const QString& fileName, const TColorProfiles& profiles) {
  // Written beside the old file and renamed over it, so a failed write leaves the old one.
  QSaveFile file(fileName);
  bool ok = file.open(QIODevice::WriteOnly);
  if (ok) {
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement("ColorProfiles");
    for (const TColorProfile& profile : profiles) {
      xml.writeStartElement("Profile");
      xml.writeAttribute("name", profile.name);
      for (int i = 0; i < 8; ++i) {
        xml.writeStartElement("color");
        xml.writeAttribute("name", QString::number(i));
        // TColor is written as a signed number, so a system colour such as 0xFF00000F appears as
        // -16777201, which ParseNumber reads back.
        xml.writeCharacters(QString::number(profile.items[i]));
        xml.writeEndElement();
      }
      xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // commit renames the new file over the old one only when the write succeeded, so on failure
    // the old file is kept.
    ok = !xml.hasError() && file.commit();
  }
  if (!ok)
    OperationHost().MessageBox("Information", "Can't Save Color Profiles", TMsgIcon::Information,
                               mbOK);
  return ok;
}

// Looks beside the executable, then in its data folder, then in ../share/corvalent. It returns the
// canonical path of the first existing file, or an empty string when none exists.
QString DeliveredDataFile(const QString& name) {
  const QString dir = QCoreApplication::applicationDirPath();
  for (const QString& candidate :
       {dir + "/" + name, dir + "/data/" + name, dir + "/../share/corvalent/" + name}) {
    if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).canonicalFilePath();
  }
  return {};
}

QString UserColorProfilesFile() {
  const QString folder = config.settingsfolder.isEmpty() ? SettingsFolder() : config.settingsfolder;
  return folder + "colorprofiles.xml";
}

void LoadStartupColorProfiles(TColorProfiles& profiles) {
  const QString user = UserColorProfilesFile();
  // The user's file wins whenever it exists, even if it fails to load. The delivered file is read
  // only when the user has none.
  if (QFileInfo::exists(user)) {
    LoadColorProfiles(user, profiles);
    return;
  }
  const QString delivered = DeliveredDataFile("colorprofiles.xml");
  if (!delivered.isEmpty()) LoadColorProfiles(delivered, profiles);
}

// Each side is capped at the available room but kept at least at the minimum, which is itself
// capped at the room. With a room of 1280 and a minimum of 400, a stored 1600 gives 1280 and a
// stored 300 gives 400. A minimum of 2000 gives 1280.
QSize FitWindowSize(QSize stored, QSize available, QSize minimum) {
  const auto fit = [](int size, int room, int least) {
    if (room <= 0) return size;  // no screen known: as stored
    return std::max(std::min(size, room), std::min(least, room));
  };
  return {fit(stored.width(), available.width(), minimum.width()),
          fit(stored.height(), available.height(), minimum.height())};
}
