// The effect dialogs as a person meets them: their controls, start and reset values and enable
// rules; Apply giving exactly what corvalent-cli gives on the same file, Cancel changing nothing;
// and the plots, probed at the pixels that matter.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <memory>

#include "effects/compressorform.h"
#include "effects/declickerform.h"
#include "effects/effectcommands.h"
#include "effects/eqform.h"
#include "effects/fadeform.h"
#include "effects/filterform.h"
#include "effects/forms/eqdialog.h"
#include "effects/forms/fadedialog.h"
#include "effects/forms/filterdialog.h"
#include "effects/forms/sliderform.h"
#include "effects/limiterform.h"
#include "effects/loudnessform.h"
#include "effects/ngateform.h"
#include "effects/smoothform.h"
#include "engine/wavfile.h"
#include "support/effectsettings.h"
#include "support/testpaths.h"
#include "uitest.h"

namespace {


// Looks a slider up by object name anywhere below the form and gives nullptr when there is none.
// Callers either assert on that or, in SetControls, fall through to a failure.
QSlider* Bar(QWidget& form, const char* name) { return form.findChild<QSlider*>(name); }

// ---- Controls, start and reset values

struct TBarDesign {
  const char* name;
  // Positions are raw slider units. start is the position on first showing and reset the position
  // after Reset; only the compressor's b6Bar has them differ (0 against 200).
  int min, max, start, reset;
  const char* startText;  // the value edit beside the bar ("" when it has none)
};

// The expected look of one dialog, fetched from the dialog host by its registered name in dialog.
struct TDialogDesign {
  const char* dialog;  // the registered name
  const char* caption;
  // preview is checked against the Preview button's visibility, while bypass and reset are checked
  // against whether the form has those widgets at all.
  bool preview, bypass, reset;
  // May list only some of a dialog's sliders: the equalizer entry names three of its 31 bands.
  std::vector<TBarDesign> bars;
};

// Built once on the first call. A startText is the start position in the box's own units: the
// gate's b1Bar at 500 reads 50.0 and the filter's qBar at 7 reads 0.7, while fcBar shows 3000
// unchanged.
const std::vector<TDialogDesign>& DialogDesigns() {
  static const std::vector<TDialogDesign> designs = {
      {"ngsettings", "Noise Gate", true, true, true,
       {{"b1Bar", 1, 5000, 500, 500, "50.0"},
        {"b2Bar", 1, 5000, 1000, 1000, "100.0"},
        {"b3bar", -600, 0, -450, -450, "-45.0"},
        {"b4Bar", -300, 300, 0, 0, "0.0"}}},
      {"limitersettings", "Limiter", true, true, true,
       {{"b1Bar", 10, 1000, 250, 250, "25.0"},
        {"b2Bar", -300, 0, 0, 0, "0.0"},
        {"b3bar", -300, 0, 0, 0, "0.0"}}},
      {"compsettings", "Dynamic Compressor", true, true, true,
       {{"b1Bar", -500, 100, 0, 0, "0.0"},
        {"b2Bar", 0, 300, 0, 0, "0.0"},
        {"b3Bar", 1, 1000, 300, 300, "30.0"},
        {"b4Bar", 10, 8000, 1500, 1500, "150.0"},
        {"b5Bar", 10, 160, 30, 30, "3.0"},
        {"b6Bar", -100, 200, 0, 200, "0.0"}}},  // Reset raises the makeup to +20 dB
      {"dcsettings", "Declicker", true, true, true,
       {{"b1Bar", 10, 120, 30, 30, "3.0"},
        {"b2Bar", 10, 300, 200, 200, "20.0"},
        {"b3Bar", 100, 2000, 1000, 1000, "100.0"}}},
      {"eqsettings", "1/3 Octave Graphic Equalizer", true, true, true,
       {{"b1Bar", -120, 120, 0, 0, ""}, {"b16Bar", -120, 120, 0, 0, ""},
        {"b31Bar", -120, 120, 0, 0, ""}}},
      {"filtersettings", "Biquad Filter", true, false, false,
       {{"fcBar", 20, 48000, 3000, 3000, "3000"},
        {"qBar", 1, 100, 7, 7, "0.7"},
        {"gainBar", -30, 30, 3, 3, "3"}}},
      {"loudnesssettings", "Loudness", false, false, false,
       {{"PercentBar", -400, 0, -160, -160, "-16.0"}}},
      {"smoothsettings", "Smooth", false, false, false, {{"lengthBar", 2, 80, 4, 4, "4"}}},
      {"fadesettings", "Fade", false, false, false, {}},
  };
  return designs;
}

class EffectDialogs : public DialogHostTest {
 protected:
  void SetUp() override {
    DialogHostTest::SetUp();
    // Runs after the base SetUp so every test starts from the default positions that DialogDesigns
    // and RunCases assume.
    ResetEffectSettings();
  }
  void TearDown() override {
    doc_.reset();
    ResetEffectSettings();
    DialogHostTest::TearDown();
  }

