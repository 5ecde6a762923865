// Preview from an effect dialog: the player plays the document through the effect's preview
// hook on the virtual device while the dialog is open; the button follows the play state.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTest>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "effects/forms/sliderform.h"
#include "effects/ngateform.h"
#include "engine/wavfile.h"
#include "playback/playunit.h"
#include "playback/virtualdevice.h"
#include "support/testfiles.h"
#include "ui/progresswindow.h"
#include "ui/qtdialoghost.h"
#include "uitest.h"

namespace {

// Plays the whole document, as the view's Play does without a selection, and reports the play
// state to the dialog's listener.
class TPlayerPreview : public TPreviewTarget {
 public:
  TPlayerPreview(Twavefile& doc, TPlayer& player) : doc_(doc), player_(player) {
    player_.OnStatus = [this](bool playing) {
      doc_.SetPlaying(playing);
      if (listener_) listener_(playing);
    };
  }
  ~TPlayerPreview() override { player_.OnStatus = nullptr; }
  void Play() override {
    player_.Prepare(doc_, 0, doc_.Length(),
                    TPlayer::FloatFormat(doc_.SampleRate(), doc_.Channels()), false);
    player_.Start();
  }
  void Stop() override {
    if (player_.Playing()) player_.Stop(true);
  }
  bool Playing() const override { return player_.Playing(); }
  void Refresh() override {
    if (onRefresh) onRefresh();
    latencies.push_back(player_.Rerender());
    if (onRefreshed) onRefreshed();
  }
  void SetPlayStatus2(std::function<void(bool)> listener) override {
    listener_ = std::move(listener);
  }

 private:
  Twavefile& doc_;
  TPlayer& player_;
  std::function<void(bool)> listener_;

 public:
  std::function<void()> onRefresh, onRefreshed;
  std::vector<int64_t> latencies;  // what each Refresh's rendering answered
};

class PreviewTest : public TempFolderTest {
 protected:
  void SetUp() override { SetUpWith(20); }
  void SetUpWith(double speed) {
    TempFolderTest::SetUp();
    previousOperation_ = InstalledOperationHost();
    previousDialogs_ = InstalledDialogHost();
    SetOperationHost(&progress_);
    SetDialogHost(&host_);
    host_.Register("ngsettings",
                   [](QWidget* owner) { return new Tngsettings(owner); });
    NGSettings() = TNGRequest();
    // Everything passes the gate (lowest threshold); the makeup gain makes it 10 times louder.
    NGSettings().ApplyParams({{"threshold", "-60"}, {"makeup", "20"}});

    const std::string path = Path("tone.wav");
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 2, speed < 20 ? 16000 : 8000,
                   Sine(200, 8000, 0.05f));
    doc_ = std::make_unique<Twavefile>();
    doc_->LoadFile(path);
    ASSERT_TRUE(doc_->Ready());

    TVirtualOptions options;
    options.speed = speed;
    options.tap = [this](const float* frames, int64_t count, int channels) {
      std::lock_guard lock(tapMutex_);
      for (int64_t i = 0; i < count * channels; ++i)
        tappedPeak_ = std::max(tappedPeak_, std::fabs(frames[i]));
      for (int64_t f = 0; f < count; ++f) tapped_.push_back(std::fabs(frames[f * channels]));
    };
    player_ = std::make_unique<TPlayer>(
        nullptr, [options](const TDSGuid*) { return std::make_unique<TVirtualDevice>(options); });
    player_->SetVolume(0);
    preview_ = std::make_unique<TPlayerPreview>(*doc_, *player_);
    host_.previewTarget = [this] { return preview_.get(); };
  }
  void TearDown() override {
    host_.previewTarget = nullptr;
    preview_.reset();
    player_.reset();
    doc_.reset();
    SetOperationHost(previousOperation_);
    SetDialogHost(previousDialogs_);
    TempFolderTest::TearDown();
  }

  float TakePeak() {
    std::lock_guard lock(tapMutex_);
    const float peak = tappedPeak_;
    tappedPeak_ = 0;
    return peak;
  }

  TProgressForm progress_;
  TQtDialogHost host_;
  std::unique_ptr<Twavefile> doc_;
  std::unique_ptr<TPlayer> player_;
  std::unique_ptr<TPlayerPreview> preview_;
  std::mutex tapMutex_;
  float tappedPeak_ = 0;
  std::vector<float> tapped_;  // the left channel's magnitude of every frame the device took
  TOperationHost* previousOperation_ = nullptr;
  TDialogHost* previousDialogs_ = nullptr;
};

