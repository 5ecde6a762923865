// The settings store and the colour profile file.
#include "ui/globals.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>
#include <cstdlib>
#include <filesystem>

#include "base/synchost.h"
#include "base/tempfiles.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

namespace {

// Every field of the record, for whole-record comparisons.
std::vector<QString> Fields(const TConfig& c) {
  std::vector<QString> f{c.tempfolder, c.settingsfolder};
  for (int64_t v :
       {c.selectiontype, c.backcolor1, c.backcolor2, c.scalecolor, c.wavecolor, c.selectioncolor,
        c.textcolor, c.gridcolor, c.cursorcolor, c.width, c.height, c.pcard, c.volume,
        c.lastsavetype, c.layout, int32_t(c.updates), c.undolevels, c.toolbarmode})
    f.push_back(QString::number(v));
  return f;
}

// Points the settings store, the per-user folder and the system temporary folder into the
// test's own folder, and records every message box.
class SettingsTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // The test records whether TMPDIR existed as well as its value, so TearDown can unset a
    // variable that was never there instead of leaving it set to an empty string.
    const char* tmp = std::getenv("TMPDIR");
    oldTmp_ = tmp ? tmp : "";
    hadTmp_ = tmp != nullptr;
    systemTemp_ = Path("system-tmp");
    std::filesystem::create_directories(systemTemp_);
    // TMPDIR moves the system temporary folder into the test's folder, so LoadSettings puts its
    // default run folder ("tnsession/") under systemTemp_, as the first test expects.
    setenv("TMPDIR", systemTemp_.c_str(), 1);
    configHome_ = QString::fromStdString(Path("config"));
    // XDG_CONFIG_HOME and both QSettings user paths, native and INI, point at configHome_, so no
    // test reads or writes the real user's settings.
    oldConfigHome_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", configHome_.toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome_);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configHome_);
    // Each message box is stored as "caption: text". Every box raised during a test must be an
    // information box with only an OK button, and it is answered OK.
    host_.onMessage = [this](const std::string& caption, const std::string& text, TMsgIcon icon,
                             unsigned buttons) {
      messages_.push_back(caption + ": " + text);
      EXPECT_EQ(icon, TMsgIcon::Information);
      EXPECT_EQ(buttons, unsigned(mbOK));
      return TMsgResult::OK;
    };
    // host_ stays installed for the whole test. TearDown removes it first, before it restores the
    // folders and the environment.
    scoped_ = std::make_unique<TScopedHost>(host_);
  }

  void TearDown() override {
    // TearDown undoes SetUp. It removes the host, gives the engine back engineFolder_, restores
    // both environment variables and resets the global config, so no value carries over into the
    // next test.
    scoped_.reset();
    SetTempFolder(engineFolder_);
    if (hadTmp_)
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    qputenv("XDG_CONFIG_HOME", oldConfigHome_);
    config = TConfig();
    TempFolderTest::TearDown();
  }

  // Values written straight into the store, as another program version or a person might.
  void Store(const std::vector<std::pair<QString, QVariant>>& values) {
    // The organization, application and group are the ones the settings code uses, so LoadSettings
    // sees these values as if they had been saved earlier. sync writes them out before the call
    // returns.
    QSettings raw(kSettingsOrganization, kSettingsApplication);
    raw.beginGroup(kSettingsGroup);
    for (const auto& [key, value] : values) raw.setValue(key, value);
    raw.endGroup();
    raw.sync();
  }

  QString WriteText(const std::string& name, const QString& text) {
    const QString path = QString::fromStdString(Path(name));
    QFile file(path);
    // A failed open is only an expectation, so the path is still returned and the test goes on to
    // report its own failure.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    return path;
  }

  TSyncHost host_;
  std::unique_ptr<TScopedHost> scoped_;
  std::vector<std::string> messages_;
  std::string systemTemp_;
  QString configHome_;
  QByteArray oldConfigHome_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(SettingsTest, FirstStartGivesTheDefaultsAndCreatesTheFolders) {
  QStringList recent;
  // Nothing has been stored yet, so this is a first start.
  LoadSettings(recent);
  EXPECT_TRUE(recent.isEmpty());
  const QString runFolder = QString::fromStdString(systemTemp_) + "/tnsession/";
  EXPECT_EQ(config.tempfolder, runFolder);
  EXPECT_TRUE(QFileInfo(runFolder).isDir());
  EXPECT_EQ(TempFolder(), runFolder.toStdString());  // the engine uses it at once
  EXPECT_EQ(config.settingsfolder, configHome_ + "/Brindlecap/Corvalent/");
  EXPECT_TRUE(QFileInfo(config.settingsfolder).isDir());
  // The whole record must equal a default TConfig, with only the two folders taken from what
  // loading produced.
  TConfig expected;
  expected.tempfolder = runFolder;
  expected.settingsfolder = config.settingsfolder;
  EXPECT_EQ(Fields(config), Fields(expected));
  // The same value, -16777201, is what clBtnFace writes into the profile file in a later test.
  EXPECT_EQ(config.scalecolor, -16777201);  // the button face
}