  // Two seconds of stereo: a tone on the left, noise with clicks on the right.
  std::string Source() {
    const std::string path = Path("source.wav");
    // Float WAV, 44100 Hz, two channels, 88200 frames. The lambda gets the frame index and channel
    // and returns that sample.
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 88200, [](int64_t f, int c) {
      if (c == 0) return 0.6f * static_cast<float>(std::sin(2 * M_PI * 440 * f / 44100.0));
      // Multiplying the frame index by a fixed constant and keeping the top 24 bits gives a
      // repeatable value in [0, 1), which becomes noise in [-0.1, 0.1).
      const uint32_t h = static_cast<uint32_t>(f) * 2654435761u;
      const float noise = 0.2f * (static_cast<float>(h >> 8) / float(1 << 24) - 0.5f);
      // Each 7000th frame on the right channel is a 0.9 click: 13 in the file, and 7 (14000
      // through 56000) inside the selection the Apply test uses.
      return f % 7000 == 0 ? 0.9f : noise;
    });
    return path;
  }

  // Replaces any earlier document and wires view and document to each other before loading. EXPECT
  // rather than ASSERT is used because gtest's ASSERT needs a void function.
  Twavefile& Open(const std::string& path) {
    doc_ = std::make_unique<Twavefile>();
    view_.SetDocument(doc_.get());
    doc_->AttachView(&view_);
    doc_->LoadFile(path);
    EXPECT_TRUE(doc_->Ready());
    return *doc_;
  }

  // Interleaved samples of the whole document, Length frames times Channels values, read from
  // frame 0 to the end.
  std::vector<float> Samples() {
    std::vector<float> out(static_cast<size_t>(doc_->Length()) * doc_->Channels());
    doc_->Table()->ReadFrames(0xFFFF, out.data(), 0, doc_->Length());
    return out;
  }

  // Runs the command-line tool through the shell with TMPDIR set to the test folder and its output
  // discarded. Callers quote their own paths and compare the system() status with 0.
  int Cli(const std::string& args) {
    const std::string command =
        "TMPDIR='" + Path("") + "' '" + CliPath() + "' " + args + " >/dev/null 2>&1";
    return std::system(command.c_str());
  }

  std::unique_ptr<Twavefile> doc_;
  THeadlessView view_;
};

