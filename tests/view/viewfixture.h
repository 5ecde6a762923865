// A document shown in a waveform view, for the view tests and the screenshots.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/synchost.h"
#include "engine/wavfile.h"
#include "playback/virtualdevice.h"
#include "support/testfiles.h"
#include "view/atscroll.h"
#include "view/waveview.h"

// Music-like stereo: a few notes of decaying tones with overtones, the channels a little apart.
inline SampleFn MusicLike(int rate) {
  return [rate](int64_t frame, int channel) {
    static const double notes[] = {220.0, 277.18, 329.63, 440.0, 329.63, 277.18};
    const double t = static_cast<double>(frame) / rate;
    const double noteLength = 0.5;
    const int note = static_cast<int>(t / noteLength) % 6;
    const double inNote = std::fmod(t, noteLength);
    const double envelope = std::min(1.0, inNote * 200) * std::exp(-inNote * 5);
    const double f = notes[note] * (channel ? 1.0 : 1.0015);
    double v = std::sin(2 * M_PI * f * t) + 0.4 * std::sin(4 * M_PI * f * t) +
               0.2 * std::sin(6 * M_PI * f * t);
    v += 0.15 * std::sin(2 * M_PI * 55.0 * t);  // a bass drone under the notes
    return static_cast<float>(0.55 * envelope * v * (channel ? 0.8 : 1.0));
  };
}

class ViewTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    host_.onMessage = [this](const std::string& caption, const std::string& text, TMsgIcon,
                             unsigned) {
      messages_.push_back(caption + ": " + text);
      return TMsgResult::OK;
    };
    scope_ = std::make_unique<TScopedHost>(host_);
    // Every view plays on a virtual device, many times faster than real time.
    TWaveView::SetPlayerDeviceFactory([](const TDSGuid*) {
      TVirtualOptions options;
      options.speed = 20;
      return std::make_unique<TVirtualDevice>(options);
    });
    doc_ = std::make_unique<Twavefile>();
    view_ = std::make_unique<TWaveView>();
    scroll_ = std::make_unique<TATScroll>();
    view_->SetScrollBar(scroll_.get());
    scroll_->OnChange = [this](TATScroll&) { view_->ScrollChanged(); };
    doc_->AttachView(view_.get());
  }
  void TearDown() override {
    doc_->AttachView(nullptr);
    view_.reset();
    scroll_.reset();
    doc_.reset();
    InternalClipboard().reset();
    scope_.reset();
    TWaveView::SetPlayerDeviceFactory(nullptr);
    TempFolderTest::TearDown();
  }
  // Loads a generated WAV file of `frames` frames into the document and attaches it.
  void Load(int64_t frames, int channels = 2, int rate = 44100, SampleFn fn = nullptr) {
    const std::string path = Path("input.wav");
    WriteSoundFile(path, 0x010000 | 0x0006 /* WAV float */, rate, channels, frames,
                   fn ? fn : MusicLike(rate));
    doc_->LoadFile(path);
    ASSERT_TRUE(doc_->Ready());
    view_->SetDocument(doc_.get());
  }

  TSyncHost host_;
  std::vector<std::string> messages_;
  std::unique_ptr<TScopedHost> scope_;
  std::unique_ptr<Twavefile> doc_;
  std::unique_ptr<TWaveView> view_;
  std::unique_ptr<TATScroll> scroll_;
};