TEST_F(PreviewTest, PlaysThroughTheEffectAndTheButtonFollows) {
  TNGFilter gate(*doc_);
  std::vector<float> peaks;
  std::vector<QString> captions;
  WhenShown<TSliderForm>([&](TSliderForm& form) {
    ASSERT_TRUE(form.PreviewButton->isEnabled());
    ASSERT_TRUE(doc_->PreviewHook);
    // Preview plays to the end by itself: "Stop" while it runs, "Preview" after.
    QTest::mouseClick(form.PreviewButton, Qt::LeftButton);
    captions.push_back(form.PreviewButton->text());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player_->Playing(); }, 10000));
    captions.push_back(form.PreviewButton->text());
    peaks.push_back(TakePeak());

    // Bypass ticked: the unprocessed document is heard.
    QTest::mouseClick(form.bypassBox, Qt::LeftButton);
    QTest::mouseClick(form.PreviewButton, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player_->Playing(); }, 10000));
    peaks.push_back(TakePeak());
    QTest::mouseClick(form.bypassBox, Qt::LeftButton);

    // Stop while playing, then close the dialog while playing again.
    QTest::mouseClick(form.PreviewButton, Qt::LeftButton);
    EXPECT_TRUE(player_->Playing());
    QTest::mouseClick(form.PreviewButton, Qt::LeftButton);
    EXPECT_FALSE(player_->Playing());
    captions.push_back(form.PreviewButton->text());
    QTest::mouseClick(form.PreviewButton, Qt::LeftButton);
    captions.push_back(form.PreviewButton->text());
    QTest::mouseClick(form.CancelButton, Qt::LeftButton);
  });
  EXPECT_FALSE(gate.Configure(false));
  EXPECT_EQ(captions, (std::vector<QString>{"Stop", "Preview", "Preview", "Stop"}));
  ASSERT_EQ(peaks.size(), 2u);
  EXPECT_NEAR(peaks[0], 0.5f, 0.02f);    // 0.05 with 20 dB of makeup gain
  EXPECT_NEAR(peaks[1], 0.05f, 0.002f);  // bypassed
  // Closing stopped playback and left nothing behind: the next playback is the plain document.
  EXPECT_FALSE(player_->Playing());
  EXPECT_FALSE(doc_->PreviewHook);
  auto* form = host_.Form("ngsettings");
  EXPECT_EQ(static_cast<TSliderForm*>(form)->PreviewButton->text(), "Preview");
  TakePeak();
  preview_->Play();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !player_->Playing(); }, 10000));
  EXPECT_NEAR(TakePeak(), 0.05f, 0.002f);
}

// Moving a bar while the preview plays is heard at once: what the player had queued is rendered
// again, so the device takes the new sound within 100 ms of the change (here: the makeup gain
// going from +20 dB to 0 dB, a tenth of the level).
class LivePreviewTest : public PreviewTest {
 protected:
  void SetUp() override { SetUpWith(1); }
};

TEST_F(LivePreviewTest, AMovedBarIsHeardWithinATenthOfASecond) {
  TNGFilter gate(*doc_);
  int64_t takenAtRefresh = -1, takenAfter = -1;
  preview_->onRefresh = [&] {
    std::lock_guard lock(tapMutex_);
    takenAtRefresh = static_cast<int64_t>(tapped_.size());
  };
  // The device may take a few frames while the rendering runs.
  preview_->onRefreshed = [&] {
    std::lock_guard lock(tapMutex_);
    takenAfter = static_cast<int64_t>(tapped_.size());
  };
  WhenShown<TSliderForm>([&](TSliderForm& form) {
    QTest::mouseClick(form.PreviewButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] {
      std::lock_guard lock(tapMutex_);
      return tapped_.size() > 4000;  // half a second in
    }, 10000));
    form.findChild<QSlider*>("b4Bar")->setValue(0);  // makeup to 0 dB
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player_->Playing(); }, 10000));
    QTest::mouseClick(form.CancelButton, Qt::LeftButton);
  });
  EXPECT_FALSE(gate.Configure(false));
  ASSERT_EQ(preview_->latencies.size(), 1u);  // one rendering for the change
  const int64_t latency = preview_->latencies[0];
  ASSERT_GT(latency, 0);
  EXPECT_LE(latency, 800);  // 100 ms at 8000 Hz
  std::lock_guard lock(tapMutex_);
  const int64_t changed = takenAfter + latency;  // the first frame that must be new
  ASSERT_GT(static_cast<int64_t>(tapped_.size()), changed);
  float before = 0, after = 0;
  for (int64_t f = std::max<int64_t>(0, takenAtRefresh - 400); f < takenAtRefresh; ++f)
    before = std::max(before, tapped_[static_cast<size_t>(f)]);
  for (size_t f = static_cast<size_t>(changed); f < tapped_.size(); ++f)
    after = std::max(after, tapped_[f]);
  EXPECT_NEAR(before, 0.5f, 0.02f);  // +20 dB until the change
  EXPECT_NEAR(after, 0.05f, 0.002f);  // and the plain level from the change on
}

}  // namespace