TEST_F(EffectDialogs, ControlsStartAndResetAsDesigned) {
  for (const TDialogDesign& design : DialogDesigns()) {
    SCOPED_TRACE(design.dialog);
    // Each dialog is built through the host by name, as the program would.
    TDialogForm* form = host_.Form(design.dialog);
    ASSERT_NE(form, nullptr);
    auto* effect = qobject_cast<TEffectForm*>(form);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(form->windowTitle(), design.caption);
    EXPECT_EQ(effect->OkButton->text(), "Apply");
    EXPECT_EQ(effect->CancelButton->text(), "Cancel");
    EXPECT_EQ(!effect->PreviewButton->isHidden(), design.preview);
    // A dialog without Bypass or Reset has a null pointer rather than a hidden widget.
    EXPECT_EQ(effect->bypassBox != nullptr, design.bypass);
    EXPECT_EQ(effect->resetButton != nullptr, design.reset);
    for (const TBarDesign& b : design.bars) {
      SCOPED_TRACE(b.name);
      QSlider* bar = Bar(*form, b.name);
      ASSERT_NE(bar, nullptr);
      EXPECT_EQ(bar->minimum(), b.min);
      EXPECT_EQ(bar->maximum(), b.max);
      EXPECT_EQ(bar->value(), b.start);
      // Only bars with a value box are checked here; the equalizer's bars have "" and skip this.
      if (*b.startText) {
        // Starts from the first row and switches to the row whose bar is this slider, so the box
        // beside the right bar is tested.
        auto* edit = qobject_cast<TSliderForm*>(form)->Rows()[0].edit;
        for (const auto& row : qobject_cast<TSliderForm*>(form)->Rows())
          if (row.bar == bar) edit = row.edit;
        EXPECT_EQ(edit->text(), b.startText);
        // The box takes a typed value, limited to the bar's range, in the box's own units.
        edit->setText("-1e9");
        emit edit->editingFinished();
        EXPECT_EQ(bar->value(), b.min);
        // Typing the start text back must restore the start position and read back the same text,
        // so the units round-trip exactly.
        edit->setText(b.startText);
        emit edit->editingFinished();
        EXPECT_EQ(bar->value(), b.start);
        EXPECT_EQ(edit->text(), b.startText);
      }
      // Moving each bar to its minimum gives Reset something to undo; with the bar left at start,
      // the reset check below would pass without Reset doing anything.
      bar->setValue(b.min);
    }
    // Only dialogs that have a Reset button are checked here; filter, loudness, smooth and fade
    // have none.
    if (effect->resetButton) {
      QTest::mouseClick(effect->resetButton, Qt::LeftButton);
      for (const TBarDesign& b : design.bars) EXPECT_EQ(Bar(*form, b.name)->value(), b.reset) << b.name;
    }
  }
  // The equalizer's 31 bands, +12 dB at the top of each bar, with the labels below.
  auto* eq = qobject_cast<TSliderForm*>(host_.Form("eqsettings"));
  // The design entry listed three bands, but the form has 31 rows.
  ASSERT_EQ(eq->Rows().size(), 31u);
  EXPECT_EQ(eq->Rows()[17].label->text(), "1.0K");
  // Inverted, so the top of the bar is its minimum. A position of -120 must therefore read as +12
  // dB in the settings: minus the position divided by 10.
  EXPECT_TRUE(eq->Rows()[0].bar->invertedAppearance());
  eq->Rows()[0].bar->setValue(-120);
  EXPECT_DOUBLE_EQ(EQSettings().Value(0), 12.0);
  // The fade curves, "Linear" first.
  auto* fade = qobject_cast<Tfadesettings*>(host_.Form("fadesettings"));
  ASSERT_EQ(fade->curveBox->count(), 16);
  EXPECT_EQ(fade->curveBox->itemText(0), "Linear");
  EXPECT_EQ(fade->curveBox->itemText(15), "Double-exponential sigmoid");
  // The compressor's look-ahead switch exists but is not shown.
  auto* comp = qobject_cast<Tcompsettings*>(host_.Form("compsettings"));
  EXPECT_TRUE(comp->LookAhead->isHidden());
  EXPECT_EQ(comp->LookAhead->text(), "Look-Ahead Processing");
}

TEST_F(EffectDialogs, FilterTypesEnableTheControlsTheyUse) {
  auto* form = qobject_cast<Tfiltersettings*>(host_.Form("filtersettings"));
  ASSERT_NE(form, nullptr);
  // Seven filter types, with Low Pass selected first.
  ASSERT_EQ(form->typeBox->count(), 7);
  EXPECT_EQ(form->typeBox->currentText(), "Low Pass");
  // Types 0 to 3 use Q only, type 4 uses both Q and gain, and types 5 and 6 use gain only.
  const struct {
    int type;
    bool q, gain;
  } cases[] = {{0, true, false}, {1, true, false}, {2, true, false}, {3, true, false},
               {4, true, true},  {5, false, true}, {6, false, true}};
  for (const auto& c : cases) {
    form->typeBox->setCurrentIndex(c.type);
    // Choosing a type writes the stored settings at once, before any Apply.
    EXPECT_EQ(FilterSettings().typeBox, c.type);
    // The bar, its label and its box are enabled together, so a half-enabled row fails.
    for (QWidget* w : {static_cast<QWidget*>(form->qBar), static_cast<QWidget*>(form->qLabel),
                       static_cast<QWidget*>(form->qEdit)})
      EXPECT_EQ(w->isEnabled(), c.q) << c.type;
    for (QWidget* w : {static_cast<QWidget*>(form->gainBar),
                       static_cast<QWidget*>(form->gainLabel),
                       static_cast<QWidget*>(form->gainEdit)})
      EXPECT_EQ(w->isEnabled(), c.gain) << c.type;
  }
}

// ---- Apply and Cancel

struct TRunCase {
  const char* name;
  // The command gets the document, a flag and the first and last selected frame, and returns
  // whether it changed the document; a cancelled dialog gives false. These tests always pass true.
  bool (*command)(Twavefile&, bool, int64_t, int64_t);
  const char* dialog;
  std::vector<std::pair<const char*, int>> bars;  // bar (or list) name and position
  // The same choice spelled as a command-line step: equalizer b18Bar at -60 is band18=6 (the bars
  // are inverted), the filter's qBar 20 is q=2, the limiter's b3bar -60 is threshold=-6, and the
  // smooth length 9 stays 9.
  const char* cliStep;
};

