// Pictures of the view for a person to look at: written only when CORVALENT_SCREENSHOTS names
// a folder (for example build/screenshots), so the ordinary test run stays quick.
#include <QDir>
#include <cstdlib>

#include "view/vumeter.h"
#include "viewfixture.h"

namespace {

const char* ShotFolder() { return std::getenv("CORVALENT_SCREENSHOTS"); }

class ViewScreenshots : public ViewTest {
 protected:
  void Save(const QImage& image, const std::string& name) {
    const QString folder = QString::fromLocal8Bit(ShotFolder());
    QDir().mkpath(folder);
    const double ratio = view_->devicePixelRatioF();
    const QString file =
        folder + QString("/%1@%2x.png").arg(QString::fromStdString(name)).arg(ratio);
    EXPECT_TRUE(image.save(file)) << file.toStdString();
  }
  // What the window shows: the widget painted as on the screen, at its pixel ratio.
  void Shoot(const std::string& name) { Save(view_->grab().toImage(), name); }
};

TEST_F(ViewScreenshots, ViewAtSeveralZooms) {
  if (!ShotFolder()) GTEST_SKIP() << "CORVALENT_SCREENSHOTS not set";
  view_->resize(900, 320);
  Load(44100 * 12);
  Shoot("view-0-whole");
  view_->SelectAndNotify(44100 * 3, 44100 * 5, true);
  view_->SetCursorPos(44100 * 4);
  Shoot("view-1-whole-selection");
  view_->SetCursorPos(44100 * 4);
  for (int i = 0; i < 12; ++i) view_->ZoomIn();
  Shoot("view-2-zoom-seconds");
  for (int i = 0; i < 14; ++i) view_->ZoomIn();
  Shoot("view-3-zoom-samplepath");
  view_->Zoom11();
  Shoot("view-4-zoom-1to1");
  for (int i = 0; i < 20; ++i) view_->ZoomIn();
  Shoot("view-5-zoom-frames");
  view_->ZoomFull();
  view_->SetMsScale(false);
  Shoot("view-6-sample-ruler");
  view_->SetMsScale(true);
  view_->SetChannelMask(0x1);
  for (int i = 0; i < 8; ++i) view_->VZoomIn();
  Shoot("view-7-mask-vzoom");
  for (int i = 0; i < 40; ++i) view_->VZoomIn();
  Shoot("view-8-vzoom-large");
}

TEST_F(ViewScreenshots, EmptyAndMono) {
  if (!ShotFolder()) GTEST_SKIP() << "CORVALENT_SCREENSHOTS not set";
  view_->resize(700, 250);
  view_->Repaint();
  Shoot("empty");
  Load(44100 * 90, 1);
  view_->SelectAndNotify(44100 * 20, 44100 * 30, true);
  Shoot("mono-90s");
}

TEST_F(ViewScreenshots, LevelMeter) {
  if (!ShotFolder()) GTEST_SKIP() << "CORVALENT_SCREENSHOTS not set";
  TVUMeter meter;
  meter.resize(357, 25);
  meter.setBackcolor(0);
  meter.setForecolor(0x54C563);
  meter.show();
  const int16_t loud[2] = {120, 100};
  const int16_t quiet[2] = {60, 40};
  meter.SetLevels(loud, 2);
  for (int i = 0; i < 5; ++i) meter.SetLevels(quiet, 2);
  Save(meter.grab().toImage(), "vumeter");
  // With its scale, at the window's width and at a narrow one.
  meter.setShowlabels(true);
  for (int width : {357, 200}) {
    meter.resize(width, 25 + meter.ScaleHeight());
    meter.SetLevels(loud, 2);
    for (int i = 0; i < 5; ++i) meter.SetLevels(quiet, 2);
    Save(meter.grab().toImage(), "vumeter-scale-" + std::to_string(width));
  }
}

}  // namespace