TEST_F(SettingsTest, SavedValuesAndRecentFilesComeBack) {
  QStringList recent;
  LoadSettings(recent);
  const QString folder = QString::fromStdString(Path("mytemp/"));
  // The folder must exist. A stored temporary folder that is missing is replaced by the default
  // run folder, as a later test shows.
  QDir().mkpath(folder);
  config.tempfolder = folder;
  config.selectiontype = 1;
  config.backcolor1 = 0x123456;
  config.scalecolor = SystemColor(5);
  config.cursorcolor = 0xFFFFFF;
  config.width = 1280;
  config.height = 720;
  config.pcard = 2;
  config.volume = 1;
  config.layout = 2;
  config.updates = false;
  config.undolevels = 0;
  config.toolbarmode = 1;
  config.lastsavetype = 4;  // not stored
  const TConfig saved = config;
  SaveSettings({"/a/one.wav", "/b/two.mp3", "/c/three.flac"});

  // config is reset to defaults before loading, so every field that matches afterwards came from
  // the store.
  config = TConfig();
  QStringList loaded;
  LoadSettings(loaded);
  EXPECT_EQ(loaded, QStringList({"/a/one.wav", "/b/two.mp3", "/c/three.flac"}));
  TConfig expected = saved;
  // lastsavetype is not saved, so after a reload it is 0 again.
  expected.lastsavetype = 0;
  EXPECT_EQ(Fields(config), Fields(expected));
  // Loading also hands the stored temporary folder to the engine.
  EXPECT_EQ(TempFolder(), folder.toStdString());

  // A shorter list later: the count rules, older items stay in the store but are not read.
  SaveSettings({"/only.wav"});
  loaded.clear();
  LoadSettings(loaded);
  EXPECT_EQ(loaded, QStringList({"/only.wav"}));
}

TEST_F(SettingsTest, StoredValuesOutsideTheirTablesAreBroughtInside) {
  // The expectations below show two kinds of correction. Some values are clamped: volume 20000
  // becomes 10000, and volume 0 becomes 1 further down. Others take a fixed value: undolevels -3
  // becomes 100 and width -40 becomes -1. Malformed text such as "banana" or "not a colour" gives
  // the default.
  Store({{"selectiontype", 7},
         {"layout", 5},
         {"toolbarmode", 2},
         {"volume", 20000},
         {"undolevels", -3},
         {"pcard", -2},
         {"width", -40},
         {"backcolor1", "not a colour"},
         {"backcolor2", 0x12345678},
         {"wavecolor", "4278190085"},  // system colour 5, unsigned
         {"gridcolor", -16777100},     // system colour 101 does not exist
         {"updates", "banana"},
         {"tempfolder", QString::fromStdString(Path("gone/"))}});
  QStringList recent;
  LoadSettings(recent);
  const TConfig defaults;
  EXPECT_EQ(config.selectiontype, 0);
  EXPECT_EQ(config.layout, 1);
  EXPECT_EQ(config.toolbarmode, 0);
  EXPECT_EQ(config.volume, 10000);
  EXPECT_EQ(config.undolevels, 100);
  EXPECT_EQ(config.pcard, 0);
  EXPECT_EQ(config.width, -1);
  EXPECT_EQ(config.backcolor1, defaults.backcolor1);
  EXPECT_EQ(config.backcolor2, defaults.backcolor2);
  EXPECT_EQ(config.wavecolor, SystemColor(5));
  EXPECT_EQ(config.gridcolor, defaults.gridcolor);
  EXPECT_TRUE(config.updates);
  // A stored temporary folder that no longer exists gives the default run folder.
  EXPECT_EQ(config.tempfolder, QString::fromStdString(systemTemp_) + "/tnsession/");

  // Store adds this key to the values already stored, so only the volume changes: 0 is raised to
  // 1, the lower end, just as 20000 was lowered to 10000.
  Store({{"volume", 0}});
  LoadSettings(recent);
  EXPECT_EQ(config.volume, 1);
}

