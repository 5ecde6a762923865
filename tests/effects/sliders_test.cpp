// The key=value form of the slider dialogs: values land on the bars in the dialog's steps, out
// of range or unknown keys are refused and change nothing, Reset goes to each dialog's table.
#include "effects/effectcommands.h"
#include "fixture.h"

namespace {

// One row of the table. The dialog's request is fetched by calling request, and params go to it in
// a single ApplyParams call. error is a fragment that the refusal's message must contain. values
// lists every bar in the dialog's order as it must read afterwards, whether the call was accepted
// or refused.
struct SliderCase {
  const char* name;
  // This is a function rather than a stored reference, so the request is looked up only when the
  // test body runs. The wrappers below give each settings accessor this exact signature.
  TSliderRequest& (*request)();
  TParams params;
  const char* error;  // part of the message, or nullptr when accepted
  std::vector<double> values;  // every bar's value afterwards
};
// Lets GoogleTest print just the case name for a failing parameter instead of the struct's raw
// bytes.
void PrintTo(const SliderCase& k, std::ostream* os) { *os << k.name; }

TSliderRequest& Gate() { return NGSettings(); }
TSliderRequest& Limiter() { return LimiterSettings(); }
TSliderRequest& Compressor() { return CompSettings(); }
TSliderRequest& Declicker() { return DCSettings(); }
TSliderRequest& Loudness() { return LoudnessSettings(); }
TSliderRequest& Smooth() { return SmoothSettings(); }
TSliderRequest& Filter() { return FilterSettings(); }

class Sliders : public EffectTest, public ::testing::WithParamInterface<SliderCase> {};

// The expected values are checked on both paths, so a refused case proves that even its valid
// pairs were not applied. In GateBadValueKeepsTheGoodOnesOut, attack 10 is in range, yet the
// attack bar still reads its start value of 50 because threshold 3 failed.
TEST_P(Sliders, ApplyOrRefuseAsAWhole) {
  const SliderCase& k = GetParam();
  TSliderRequest& request = k.request();
  if (k.error) {
    try {
      request.ApplyParams(k.params);
      ADD_FAILURE() << "accepted";
    } catch (const EParamError& e) {
      // The check is a substring match, so a row can give only the range part of the message, such
      // as "from 1.0 to 100.0".
      EXPECT_NE(std::string(e.what()).find(k.error), std::string::npos) << e.what();
    }
  } else {
    request.ApplyParams(k.params);
  }
  // ASSERT rather than EXPECT, so a count mismatch stops the test before the loop indexes values
  // past its end.
  ASSERT_EQ(request.Count(), static_cast<int>(k.values.size()));
  for (int i = 0; i < request.Count(); ++i)
    EXPECT_NEAR(request.Value(i), k.values[i], 1e-9) << request.Sliders()[i].key;
}

// Test names come from each case's name, so the names must be unique identifiers.
// GateRoundsToTheStep shows the threshold's 0.1 step: -12.34 lands as -12.3. SmoothTooShort keeps
// the bar at 4 instead of clamping the refused 1 up to 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sliders,
    ::testing::Values(
        SliderCase{"GateStart", Gate, {}, nullptr, {50, 100, -45, 0}},
        SliderCase{"GateAll",
                   Gate,
                   {{"attack", "0.1"}, {"release", "500"}, {"threshold", "-60"}, {"makeup", "+30"}},
                   nullptr,
                   {0.1, 500, -60, 30}},
        SliderCase{"GateRoundsToTheStep", Gate, {{"threshold", "-12.34"}}, nullptr,
                   {50, 100, -12.3, 0}},
        SliderCase{"GateBadValueKeepsTheGoodOnesOut",
                   Gate,
                   {{"attack", "10"}, {"threshold", "3"}},
                   "threshold must be from -60.0 to 0.0",
                   {50, 100, -45, 0}},
        SliderCase{"GateNotANumber", Gate, {{"makeup", "loud"}}, "makeup must be a number",
                   {50, 100, -45, 0}},
        SliderCase{"LimiterStart", Limiter, {}, nullptr, {25, 0, 0}},
        SliderCase{"LimiterBelowItsRange", Limiter, {{"release", "0.5"}}, "from 1.0 to 100.0",
                   {25, 0, 0}},
        SliderCase{"CompressorStart", Compressor, {}, nullptr, {0, 0, 30, 150, 3, 0}},
        SliderCase{"CompressorUnknown", Compressor, {{"gain", "1"}}, "unknown setting 'gain'",
                   {0, 0, 30, 150, 3, 0}},
        SliderCase{"DeclickerBurst", Declicker, {{"burst-samples", "50"}}, nullptr, {3, 20, 50}},
        SliderCase{"LoudnessStart", Loudness, {}, nullptr, {-16}},
        SliderCase{"LoudnessTarget", Loudness, {{"target", "-23"}}, nullptr, {-23}},
        SliderCase{"LoudnessAboveZero", Loudness, {{"target", "1"}}, "from -40.0 to 0.0", {-16}},
        SliderCase{"SmoothWhole", Smooth, {{"length", "80"}}, nullptr, {80}},
        SliderCase{"SmoothTooShort", Smooth, {{"length", "1"}}, "from 2 to 80", {4}},
        SliderCase{"FilterStart", Filter, {}, nullptr, {3000, 0.7, 3}},
        SliderCase{"FilterTypeByNameKeepsBarsWhenOneIsBad",
                   Filter,
                   {{"type", "band-stop"}, {"q", "20"}},
                   "q must be from 0.1 to 10.0",
                   {3000, 0.7, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// A choice can be given by its listed name: "High Shelf" lands as item 6 and
// "double-exponential-sigmoid" as 15. Each refused call also carries a pair that would be valid on
// its own (gain 6 or lookahead 1). The checks after each refusal show that neither that pair nor
// the choice took effect.
TEST_F(EffectTest, ChoicesTakeNumbersOrNamesAndABadOneChangesNothing) {
  TFilterRequest& filter = FilterSettings();
  filter.ApplyParams({{"type", "High Shelf"}, {"gain", "-6"}});
  EXPECT_EQ(filter.typeBox, 6);
  EXPECT_THROW(filter.ApplyParams({{"type", "7"}, {"gain", "6"}}), EParamError);
  EXPECT_EQ(filter.typeBox, 6);
  EXPECT_EQ(filter.Position(TFilterRequest::kGain), -6);
  TFadeRequest& fade = FadeSettings();
  fade.ApplyParams({{"curve", "double-exponential-sigmoid"}});
  EXPECT_EQ(fade.curveBox, 15);
  EXPECT_THROW(fade.ApplyParams({{"curve", "steep"}}), EParamError);
  EXPECT_EQ(fade.curveBox, 15);
  TCompRequest& comp = CompSettings();
  EXPECT_THROW(comp.ApplyParams({{"lookahead", "1"}, {"ratio", "20"}}), EParamError);
  EXPECT_FALSE(comp.LookAhead);
}

// Reset fires onChange once for every bar, in index order 0 to 5, so the preview hears each bar.
// It loads the reset table, which gives makeup 20 where the start table in CompressorStart gives
// 0.
TEST_F(EffectTest, ResetGoesToEachDialogsTableAndTellsThePreview) {
  TCompRequest& comp = CompSettings();
  comp.ApplyParams({{"threshold", "-30"}, {"makeup", "-5"}});
  std::vector<int> changed;
  comp.onChange = [&](int index) { changed.push_back(index); };
  comp.Reset();
  // Cleared before the test returns, so the request keeps no callback into the local vector.
  comp.onChange = nullptr;
  EXPECT_EQ(changed, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_DOUBLE_EQ(comp.Value(0), 0);
  EXPECT_DOUBLE_EQ(comp.Value(5), 20);  // Reset brings makeup to +20 dB, unlike the start
  EXPECT_EQ(comp.ValueText(5), "20.0");
  EXPECT_EQ(comp.ValueText(2), "30.0");
}

// While the dialog is up, every bar change reaches the processor at once: the preview hears it.
TEST_F(EffectTest, GatePreviewFollowsTheBarsAndBypass) {
  TestDocument t;
  Load(t, 1, 5000, Saw(0.5f));
  t.host.onDialog = [&](TDialogRequest& request) {
    auto& gate = dynamic_cast<TNGRequest&>(request);
    float src[256], dst[256];
    // Each run refills the input with 0.5, calls PreviewStarting before the hook, and returns the
    // hook's frame count.
    auto run = [&] {
      gate.PreviewStarting();
      for (int i = 0; i < 256; ++i) src[i] = 0.5f;
      return t.doc.PreviewHook(src, dst, 256);
    };
    gate.SetPosition(3, 60);  // makeup +6 dB
    EXPECT_EQ(run(), 256);
    // Bar position 60 is read as +6.0 dB, so the last output sample is 0.5 × 10^(6/20) ≈ 0.998.
    EXPECT_NEAR(dst[255], 0.5 * std::pow(10.0, 6 / 20.0), 1e-3);
    gate.BypassClick(true);
    run();
    // Bypass hands the input through unchanged, so exactly 0.5 is expected.
    EXPECT_EQ(dst[255], 0.5f);
    gate.BypassClick(false);
    return false;
  };
  EXPECT_FALSE(NoiseGateCommand(t.doc, false, 0, 0));
  // After the dialog answers false, the command reports false. Both the gate's onChange and the
  // document's PreviewHook have been emptied by then.
  EXPECT_FALSE(NGSettings().onChange);
  EXPECT_FALSE(t.doc.PreviewHook);
}

}  // namespace
