// The key=value form of the level effects' dialogs: good values land, bad ones are refused with
// a clear message and change nothing.
#include "fixture.h"

namespace {

// One attempt to fill a settings dialog from key=value pairs, with the values expected afterwards
// whether it was accepted or refused.
struct SettingsCase {
  const char* name;
  bool amplify;  // else normalization
  TParams params;
  // Only a part of the message is matched, so the rest of the wording may change.
  const char* error;  // part of the expected message, or nullptr when accepted
  int percent;        // the values afterwards
  bool dc, independent;
};
void PrintTo(const SettingsCase& k, std::ostream* os) { *os << k.name; }

class Settings : public EffectTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(Settings, ApplyOrRefuse) {
  const SettingsCase& k = GetParam();
  // Both settings objects are shared by the whole program. EffectTest::SetUp resets them, so each
  // case starts from 95% for normalization and 100% for amplification.
  TDialogRequest& request = k.amplify ? static_cast<TDialogRequest&>(AmplifySettings())
                                      : static_cast<TDialogRequest&>(NormalizeSettings());
  if (k.error) {
    try {
      request.ApplyParams(k.params);
      // Reached only if ApplyParams did not throw for a value that should be refused.
      ADD_FAILURE() << "accepted";
    } catch (const EParamError& e) {
      // EParamError carries the message shown to the user. It must contain the expected part.
      EXPECT_NE(std::string(e.what()).find(k.error), std::string::npos) << e.what();
    }
  } else {
    request.ApplyParams(k.params);
  }
  // A refused set must leave every value at its default, including the valid ones given with it.
  // NormalizeZero passes dc=1 yet dc stays off, and NormalizeSwitch passes 70 yet the percent
  // stays 95.
  if (k.amplify) {
    EXPECT_EQ(AmplifySettings().percentBar, k.percent);
  } else {
    EXPECT_EQ(NormalizeSettings().percentBar, k.percent);
    EXPECT_EQ(NormalizeSettings().dcoffset, k.dc);
    EXPECT_EQ(NormalizeSettings().individual, k.independent);
  }
}

// Normalization accepts 1 to 100 and amplification 1 to 200. A switch accepts "1" or "true" but
// not "2". A fraction or an empty text is not a whole number, and an unknown key is named in the
// message.
INSTANTIATE_TEST_SUITE_P(
    Cases, Settings,
    ::testing::Values(
        SettingsCase{"NormalizeDefaults", false, {}, nullptr, 95, false, false},
        SettingsCase{"NormalizeAll",
                     false,
                     {{"percent", "80"}, {"dc", "1"}, {"independent", "true"}},
                     nullptr,
                     80,
                     true,
                     true},
        SettingsCase{"NormalizeBounds", false, {{"percent", "1"}}, nullptr, 1, false, false},
        SettingsCase{"NormalizeZero",
                     false,
                     {{"percent", "0"}, {"dc", "1"}},
                     "from 1 to 100",
                     95,
                     false,
                     false},
        SettingsCase{
            "NormalizeAbove", false, {{"percent", "101"}}, "from 1 to 100", 95, false, false},
        SettingsCase{
            "NormalizeFraction", false, {{"percent", "50.5"}}, "whole number", 95, false, false},
        SettingsCase{"NormalizeSwitch",
                     false,
                     {{"percent", "70"}, {"independent", "2"}},
                     "independent must be 0 or 1",
                     95,
                     false,
                     false},
        SettingsCase{
            "NormalizeUnknown", false, {{"db", "-1"}}, "unknown setting 'db'", 95, false, false},
        SettingsCase{"AmplifyDefault", true, {}, nullptr, 100, false, false},
        SettingsCase{"AmplifyTop", true, {{"percent", "200"}}, nullptr, 200, false, false},
        SettingsCase{
            "AmplifyAbove", true, {{"percent", "201"}}, "from 1 to 200", 100, false, false},
        SettingsCase{
            "AmplifyNegative", true, {{"percent", "-5"}}, "from 1 to 200", 100, false, false},
        SettingsCase{"AmplifyEmpty", true, {{"percent", ""}}, "whole number", 100, false, false},
        SettingsCase{
            "AmplifyUnknown", true, {{"gain", "2"}}, "unknown setting 'gain'", 100, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