TEST_F(SettingsTest, RecentFilesSkipMissingItemsAndKeepToTheMenusLength) {
  // mrucount 3 with no mruitem1 gives two entries. The missing item is skipped rather than read as
  // an empty path.
  Store({{"mrucount", 3}, {"mruitem0", "/first.wav"}, {"mruitem2", "/third.wav"}});
  QStringList recent;
  LoadSettings(recent);
  EXPECT_EQ(recent, QStringList({"/first.wav", "/third.wav"}));

  // A huge count with eight stored items still yields only the first five, the length of the menu.
  std::vector<std::pair<QString, QVariant>> many{{"mrucount", 2000000000}};
  for (int i = 0; i < 8; ++i) many.push_back({QString("mruitem%1").arg(i), QString("/f%1").arg(i)});
  Store(many);
  recent.clear();
  LoadSettings(recent);
  EXPECT_EQ(recent, QStringList({"/f0", "/f1", "/f2", "/f3", "/f4"}));
}

TEST_F(SettingsTest, ColourValuesPaintAsTheirColours) {
  // Button and Highlight get distinct colours so that system colours can be recognised in the
  // results. clBtnFace resolves to Button and SystemColor(13) to Highlight. Values that name no
  // colour, such as 0x12345678 or SystemColor(200), also fall back to Button.
  QPalette palette;
  palette.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 3));
  palette.setColor(QPalette::Active, QPalette::Highlight, QColor(4, 5, 6));
  // In a plain colour the lowest byte is red. So 255 is pure red, and 0xEEA51E is red 0x1E, green
  // 0xA5 and blue 0xEE. QColorToColor packs the components back the same way.
  EXPECT_EQ(ColorToQColor(255, palette), QColor(255, 0, 0));
  EXPECT_EQ(ColorToQColor(0xEEA51E, palette), QColor(0x1E, 0xA5, 0xEE));
  EXPECT_EQ(ColorToQColor(clBtnFace, palette), QColor(1, 2, 3));
  EXPECT_EQ(ColorToQColor(SystemColor(13), palette), QColor(4, 5, 6));
  EXPECT_EQ(ColorToQColor(0x12345678, palette), QColor(1, 2, 3));  // names nothing
  EXPECT_EQ(ColorToQColor(SystemColor(200), palette), QColor(1, 2, 3));
  EXPECT_EQ(QColorToColor(QColor(0x1E, 0xA5, 0xEE)), 0xEEA51E);
}

// ---- Colour profile file