// Each case sets only the controls it names; every other setting stays at the default the
// command-line tool also starts from.
const std::vector<TRunCase>& RunCases() {
  static const std::vector<TRunCase> cases = {
      {"FadeIn", FadeInCommand, "fadesettings", {{"curveBox", 3}}, "fade-in curve=3"},
      {"FadeOut", FadeOutCommand, "fadesettings", {{"curveBox", 12}}, "fade-out curve=12"},
      {"Filter", FilterCommand, "filtersettings",
       {{"typeBox", 1}, {"fcBar", 1500}, {"qBar", 20}}, "filter type=1 frequency=1500 q=2"},
      {"Equalizer", EqualizerCommand, "eqsettings", {{"b18Bar", -60}, {"b5Bar", 30}},
       "equalizer band18=6 band5=-3"},
      {"Gate", NoiseGateCommand, "ngsettings", {{"b3bar", 0}}, "gate threshold=0"},
      {"Limiter", LimiterCommand, "limitersettings", {{"b3bar", -60}, {"b2Bar", -30}},
       "limiter threshold=-6 ceiling=-3"},
      {"Compressor", CompressorCommand, "compsettings", {{"b1Bar", -200}, {"b5Bar", 40}},
       "compressor threshold=-20 ratio=4"},
      {"Declicker", DeclickerCommand, "dcsettings", {{"b1Bar", 20}}, "declick threshold=2"},
      {"Loudness", LoudnessCommand, "loudnesssettings", {{"PercentBar", -200}},
       "loudness target=-20"},
      {"Smooth", SmoothCommand, "smoothsettings", {{"lengthBar", 9}}, "smooth length=9"},
  };
  return cases;
}

// Combo boxes are tried before sliders. An unknown name records a failure but lets the case go on,
// so one bad name does not hide the other results.
void SetControls(QWidget& form, const TRunCase& c) {
  for (const auto& [name, value] : c.bars) {
    if (auto* list = form.findChild<QComboBox*>(name))
      list->setCurrentIndex(value);
    else if (QSlider* bar = Bar(form, name))
      bar->setValue(value);
    else
      ADD_FAILURE() << "no control " << name;
  }
}

TEST_F(EffectDialogs, ApplyGivesWhatTheCommandLineGivesAndCancelNothing) {
  const std::string source = Source();
  // Inclusive frame bounds, 50000 frames in all, leaving unselected audio on both sides to check.
  constexpr int64_t kStart = 10000, kEnd = 59999;
  for (const TRunCase& c : RunCases()) {
    SCOPED_TRACE(c.name);
    // Each case starts from the defaults, so settings a previous case applied do not leak into
    // this one.
    ResetEffectSettings();
    // Reopened for each case, so every case starts from the unmodified source file.
    Twavefile& doc = Open(source);
    const std::vector<float> before = Samples();

    // Cancel: no change, nothing to undo.
    WhenShown<TEffectForm>([&](TEffectForm& form) {
      SetControls(form, c);
      QTest::mouseClick(form.CancelButton, Qt::LeftButton);
    });
    EXPECT_FALSE(c.command(doc, true, kStart, kEnd));
    EXPECT_FALSE(doc.CanUndo());
    EXPECT_EQ(Samples(), before);

    // Apply on the selection, and the same through corvalent-cli.
    ResetEffectSettings();
    WhenShown<TEffectForm>([&](TEffectForm& form) {
      SetControls(form, c);
      QTest::mouseClick(form.OkButton, Qt::LeftButton);
    });
    ASSERT_TRUE(c.command(doc, true, kStart, kEnd));
    const std::vector<float> gui = Samples();
    const std::string out = Path(std::string(c.name) + "-cli.wav");
    // Float output makes an exact, sample-by-sample comparison with the dialog's result possible.
    ASSERT_EQ(Cli("open '" + source + "' select " + std::to_string(kStart) + " " +
                  std::to_string(kEnd) + " " + c.cliStep + " save-as '" + out + "' codec=float"),
              0);
    const std::vector<float> cli = ReadSoundFile(out);
    ASSERT_EQ(gui.size(), cli.size());
    size_t differing = 0, outside = 0;
    // Counts exact mismatches. Sample i belongs to frame i/2 because the source is interleaved
    // stereo.
    for (size_t i = 0; i < gui.size(); ++i) {
      differing += gui[i] != cli[i];
      const int64_t frame = static_cast<int64_t>(i / 2);
      if (frame < kStart || frame > kEnd) outside += gui[i] != before[i];
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(outside, 0u);
    // The effect must change something; otherwise an effect that did nothing on both sides would
    // pass by matching.
    EXPECT_NE(gui, before);
  }
}

}  // namespace
