// The six encoder settings dialogs on the Qt dialog host: what each offers, the rules between
// their controls, and a save through each one that shows the choice in the written file.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "engine/wavfile.h"
#include "export/aacformat.h"
#include "export/flacformat.h"
#include "export/forms/aacencoderform.h"
#include "export/forms/flacsettings.h"
#include "export/forms/mpegsettings.h"
#include "export/forms/oggsettings.h"
#include "export/forms/opussettings.h"
#include "export/forms/wmaencoderform.h"
#include "export/mp3format.h"
#include "export/oggformat.h"
#include "export/opusformat.h"
#include "export/wmaformat.h"
#include "uitest.h"

namespace {

// All item texts in list order, for comparing a list's contents with one QStringList.
QStringList Items(const QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

// What ffprobe reports for the first audio stream: "codec_name,sample_rate,channels,bit_rate".
std::string StreamOf(const std::string& path) {
  // Asks ffprobe for the first audio stream's codec, rate and channel count as one CSV line.
  // Trailing line ends are then cut so the result compares with literals such as "mp3,22050,2".
  std::string text = CommandOutput(
      "ffprobe -v error -select_streams a:0 -show_entries "
      "stream=codec_name,sample_rate,channels -of csv=p=0 '" + path + "'");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Bits per second of the audio packets alone, over the file's duration.
double PacketKbps(const std::string& path) {
  // One packet size per line, which are summed in bytes. Container overhead is left out, so the
  // figure tracks the encoder's bit rate.
  const std::string sizes = CommandOutput(
      "ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 '" + path + "'");
  double bytes = 0;
  std::istringstream lines(sizes);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) bytes += std::stod(line);
  const double seconds = std::stod(CommandOutput(
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'"));
  // For example, 4000 bytes over 0.5 seconds gives 4000 * 8 / 0.5 / 1000 = 64 kbps.
  return bytes * 8 / seconds / 1000;
}

class EncoderForms : public DialogHostTest {
 protected:
  // Every encoder's stored settings go back to a fresh request, because a save reuses stored
  // settings and one test's choices would otherwise reach the next.
  void SetUp() override {
    DialogHostTest::SetUp();
    MpegSettings() = TMpegSettingsRequest();
    OggSettings() = TOggSettingsRequest();
    OpusSettings() = TOpusSettingsRequest();
    FlacSettings() = TFlacSettingsRequest();
    AacSettings() = TAacSettingsRequest();
    WmaSettings() = TWmaSettingsRequest();
  }
  void TearDown() override {
    // The timer stops first so it cannot fire at a form while the view and document go. The view
    // goes before the document it was built with.
    watcher_.reset();
    view_.reset();
    doc_.reset();
    DialogHostTest::TearDown();
  }

  // Opens a float WAV of a half-second tone at `rate` with `channels`.
  void Open(int rate, int channels) {
    // The rate and channel count are part of the name, so tones of different shapes do not
    // overwrite each other.
    const std::string path = Path("tone" + std::to_string(rate) + "-" + std::to_string(channels) +
                                  ".wav");
    // rate / 2 frames, half a second at any rate.
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, channels, rate / 2,
                   Sine(440, rate, 0.5f));
    view_ = std::make_unique<THeadlessView>(doc_.get());
    doc_->AttachView(view_.get());
    doc_->LoadFile(path);
    ASSERT_TRUE(doc_->Ready());
  }

  // Answers every dialog of type T that shows with `act` and counts them.
  template <class T>
  void Answer(std::function<void(T&)> act) {
    shown_ = 0;
    watcher_ = std::make_unique<QTimer>();
    watcher_->setInterval(5);
    QObject::connect(watcher_.get(), &QTimer::timeout, [this, act] {
      auto* form = qobject_cast<T*>(QApplication::activeModalWidget());
      // answered_ keeps the act from being run a second time on the same form if the timer fires
      // again while the act is still running.
      if (!form || form == answered_) return;
      answered_ = form;
      ++shown_;
      act(*form);
      if (form->isVisible()) form->reject();  // the act left it open: do not hang the test
      answered_ = nullptr;
    });
    watcher_->start();
  }

  std::unique_ptr<QTimer> watcher_;
  QWidget* answered_ = nullptr;
  int shown_ = 0;
  std::unique_ptr<Twavefile> doc_ = std::make_unique<Twavefile>();
  std::unique_ptr<THeadlessView> view_;
};

TEST_F(EncoderForms, Mp3ModeRateAndReuse) {
  Open(22050, 2);
  Answer<Tmpegsettings>([](Tmpegsettings& form) {
    EXPECT_EQ(form.windowTitle(), "MPEG Layer3 Settings");
    EXPECT_EQ(form.Group->title(), "  MP3 Settings  ");
    EXPECT_EQ(Items(form.vbrmode), (QStringList{"Constant Bitrate (CBR)", "Variable Bitrate (VBR)",
                                                "Average Bitrate (ABR)"}));
    // 22050 Hz takes the low table, first entry selected in every list.
    EXPECT_EQ(form.bitrate->count(), 14);
    EXPECT_EQ(form.bitrate->currentText(), "160 kbps");
    EXPECT_EQ(form.avgbitrate->itemText(13), "8 kbps");
    // The maximum list and the notebook page follow the mode: hidden and page 0 for CBR, shown and
    // page 1 for VBR.
    EXPECT_FALSE(form.maxbitrate->isVisible());  // CBR
    EXPECT_EQ(form.Notebook3->currentIndex(), 0);
    form.vbrmode->setCurrentIndex(1);
    EXPECT_TRUE(form.maxbitrate->isVisible());
    EXPECT_EQ(form.Notebook3->currentIndex(), 1);
    EXPECT_TRUE(form.vbrquality->isVisible());
    // LAME's own default, shown by its name beside the slider.
    EXPECT_EQ(form.vbrquality->value(), 4);
    EXPECT_EQ(form.vbrqualityValue->text(), "V4");
    form.vbrquality->setValue(8);
    // A higher slider value shows a lower V number: 4 reads V4 and 8 reads V0.
    EXPECT_EQ(form.vbrqualityValue->text(), "V0");
    form.vbrquality->setValue(4);
    // ABR shows the average list and hides the quality slider.
    form.vbrmode->setCurrentIndex(2);
    EXPECT_TRUE(form.avgbitrate->isVisible());
    EXPECT_FALSE(form.vbrquality->isVisible());
    // Back to CBR at 64 kbps, which the packet rate below must match within 3 kbps.
    form.vbrmode->setCurrentIndex(0);
    form.bitrate->setCurrentText("64 kbps");
    QTest::mouseClick(form.OkButton, Qt::LeftButton);
  });
  // The .mp3 extension picks the MP3 encoder, whose settings dialog the watcher answers.
  doc_->SaveAs(Path("a.mp3"));
  EXPECT_EQ(shown_, 1);
  ASSERT_TRUE(doc_->Saved());
  EXPECT_EQ(StreamOf(Path("a.mp3")), "mp3,22050,2");
  EXPECT_NEAR(PacketKbps(Path("a.mp3")), 64, 3);

  // Saving again under the same name: the stored settings are used without asking.
  std::filesystem::remove(Path("a.mp3"));
  // The file was removed, so it must be written again, with the dialog count still at one and no
  // message shown.
  doc_->Save();
  EXPECT_EQ(shown_, 1);
  EXPECT_TRUE(std::filesystem::exists(Path("a.mp3")));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(EncoderForms, Mp3CancelWritesNothing) {
  Open(44100, 1);
  Answer<Tmpegsettings>([](Tmpegsettings& form) {
    // A 44.1 kHz document gets the other table, whose first entry is 320 kbps in both lists.
    EXPECT_EQ(form.bitrate->currentText(), "320 kbps");
    EXPECT_EQ(form.maxbitrate->currentText(), "320 kbps");
    form.CancelButton->click();
  });
  doc_->SaveAs(Path("none.mp3"));
  EXPECT_EQ(shown_, 1);
  EXPECT_FALSE(std::filesystem::exists(Path("none.mp3")));
}

// VBR at the quality it starts with keeps a 44.1 kHz document at 44.1 kHz (the slider's left
// end, V8, would have LAME resample it to 24 kHz).
TEST_F(EncoderForms, Mp3VbrByDefaultKeepsTheRate) {
  Open(44100, 2);
  // Only the mode changes, so the quality stays at its starting V4.
  Answer<Tmpegsettings>([](Tmpegsettings& form) {
    form.vbrmode->setCurrentIndex(1);
    form.OkButton->click();
  });
  doc_->SaveAs(Path("vbr.mp3"));
  ASSERT_TRUE(doc_->Saved());
  EXPECT_EQ(StreamOf(Path("vbr.mp3")), "mp3,44100,2");
}

TEST_F(EncoderForms, OggQualityAndOpusBitrate) {
  Open(48000, 2);
  Answer<Toggsettings>([](Toggsettings& form) {
    EXPECT_EQ(form.windowTitle(), "OGG Settings");
    EXPECT_EQ(form.Group->title(), "  OGG Vorbis Settings  ");
    EXPECT_EQ(form.qualityBar->minimum(), 0);
    EXPECT_EQ(form.qualityBar->maximum(), 10);
    EXPECT_EQ(form.qualityBar->value(), 5);
    EXPECT_EQ(form.qualityEdit->text(), "5");  // the value shows beside the bar
    form.qualityBar->setValue(3);
    EXPECT_EQ(form.qualityEdit->text(), "3");
    form.qualityEdit->setText("0");  // and a typed one moves it
    emit form.qualityEdit->editingFinished();
    EXPECT_EQ(form.qualityBar->value(), 0);
    form.OkButton->click();
  });
  doc_->SaveAs(Path("q0.ogg"));
  EXPECT_EQ(StreamOf(Path("q0.ogg")), "vorbis,48000,2");
  // Apply leaves the chosen quality in the stored settings.
  EXPECT_EQ(OggSettings().qualityBar, 0);

  // A new Answer sets the count back to zero, so the check after the save counts only the Opus
  // dialog.
  Answer<Topussettings>([](Topussettings& form) {
    EXPECT_EQ(form.windowTitle(), "OPUS Settings");
    // 18 bit rates from 510 down, with 128 selected and the first mode chosen.
    EXPECT_EQ(form.bitrate->count(), 18);
    EXPECT_EQ(form.bitrate->itemText(0), "510");
    EXPECT_EQ(form.bitrate->currentText(), "128");
    EXPECT_EQ(form.vbrmode->currentIndex(), 0);
    form.bitrate->setCurrentText("64");
    form.OkButton->click();
  });
  doc_->SaveAs(Path("cbr.opus"));
  EXPECT_EQ(shown_, 1);
  EXPECT_EQ(StreamOf(Path("cbr.opus")), "opus,48000,2");
  EXPECT_NEAR(PacketKbps(Path("cbr.opus")), 64, 5);
}

TEST_F(EncoderForms, FlacDepthAndLevel) {
  Open(44100, 2);
  Answer<Tflacsettings>([](Tflacsettings& form) {
    EXPECT_EQ(form.windowTitle(), "FLAC Settings");
    // Depth is listed deepest first, so index 0 is 24 bit although 16 bit is the default.
    EXPECT_EQ(Items(form.bpsmode), (QStringList{"24 bit", "16 bit", "8 bit"}));
    EXPECT_EQ(form.bpsmode->currentText(), "16 bit");
    EXPECT_EQ(form.levelBar->value(), 0);
    EXPECT_EQ(form.levelBar->maximum(), 8);
    EXPECT_FALSE(form.subsetBox->isChecked());
    form.bpsmode->setCurrentIndex(0);
    EXPECT_EQ(form.levelEdit->text(), "0");
    // 12 is past the bar's maximum of 8, so both the bar and the box settle on 8.
    form.levelEdit->setText("12");  // beyond the strongest level: the strongest
    emit form.levelEdit->editingFinished();
    EXPECT_EQ(form.levelBar->value(), 8);
    EXPECT_EQ(form.levelEdit->text(), "8");
    form.OkButton->click();
  });
  doc_->SaveAs(Path("deep.flac"));
  int format = 0;
  // Only the format is read back; its subtype must show the 24-bit depth chosen above.
  ReadSoundFile(Path("deep.flac"), nullptr, nullptr, &format);
  EXPECT_EQ(format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
  EXPECT_EQ(FlacSettings().levelBar, 8);
}

TEST_F(EncoderForms, AacBitrate) {
  Open(44100, 2);
  Answer<TAACEncoderForm>([](TAACEncoderForm& form) {
    EXPECT_EQ(form.windowTitle(), "AAC Encoder Settings");
    // 15 bit rates with 128 selected; index 11 is 44.
    EXPECT_EQ(form.bitrate->count(), 15);
    EXPECT_EQ(form.bitrate->currentText(), "128");
    EXPECT_EQ(form.bitrate->itemText(11), "44");
    // Cancel stands left of Ok in this dialog.
    EXPECT_LT(form.CancelButton->x(), form.OkButton->x());
    form.bitrate->setCurrentText("96");
    form.OkButton->click();
  });
  doc_->SaveAs(Path("x.m4a"));
  EXPECT_EQ(StreamOf(Path("x.m4a")), "aac,44100,2");
  // Packets must average 96 kbps within 10.
  EXPECT_NEAR(PacketKbps(Path("x.m4a")), 96, 10);
}

TEST_F(EncoderForms, WmaCodecsFormatsAndRefusal) {
  Open(44100, 1);
  Answer<TWMAEncoderForm>([](TWMAEncoderForm& form) {
    EXPECT_EQ(form.windowTitle(), "WMA Encoder Settings");
    EXPECT_EQ(form.Group->title(), "  WMA Settings  ");
    // The codec list depends on what the system offers, so the test only needs at least one.
    ASSERT_GE(form.wmacodec->count(), 1);
    EXPECT_TRUE(form.OkButton->isEnabled());
    // Each format offered must fit the document's 44 kHz mono, and none may be an A/V format.
    for (const QString& item : Items(form.wmaformat)) {
      EXPECT_TRUE(item.contains("44 kHz, mono")) << item.toStdString();
      EXPECT_FALSE(item.contains("A/V"));
    }
    // The codec switch is checked only when a second codec exists. activated is emitted by hand
    // because Qt sends it only for user choices, not for setCurrentIndex.
    if (form.wmacodec->count() > 1) {
      // Choosing the other codec lists its formats, the first selected.
      form.wmacodec->setCurrentIndex(1);
      emit form.wmacodec->activated(1);
      EXPECT_EQ(form.wmaformat->currentIndex(), 0);
      form.wmacodec->setCurrentIndex(0);
      emit form.wmacodec->activated(0);
    }
    form.wmaformat->setCurrentIndex(form.wmaformat->count() - 1);  // the lowest bit rate
    form.OkButton->click();
  });
  doc_->SaveAs(Path("x.wma"));
  ASSERT_TRUE(doc_->Saved()) << (messages_.empty() ? "" : messages_[0]);
  // Only the codec name's prefix is compared, so any WMA version passes.
  EXPECT_EQ(StreamOf(Path("x.wma")).substr(0, 4), "wmav");
  const TWmaFormatEntry* chosen = WmaSettings().Chosen();
  ASSERT_NE(chosen, nullptr);
  // The stored choice must be the last, lowest-rate format picked in the dialog.
  EXPECT_EQ(chosen->bitrate, WmaSettings().formats.back().bitrate);

  // No codec takes 96 kHz: the person is told and no dialog shows.
  Twavefile high;
  THeadlessView highView(&high);
  high.AttachView(&highView);
  const std::string path = Path("high.wav");
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 2, 4800, Sine(440, 96000));
  high.LoadFile(path);
  ASSERT_TRUE(high.Ready());
  // Cleared so the single message expected below can only be this refusal.
  messages_.clear();
  // An empty act still counts any dialog that shows, so the refusal must come before the dialog.
  Answer<TWMAEncoderForm>([](TWMAEncoderForm&) {});
  high.SaveAs(Path("high.wma"));
  EXPECT_EQ(shown_, 0);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("Audio format [96000Hz/2channel(s)] not supported by Windows Media "
                              "Encoder"),
            std::string::npos)
      << messages_[0];
  EXPECT_FALSE(std::filesystem::exists(Path("high.wma")));
}

}  // namespace