TEST_F(SettingsTest, ProfilesSurviveAWriteAndARead) {
  // The second name has a leading space, an ampersand, angle brackets and quotes. All of these
  // must be escaped in the XML and come back unchanged.
  TColorProfiles profiles{
      {"Default", {32768, 15655136, 15655136, clBtnFace, 23526, 15639838, 13878982, 255}},
      {" Blank & <odd> \"name\"", {1, 2, 3, 4, 5, 6, 7, 0xFFFFFF}}};
  const QString path = QString::fromStdString(Path("profiles.xml"));
  ASSERT_TRUE(SaveColorProfiles(path, profiles));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains("<ColorProfiles>"));
  EXPECT_TRUE(text.contains("\n    <Profile name=\"Default\">"));  // indented
  // clBtnFace is written as its signed decimal value.
  EXPECT_TRUE(text.contains("<color name=\"3\">-16777201</color>"));
  TColorProfiles loaded;
  EXPECT_TRUE(LoadColorProfiles(path, loaded));
  EXPECT_EQ(loaded, profiles);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(SettingsTest, ProfileReaderQuirks) {
  // Tags of profiles and entries do not matter; a missing entry keeps the previous profile's
  // value (0 for the first); indexes outside 0..7 are ignored, whatever their text.
  const QString path = WriteText("quirks.xml", R"(<?xml version="1.0"?>
<ColorProfiles>
  <Profile name="One">
    <color name="0">10</color><color name="3">13</color><color name="7">17</color>
    <color name="9">not read</color><color name="-1">x</color>
  </Profile>
  <!-- a comment -->
  <Whatever name="Two"><c name="0">20</c><c name=" 5 ">25</c></Whatever>
  <Profile><color name="3">33</color></Profile>
</ColorProfiles>
)");
  TColorProfiles loaded;
  EXPECT_TRUE(LoadColorProfiles(path, loaded));
  ASSERT_EQ(loaded.size(), 3u);
  // Indexes 9 and -1 are ignored, and indexes with no entry stay 0 in the first profile.
  EXPECT_EQ(loaded[0], (TColorProfile{"One", {10, 0, 0, 13, 0, 0, 0, 17}}));
  // "Two" inherits 13 at index 3 and 17 at index 7 from "One", and the index text " 5 " is read as
  // 5.
  EXPECT_EQ(loaded[1], (TColorProfile{"Two", {20, 0, 0, 13, 0, 25, 0, 17}}));
  // A profile without a name attribute gets an empty name and starts from "Two"'s values.
  EXPECT_EQ(loaded[2], (TColorProfile{"", {20, 0, 0, 33, 0, 25, 0, 17}}));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(SettingsTest, ProfileReaderFaults) {
  // profiles is the number of profiles appended. message says whether an information box is
  // expected, and also whether loading returns false.
  struct Case {
    const char* what;
    const char* text;  // nullptr: no file
    size_t profiles;
    bool message;
  };
  const Case cases[] = {
      {"missing file", nullptr, 0, false},
      {"not XML", "colour profiles, honestly", 0, true},
      {"empty file", "", 0, true},
      {"another root", "<Themes><Profile name=\"A\"/></Themes>", 0, false},
      {"bad colour text in the second profile",
       "<ColorProfiles><Profile name=\"A\"><color name=\"0\">1</color></Profile>"
       "<Profile name=\"B\"><color name=\"0\">red</color></Profile></ColorProfiles>",
       1, true},
      {"entry without an index",
       "<ColorProfiles><Profile name=\"A\"><color>1</color></Profile></ColorProfiles>", 0, true},
      {"colour beyond 32 bits",
       "<ColorProfiles><Profile name=\"A\"><color name=\"1\">99999999999</color></Profile>"
       "</ColorProfiles>",
       0, true},
      {"truncated after the first profile",
       "<ColorProfiles><Profile name=\"A\"><color name=\"0\">1</color></Profile><Profile "
       "name=\"B\">",
       1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    const QString path = c.text ? WriteText("faulty.xml", c.text)
                                : QString::fromStdString(Path("does-not-exist.xml"));
    // loaded starts with one entry because loading appends without clearing. On a fault, the
    // profiles read before it stay: "bad colour text" and "truncated" each keep profile A.
    TColorProfiles loaded{{"kept", {}}};
    // A missing file and a different root element both return true with nothing added and no
    // message.
    EXPECT_EQ(LoadColorProfiles(path, loaded), !c.message);
    EXPECT_EQ(loaded.size(), 1 + c.profiles);
    EXPECT_EQ(loaded.front().name, "kept");
    EXPECT_EQ(messages_, c.message ? std::vector<std::string>{"Information: Can't Load Color "
                                                              "Profiles"}
                                   : std::vector<std::string>{});
  }
}

TEST_F(SettingsTest, AFailedWriteSaysSoAndKeepsTheOldFile) {
  const QString path = WriteText("old.xml", "<ColorProfiles/>");
  // A folder with the target's name stops the file from being opened for writing. The next save
  // fails because its parent folders do not exist and are not created.
  QDir().mkpath(QString::fromStdString(Path("blocked.xml")));  // a folder where the file goes
  EXPECT_FALSE(SaveColorProfiles(QString::fromStdString(Path("blocked.xml")), {{"A", {}}}));
  EXPECT_FALSE(SaveColorProfiles(QString::fromStdString(Path("no/such/folder/p.xml")), {}));
  // Each failed save raises exactly one box, and old.xml keeps its content through both.
  EXPECT_EQ(messages_, std::vector<std::string>(2, "Information: Can't Save Color Profiles"));
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "<ColorProfiles/>");
}

TEST_F(SettingsTest, DeliveredProfilesAreGoodAndUsedUntilTheUserHasOwn) {
  // This is the profile file shipped in the source tree.
  const QString delivered = QString(SourceDir()) + "/data/colorprofiles.xml";
  TColorProfiles profiles;
  ASSERT_TRUE(LoadColorProfiles(delivered, profiles));
  ASSERT_GE(profiles.size(), 3u);
  EXPECT_EQ(profiles[0].name, "Default");
  // With config at its defaults, ProfileFromConfig("") gives the default colours, which the
  // shipped "Default" profile must match exactly.
  config = TConfig();
  EXPECT_EQ(profiles[0].items, ProfileFromConfig("").items);
  QStringList names;
  for (const TColorProfile& p : profiles) {
    names << p.name;
    for (TColor c : p.items) EXPECT_TRUE(IsValidColor(c)) << p.name.toStdString();
  }
  EXPECT_TRUE(names.contains("Dark"));
  EXPECT_TRUE(names.contains("High Contrast"));

  // Start-up reading: the user's file wins once it exists.
  QStringList recent;
  // LoadSettings runs first so that config holds the folders set up at start-up before the user's
  // file is written.
  LoadSettings(recent);
  ASSERT_TRUE(SaveColorProfiles(UserColorProfilesFile(), {{"Mine", {}}}));
  TColorProfiles startup;
  // Start-up reading returns only the user's file, not a merge with the shipped profiles, hence a
  // single entry.
  LoadStartupColorProfiles(startup);
  ASSERT_EQ(startup.size(), 1u);
  EXPECT_EQ(startup[0].name, "Mine");
}

}  // namespace

TEST(WindowSize, StoredSizesAreFittedToTheScreen) {
  const QSize minimum(750, 350);
  struct TCase {
    QSize stored, available, expected;
  } cases[] = {
      {{3840, 2120}, {1920, 1050}, {1920, 1050}},  // stored on a larger or scaled screen
      {{1200, 2000}, {1920, 1050}, {1200, 1050}},  // only the side that does not fit
      {{1000, 700}, {1920, 1050}, {1000, 700}},    // fits: as stored
      {{100, 100}, {1920, 1050}, {750, 350}},      // below the window's minimum
      {{1000, 700}, {640, 300}, {640, 300}},       // a screen smaller than the minimum wins
      {{1000, 700}, {}, {1000, 700}},              // no screen known
  };
  // Each side is fitted on its own as min(max(stored, minimum), available). For example, 1200x2000
  // on a 1920x1050 screen gives 1200x1050, and 1000x700 on a 640x300 screen gives 640x300 because
  // the screen beats the minimum. An empty available size leaves the stored size as it is.
  for (const TCase& c : cases)
    EXPECT_EQ(FitWindowSize(c.stored, c.available, minimum), c.expected)
        << c.stored.width() << "x" << c.stored.height() << " on " << c.available.width();
}
