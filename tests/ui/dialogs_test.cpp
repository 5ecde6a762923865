// The settings dialogs on the Qt dialog host: what each shows, its validation messages, values
// that carry over from one use to the next, and the engine asking through them.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "effects/amplifyform.h"
#include "effects/effectcommands.h"
#include "effects/forms/amplifydialog.h"
#include "effects/forms/formatdialog.h"
#include "effects/forms/normalizedialog.h"
#include "effects/forms/silencedialog.h"
#include "effects/forms/trimsilencedialog.h"
#include "effects/normalizeform.h"
#include "engine/editdialogs.h"
#include "engine/wavfile.h"
#include "export/forms/wavsettings.h"
#include "export/pcmformat.h"
#include "support/testfiles.h"
#include "ui/progresswindow.h"
#include "ui/qtdialoghost.h"
#include "uitest.h"

namespace {

// Each test sets the handler for the next dialog with WhenShown, then calls host_.ShowDialog and
// checks its answer and messages_ afterwards.
class DialogTest : public DialogHostTest {
 protected:
  // Presses Apply on the form and reports whether it closed.
  template <class T>
  static bool Apply(T& form) {
    // The same OkButton is pressed whatever its label. A refused value keeps the form open, so the
    // result is judged by whether the form is still visible.
    QTest::mouseClick(form.OkButton, Qt::LeftButton);
    return !form.isVisible();
  }
};

TEST_F(DialogTest, InsertSilenceChecksTheLengthBeforeClosing) {
  TInsertSilenceRequest request;
  WhenShown<Tsilencesettings>([this](Tsilencesettings& form) {
    EXPECT_EQ(form.windowTitle(), "Insert Silence");
    EXPECT_TRUE(form.timeRadioButton->isChecked());
    // The defaults are time mode, one second, and 1000 in the samples box.
    EXPECT_EQ(form.timeEdit->Text(), "000:00:01.000");
    EXPECT_EQ(form.samplesEdit->Text(), "1000");
    EXPECT_TRUE(form.PreviewButton->isHidden());
    form.timeEdit->clear();  // every position blank: 0 ms
    // A zero duration is refused and the form stays open, which gives the first message below.
    EXPECT_FALSE(Apply(form));
    form.samplesRadioButton->setChecked(true);
    form.samplesEdit->setText("0");
    // Zero in samples mode gives the second message.
    EXPECT_FALSE(Apply(form));
    form.samplesEdit->clear();  // not a number: the conversion error
    EXPECT_FALSE(Apply(form));
    QTest::keyClicks(form.samplesEdit, "12x34");  // digits only
    // The box dropped the x, so 1234 is accepted.
    EXPECT_TRUE(Apply(form));
  });
  EXPECT_TRUE(host_.ShowDialog(request));
  // The third message has no caption prefix, unlike the two Information messages.
  EXPECT_EQ(messages_,
            (std::vector<std::string>{
                "Information: The duration of silence must be greater than 0 milliseconds.",
                "Information: The duration of silence must be greater than 0 samples.",
                "'' is not a valid integer value"}));
  EXPECT_FALSE(request.timeMode);
  EXPECT_EQ(request.samplesText, "1234");
  // In samples mode the rate plays no part, so the result is 1234 frames at 44100 Hz.
  EXPECT_EQ(request.Frames(44100), 1234);

  // The next use shows what was chosen; Cancel answers false.
  WhenShown<Tsilencesettings>([](Tsilencesettings& form) {
    EXPECT_TRUE(form.samplesRadioButton->isChecked());
    EXPECT_EQ(form.samplesEdit->Text(), "1234");
    // The time box is disabled while samples mode is chosen.
    EXPECT_FALSE(form.timeEdit->isEnabled());
    QTest::mouseClick(form.CancelButton, Qt::LeftButton);
  });
  EXPECT_FALSE(host_.ShowDialog(request));
}

TEST_F(DialogTest, SplitChecksTheSectionLengthAndTheParts) {
  TSplitRequest request;
  WhenShown<Tsplitsettings>([](Tsplitsettings& form) {
    EXPECT_EQ(form.windowTitle(), "Split file");
    // The defaults are one minute, 100000 samples and two parts.
    EXPECT_EQ(form.timeEdit->Text(), "000:01:00.000");
    EXPECT_EQ(form.samplesEdit->Text(), "100000");
    EXPECT_EQ(form.numparts->Text(), "2");
    form.timeEdit->setText("000:00:00.000");
    EXPECT_FALSE(Apply(form));
    form.samplesRadioButton->setChecked(true);
    // A value of all zeros still counts as zero.
    form.samplesEdit->setText("000");
    EXPECT_FALSE(Apply(form));
    form.partsRadioButton->setChecked(true);
    form.numparts->setText("0");
    EXPECT_FALSE(Apply(form));
    form.numparts->setText("3");
    // Three parts pass, and parts mode is the mode the request keeps.
    EXPECT_TRUE(Apply(form));
  });
  EXPECT_TRUE(host_.ShowDialog(request));
  EXPECT_EQ(messages_, (std::vector<std::string>{
                           "Information: The section length must be greater than 0 milliseconds.",
                           "Information: The section length must be greater than 0 samples.",
                           "Information: The number of parts must be greater than 0."}));
  EXPECT_EQ(request.mode, TSplitRequest::smParts);
  // With three parts, the request yields three pieces for the arguments 300 and 44100.
  EXPECT_EQ(request.Parts(300, 44100).size(), 3u);
}

TEST_F(DialogTest, TrimSilenceShowsTheThresholdAndNeedsAMode) {
  // Bar positions are hundredths of the shown threshold, printed without trailing zeros, so -4050
  // shows -40.5 and -1 shows -0.01.
  for (auto [position, text] : std::vector<std::pair<int, const char*>>{{-4000, "-40"},
                                                                        {-4050, "-40.5"},
                                                                        {-1234, "-12.34"},
                                                                        {-9000, "-90"},
                                                                        {-1, "-0.01"},
                                                                        {0, "0"}})
    EXPECT_EQ(Ttrimsilencesettings::ThresholdText(position), text);

  TTrimSilenceRequest request;
  request.modeIndex = -1;  // nothing chosen (only from outside the dialog)
  WhenShown<Ttrimsilencesettings>([](Ttrimsilencesettings& form) {
    EXPECT_EQ(form.windowTitle(), "Trim Silence");
    EXPECT_EQ(form.thresholdEdit->text(), "-40");
    EXPECT_EQ(form.keepEdit->Text(), "000:00:00.100");
    // With no button checked, checkedId is -1, so the first Apply fails with the mode message.
    EXPECT_EQ(form.trimButtons->checkedId(), -1);
    EXPECT_FALSE(Apply(form));
    form.PercentBar->setValue(-6025);
    // The bar drives the threshold box, so -6025 shows -60.25.
    EXPECT_EQ(form.thresholdEdit->text(), "-60.25");
    form.trimButtons->button(1)->click();
    form.keepEdit->setText("000:00:02.500");
    EXPECT_TRUE(Apply(form));
  });
  EXPECT_TRUE(host_.ShowDialog(request));
  EXPECT_EQ(messages_, std::vector<std::string>{
                           "Information: Please select Trim mode: Leading, Trailing or Both."});
  EXPECT_EQ(request.percentBar, -6025);
  // Button id 1 is expected to come back as mode 2.
  EXPECT_EQ(request.Mode(), 2);
  // Keep is 2.5 seconds at 48000 Hz, and 2.5 × 48000 = 120000 frames.
  EXPECT_EQ(request.Keep(48000), 120000);
}

TEST_F(DialogTest, LevelDialogsKeepTheirValuesBetweenUses) {
  TNormalizeRequest normalize;
  WhenShown<Tnormalizesettings>([](Tnormalizesettings& form) {
    EXPECT_EQ(form.windowTitle(), "Normalization");
    EXPECT_EQ(form.OkButton->text(), "Apply");
    // The start value is 95, and the preview button is hidden.
    EXPECT_EQ(form.percentEdit->text(), "95");
    EXPECT_TRUE(form.PreviewButton->isHidden());
    form.PercentBar->setValue(50);
    EXPECT_EQ(form.percentEdit->text(), "50");
    form.individual->setChecked(true);
    // Cancel is pressed after the bar and the check box were changed.
    QTest::mouseClick(form.CancelButton, Qt::LeftButton);
  });
  EXPECT_FALSE(host_.ShowDialog(normalize));
  // What was set before Cancel is still there next time, as the controls keep it.
  WhenShown<Tnormalizesettings>([](Tnormalizesettings& form) {
    EXPECT_EQ(form.PercentBar->value(), 50);
    EXPECT_TRUE(form.individual->isChecked());
    form.dcoffset->setChecked(true);
    EXPECT_TRUE(Apply(form));
  });
  EXPECT_TRUE(host_.ShowDialog(normalize));
  // Apply hands all three settings to the request: the kept bar and check box, and the new DC
  // offset check.
  EXPECT_EQ(normalize.percentBar, 50);
  EXPECT_TRUE(normalize.dcoffset);
  EXPECT_TRUE(normalize.individual);

  TAmplifyRequest amplify;
  std::vector<int> live;
  // onChange records every bar position as it moves, before Apply is pressed.
  amplify.onChange = [&](int position) { live.push_back(position); };
  WhenShown<Tamplifysettings>([](Tamplifysettings& form) {
    EXPECT_EQ(form.windowTitle(), "Change Volume");
    // The bar goes up to 200, twice the start value of 100.
    EXPECT_EQ(form.PercentBar->maximum(), 200);
    EXPECT_EQ(form.percentEdit->text(), "100");
    form.PercentBar->setValue(150);
    form.PercentBar->setValue(180);
    EXPECT_EQ(form.percentEdit->text(), "180");
    EXPECT_TRUE(Apply(form));
  });
  EXPECT_TRUE(host_.ShowDialog(amplify));
  EXPECT_EQ(live, (std::vector<int>{150, 180}));  // each movement reaches the effect at once
  EXPECT_EQ(amplify.percentBar, 180);
}

TEST_F(DialogTest, TypedValueAndReturnApplyIt) {
  // The keyboard alone: into the box, a value, Return. The box gives the bar its value before
  // Return reaches the dialog's Apply.
  TNormalizeRequest normalize;
  WhenShown<Tnormalizesettings>([](Tnormalizesettings& form) {
    // Focus moves only inside the active window; a loaded machine may not have activated the
    // dialog yet when it first shows.
    form.activateWindow();
    // Waits for the dialog to become active. On timeout the check fails, but the keys are still
    // sent.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    form.percentEdit->setFocus();
    // Selecting all makes the typed digits replace what the box shows instead of adding to it.
    form.percentEdit->selectAll();
    QTest::keyClicks(form.percentEdit, "80");
    // Return commits the box to the bar and also presses Apply, so 80 reaches the request.
    QTest::keyClick(form.percentEdit, Qt::Key_Return);
  });
  EXPECT_TRUE(host_.ShowDialog(normalize));
  EXPECT_EQ(normalize.percentBar, 80);

  TAmplifyRequest amplify;
  std::vector<int> live;
  amplify.onChange = [&](int position) { live.push_back(position); };
  WhenShown<Tamplifysettings>([](Tamplifysettings& form) {
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    form.percentEdit->setFocus();
    form.percentEdit->selectAll();
    QTest::keyClicks(form.percentEdit, "250");  // beyond the bar: its top
    // Tab moves the focus away, which commits the box: the bar clamps 250 to 200, and the box then
    // shows 200.
    QTest::keyClick(form.percentEdit, Qt::Key_Tab);
    EXPECT_EQ(form.PercentBar->value(), 200);
    EXPECT_EQ(form.percentEdit->text(), "200");
    QTest::mouseClick(form.CancelButton, Qt::LeftButton);
  });
  EXPECT_FALSE(host_.ShowDialog(amplify));
  // The clamped 200 reached onChange once, even though the dialog was then cancelled.
  EXPECT_EQ(live, std::vector<int>{200});  // the effect heard the typed value at once
}

TEST_F(DialogTest, FormatAndCodecChoices) {
  TFormatRequest format;
  WhenShown<Tformatsettings>([](Tformatsettings& form) {
    EXPECT_EQ(form.windowTitle(), "Choose audio format");
    EXPECT_EQ(form.OkButton->text(), "Ok");
    // The rate list has 12 entries, and 44100 and mono are shown at first.
    EXPECT_EQ(form.SamplerateBox->count(), 12);
    EXPECT_EQ(form.SamplerateBox->currentText(), "44100");
    EXPECT_EQ(form.ChannelsBox->currentText(), "Mono");
    form.SamplerateBox->setCurrentText("8000");
    // Channel index 1 is expected to mean two channels.
    form.ChannelsBox->setCurrentIndex(1);
    EXPECT_TRUE(Apply(form));
  });
  EXPECT_TRUE(host_.ShowDialog(format));
  EXPECT_EQ(format.Rate(), 8000u);
  EXPECT_EQ(format.Channels(), 2);

  TWAVWriter wav(Path("x.wav"));
  // The codec rows depend on the writer: there are 8 for WAV here and 7 for AIFF below.
  TWavSettingsRequest rows = wav.SettingsRequest(MakeFloatFormat(2, 44100));
  WhenShown<Twavsettings>([](Twavsettings& form) {
    EXPECT_EQ(form.windowTitle(), "WAV Settings");
    // The count is asserted first because the checks after it read row 7.
    ASSERT_EQ(form.codecBox->count(), 8);
    EXPECT_EQ(form.codecBox->currentItem()->text(), "PCM signed 16 bit");
    EXPECT_EQ(form.codecBox->item(7)->text(), "Microsoft ADPCM, 355kbps");
    QTest::keyClick(form.codecBox, Qt::Key_Down);  // to "PCM signed 24 bit"
    QTest::mouseClick(form.OkButton, Qt::LeftButton);
  });
  EXPECT_TRUE(host_.ShowDialog(rows));
  // selected is the index into rows of the chosen codec.
  EXPECT_EQ(rows.rows[rows.selected].name, "PCM signed 24 bit");

  TAIFFWriter aiff(Path("x.aiff"));
  TWavSettingsRequest aiffRows = aiff.SettingsRequest(MakeFloatFormat(1, 48000));
  WhenShown<Twavsettings>([](Twavsettings& form) {
    EXPECT_EQ(form.windowTitle(), "AIFF Settings");
    EXPECT_EQ(form.codecBox->count(), 7);
    QTest::mouseClick(form.CancelButton, Qt::LeftButton);
  });
  EXPECT_FALSE(host_.ShowDialog(aiffRows));
}

TEST_F(DialogTest, UnknownDialogIsReportedNotShown) {
  // This request has a name that no dialog is known by.
  struct TStrange : TDialogRequest {
    std::string DialogName() const override { return "nosuchsettings"; }
    void ApplyParams(const TParams&) override {}
  } strange;
  // The host answers false without showing anything.
  EXPECT_FALSE(host_.ShowDialog(strange));
  // The message has no caption prefix.
  EXPECT_EQ(messages_,
            std::vector<std::string>{"There is no dialog for the settings 'nosuchsettings'"});
}

TEST_F(DialogTest, TheEngineAsksThroughTheDialogs) {
  const std::string path = Path("tone.wav");
  // One second of a 100 Hz tone: 8000 mono 16-bit frames at 8000 Hz, with a peak of 0.25.
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 8000, Sine(100, 8000, 0.25f));
  Twavefile doc;
  THeadlessView view(&doc);
  // The document is given a view without a window before it is loaded.
  doc.AttachView(&view);
  doc.LoadFile(path);
  ASSERT_TRUE(doc.Ready());

