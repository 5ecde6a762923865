// The program's settings record, the per-user settings folder and the named colour profiles of
// the waveform. Settings live in QSettings("Brindlecap", "Corvalent"), group "Settings" (the
// registry on Windows, ~/.config/Brindlecap/Corvalent.conf here); they are read once at start and
// written once at the end.
#pragma once

#include <QColor>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

// A colour as the settings and profile files keep it: 0x00BBGGRR for a direct colour, or
// 0xFF0000nn (a negative number) for system colour nn, resolved against the palette at paint time.
using TColor = int32_t;

// System colour indexes, as the stored values name them.
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0xFF000000u | index); }
constexpr TColor clBtnFace = SystemColor(15);  // -16777201
constexpr int kSystemColorCount = 31;          // indexes 0..30 exist

// True for a direct colour or a known system colour.
bool IsValidColor(TColor color);
// The colour to paint with; system colours come from `palette` (the application's by default).
// Anything that is not a valid colour paints as the button face.
QColor ColorToQColor(TColor color, const QPalette& palette);
QColor ColorToQColor(TColor color);
// The direct colour of `color` (alpha ignored).
TColor QColorToColor(const QColor& color);

// The stored ranges; values read outside them are brought back inside (see LoadSettings).
constexpr int kMaxRecentFiles = 5;
constexpr int32_t kMinVolume = 1;
constexpr int32_t kMaxVolume = 10000;

struct TConfig {
  QString tempfolder;         // folder of the temporary sample files, with a trailing '/'
  int32_t selectiontype = 0;  // 0 times, 1 sample numbers
  TColor backcolor1 = 15655136;
  TColor backcolor2 = 15655136;
  TColor scalecolor = clBtnFace;
  TColor wavecolor = 15639838;
  TColor selectioncolor = 23526;
  TColor textcolor = 32768;
  TColor gridcolor = 13878982;
  TColor cursorcolor = 255;
  int32_t width = -1;  // main window size; -1 and -1 keep the designed size
  int32_t height = -1;
  int32_t pcard = 0;         // playback device index
  int32_t rcard = 0;         // recording device index
  int32_t volume = 8000;     // volume slider, 1..10000
  int32_t lastsavetype = 0;  // not stored
  int32_t layout = 1;        // 0 cascade, 1 auto-tile, 2 maximized
  bool updates = true;
  int32_t undolevels = 100;  // 0 = unlimited
  int32_t toolbarmode = 0;   // 0 small icons, 1 large icons
  QString updateurl;         // where the update check asks; empty: the build's address
  QString settingsfolder;    // not stored; ends with '/'
};

// The program-wide settings record.
extern TConfig config;

// The organisation and application names of the stored settings, and their group.
inline constexpr char kSettingsOrganization[] = "Brindlecap";
inline constexpr char kSettingsApplication[] = "Corvalent";
inline constexpr char kSettingsGroup[] = "Settings";

// GenericConfigLocation + "/Brindlecap/Corvalent/".
QString SettingsFolder();

// A window size as stored (or designed) made to fit the screen area a window may use: never
// larger than `available`, never smaller than `minimum` unless the screen itself is.
QSize FitWindowSize(QSize stored, QSize available, QSize minimum);
// The system temporary folder with a trailing '/'.
QString TempBaseFolder();

// Defaults, then the stored values; creates the settings folder and the temporary folder,
// hands the temporary folder to the engine, and fills `recentFiles` (at most kMaxRecentFiles).
// Values outside their range are brought back inside: choices to their default, counts to the
// nearest limit, colours that name nothing to their default.
void LoadSettings(QStringList& recentFiles);
// Writes every stored field and the recent-files list; writes nothing when the store is not
// writable.
void SaveSettings(const QStringList& recentFiles);

// A named set of the eight waveform colours.
struct TColorProfile {
  enum TItem { Text, Back1, Back2, Scales, Selection, Wave, Grid, Cursor };
  QString name;
  std::array<TColor, 8> items{};
  bool operator==(const TColorProfile&) const = default;
};
using TColorProfiles = std::vector<TColorProfile>;

// The profile made of the record's current colours, and the record taking a profile's colours.
TColorProfile ProfileFromConfig(const QString& name);
void ApplyProfileToConfig(const TColorProfile& profile);

// Appends the profiles of `fileName` to `profiles`. A missing file adds nothing. A file that
// cannot be read keeps what was read before the fault and shows "Can't Load Color Profiles".
// Returns false after such a fault.
bool LoadColorProfiles(const QString& fileName, TColorProfiles& profiles);
// Replaces `fileName` with the whole list; on failure shows "Can't Save Color Profiles" and
// leaves any earlier file as it was.
bool SaveColorProfiles(const QString& fileName, const TColorProfiles& profiles);

// A file delivered with the program: beside the executable (also in its data/ folder, as the
// build tree has it) or in ../share/corvalent/ when installed. Empty when none exists.
QString DeliveredDataFile(const QString& name);
// The user's profiles from the settings folder, or the delivered ones when the user has none.
void LoadStartupColorProfiles(TColorProfiles& profiles);
// The settings folder's colorprofiles.xml.
QString UserColorProfilesFile();
