// The effect-dialog base in a real effect's Configure: track bars bound to the effect, Reset,
// Bypass, and the Preview button.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTest>

#include "effects/forms/sliderform.h"
#include "effects/ngateform.h"
#include "engine/wavfile.h"
#include "support/testfiles.h"
#include "ui/progresswindow.h"
#include "ui/qtdialoghost.h"
#include "uitest.h"

namespace {

class EffectFormTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    previousOperation_ = InstalledOperationHost();
    previousDialogs_ = InstalledDialogHost();
    SetOperationHost(&progress_);
    SetDialogHost(&host_);
    host_.Register("ngsettings",
                   [](QWidget* owner) { return new Tngsettings(owner); });
    NGSettings() = TNGRequest();
    const std::string path = Path("tone.wav");
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 2, 16000, Sine(200, 8000, 0.5f));
    doc_ = std::make_unique<Twavefile>();
    view_.SetDocument(doc_.get());
    doc_->AttachView(&view_);
    doc_->LoadFile(path);
    ASSERT_TRUE(doc_->Ready());
  }
  void TearDown() override {
    doc_.reset();  // its temporary files go before the folder is checked
    SetOperationHost(previousOperation_);
    SetDialogHost(previousDialogs_);
    TempFolderTest::TearDown();
  }

  TProgressForm progress_;
  TQtDialogHost host_;
  std::unique_ptr<Twavefile> doc_;
  THeadlessView view_;
  TOperationHost* previousOperation_ = nullptr;
  TDialogHost* previousDialogs_ = nullptr;
};

TEST_F(EffectFormTest, BarsBypassAndResetReachTheEffect) {
  TNGFilter gate(*doc_);
  std::vector<int> changes;
  bool bypassedDuringDialog = false;
  WhenShown<TSliderForm>([&](TSliderForm& form) {
    EXPECT_EQ(form.windowTitle(), "Noise Gate");
    EXPECT_EQ(form.EffectGroup->title(), "  Settings  ");
    ASSERT_EQ(form.Rows().size(), 4u);
    EXPECT_EQ(form.Rows()[2].label->text(), "Threshold (dB)");
    EXPECT_EQ(form.Rows()[2].bar->value(), -450);
    EXPECT_EQ(form.Rows()[2].edit->text(), "-45.0");
    EXPECT_EQ(form.Rows()[2].bar->property("Tag").toInt(), 2);
    // No view to play through: Preview is there but cannot start anything.
    EXPECT_FALSE(form.PreviewButton->isHidden());
    EXPECT_FALSE(form.PreviewButton->isEnabled());
    ASSERT_NE(form.resetButton, nullptr);
    ASSERT_NE(form.bypassBox, nullptr);
    EXPECT_FALSE(form.bypassBox->isChecked());

    // The effect hears every change while the dialog is open.
    auto effectHears = NGSettings().onChange;
    NGSettings().onChange = [&, effectHears](int index) {
      changes.push_back(index);
      effectHears(index);
    };
    form.Rows()[2].bar->setValue(-300);
    EXPECT_EQ(form.Rows()[2].edit->text(), "-30.0");
    form.Rows()[0].bar->setValue(10);
    QTest::mouseClick(form.bypassBox, Qt::LeftButton);
    bypassedDuringDialog = gate.Bypassed;
    QTest::mouseClick(form.resetButton, Qt::LeftButton);
    EXPECT_EQ(form.Rows()[2].bar->value(), -450);
    EXPECT_EQ(form.Rows()[0].bar->value(), 500);
    EXPECT_EQ(form.Rows()[0].edit->text(), "50.0");
    QTest::mouseClick(form.OkButton, Qt::LeftButton);
  });
  EXPECT_TRUE(gate.Configure(false));
  EXPECT_TRUE(bypassedDuringDialog);
  EXPECT_TRUE(gate.Bypassed);  // still ticked at Apply: the run passes the audio through
  // Two moves, the bypass, then Reset moving the two bars that were off their reset position.
  EXPECT_EQ(changes, (std::vector<int>{2, 0, TSliderRequest::kBypassChanged, 0, 2}));
  EXPECT_EQ(NGSettings().Position(2), -450);
  EXPECT_FALSE(NGSettings().onChange);  // nothing of the effect is left behind
  EXPECT_FALSE(doc_->PreviewHook);

  // The next use shows the values of this one.
  TNGFilter again(*doc_);
  WhenShown<TSliderForm>([](TSliderForm& form) {
    EXPECT_TRUE(form.bypassBox->isChecked() == false);  // a fresh effect is not bypassed
    EXPECT_EQ(form.Rows()[0].bar->value(), 500);
    QTest::mouseClick(form.CancelButton, Qt::LeftButton);
  });
  EXPECT_FALSE(again.Configure(false));
}

TEST_F(EffectFormTest, PreviewCaptionFollowsThePlayState) {
  Tngsettings form(nullptr);
  EXPECT_EQ(form.PreviewButton->text(), "Preview");
  form.SetPreviewState(true);
  EXPECT_EQ(form.PreviewButton->text(), "Stop");
  form.SetPreviewState(false);
  EXPECT_EQ(form.PreviewButton->text(), "Preview");
}

}  // namespace