  // Insert silence at the cursor: half a second at 8000 Hz.
  WhenShown<Tsilencesettings>([](Tsilencesettings& form) {
    form.timeRadioButton->setChecked(true);
    form.timeEdit->setText("000:00:00.500");
    EXPECT_TRUE(Apply(form));
  });
  // Half a second at 8000 Hz is 4000 frames, so the length grows from 8000 to 12000.
  doc.InsertSilence(100);
  EXPECT_EQ(doc.Length(), 12000);

  // Normalization at 80 %.
  WhenShown<Tnormalizesettings>([](Tnormalizesettings& form) {
    form.PercentBar->setValue(80);
    EXPECT_TRUE(Apply(form));
  });
  ASSERT_TRUE(NormalizeCommand(doc, false, 0, 0));
  // The 80 % chosen in the dialog becomes a peak of 0.8, within 1e-4.
  EXPECT_NEAR(doc.OverallPeak(), 0.8f, 1e-4);

  // Save as 24-bit WAV through the codec list.
  WhenShown<Twavsettings>([](Twavsettings& form) {
    // Row 2 must be the 24-bit PCM entry, as the subtype check below expects.
    form.codecBox->setCurrentRow(2);
    QTest::mouseClick(form.OkButton, Qt::LeftButton);
  });
  doc.SaveAs(Path("out.wav"));
  int format = 0;
  const auto samples = ReadSoundFile(Path("out.wav"), nullptr, nullptr, &format);
  EXPECT_EQ(format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
  // The file is mono, so its 12000 samples are the 12000 frames.
  EXPECT_EQ(samples.size(), 12000u);
  // Inserting, normalizing and saving raised no message.
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
