// Playback through the view on the virtual output device.
#include <QTest>
#include <mutex>

#include "viewfixture.h"

namespace {

class WavePlayTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    view_->OnPlayStatus = [this](bool on) {
      statuses_.push_back(on);
      if (!on) host_.CloseModal();
    };
    view_->OnCursor = [this](TWaveView& v, int64_t position, int64_t) {
      cursors_.push_back(position);
      if (v.Playing()) {
        int32_t levels[2] = {0, 0};
        if (v.GetLevels(levels) == 2) loudest_ = std::max({loudest_, levels[0], levels[1]});
      }
    };
  }
  // Starts playback and runs the main loop until it has stopped.
  void PlayToEnd(bool loop = false) {
    TModalOperation op;
    op.start = [this, loop] { view_->Play(loop); };
    host_.RunModal("play", op);
  }
  std::vector<bool> statuses_;
  std::vector<int64_t> cursors_;
  int32_t loudest_ = 0;
};

TEST_F(WavePlayTest, PlaysTheSelectionAndPutsTheCursorBack) {
  Load(44100);
  ASSERT_NE(view_->Player(), nullptr);
  view_->SelectAndNotify(10000, 19999, true);
  cursors_.clear();
  PlayToEnd();
  EXPECT_EQ(statuses_, (std::vector<bool>{true, false}));
  ASSERT_GT(cursors_.size(), 3u);
  EXPECT_GT(*std::max_element(cursors_.begin(), cursors_.end()), 15000) << "the cursor followed";
  EXPECT_LE(*std::max_element(cursors_.begin(), cursors_.end()), 19999);
  EXPECT_EQ(view_->Cursor(), 10000) << "back where playback began";
  EXPECT_FALSE(view_->Playing());
  EXPECT_GT(loudest_, 100) << "the music is loud enough for the meter";
  // Playback is over for the document too: an edit runs without waiting.
  doc_->DeleteRange(0, 99);
  EXPECT_EQ(doc_->Length(), 44000);
}

// The selection's end is inclusive: its last frame is heard, and a one-frame selection plays.
TEST_F(WavePlayTest, TheSelectionsLastFrameIsPlayed) {
  std::mutex lock;
  std::vector<float> heard;
  TWaveView::SetPlayerDeviceFactory([&](const TDSGuid*) {
    TVirtualOptions options;
    options.speed = 20;
    options.tap = [&](const float* frames, int64_t count, int channels) {
      std::lock_guard<std::mutex> hold(lock);
      for (int64_t i = 0; i < count; ++i)
        if (frames[i * channels] != 0) heard.push_back(frames[i * channels]);
    };
    return std::make_unique<TVirtualDevice>(options);
  });
  // A view makes its player when it is made: a new one plays on the listening device.
  doc_->AttachView(nullptr);
  view_ = std::make_unique<TWaveView>();
  view_->SetScrollBar(scroll_.get());
  doc_->AttachView(view_.get());
  bool started = false;
  view_->OnPlayStatus = [&](bool on) {
    // Only the end of the playback just started counts: starting stops the one before, and the
    // window's answer to a stop (its Stop command) reports it once more.
    if (on) {
      started = true;
    } else if (started) {
      started = false;
      view_->Stop();
      host_.CloseModal();
    }
  };
  // Every frame carries its own number, so what was heard tells which frames played.
  Load(20000, 2, 44100, [](int64_t frame, int) { return float(frame + 1) / 32768; });
  for (const auto& [first, last] : {std::pair<int64_t, int64_t>{1000, 4999}, {7000, 7000}}) {
    SCOPED_TRACE(first);
    {
      std::lock_guard<std::mutex> hold(lock);
      heard.clear();
    }
    view_->SelectAndNotify(first, last, true);
    PlayToEnd();
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(heard.size(), size_t(last - first + 1));
    // The output's volume scales every frame alike.
    EXPECT_NEAR(heard.back() / heard.front(), double(last + 1) / (first + 1), 1e-4);
  }
}

TEST_F(WavePlayTest, PlayingAgainCountsFromTheNewStart) {
  // The window answers every reported stop with the view's Stop, as a Stop command would.
  view_->OnPlayStatus = [this](bool on) {
    statuses_.push_back(on);
    if (!on) {
      view_->Stop();
      host_.CloseModal();
    }
  };
  Load(44100);
  view_->SelectAndNotify(1000, 5999, true);
  PlayToEnd();
  view_->SelectAndNotify(30000, 34999, true);
  cursors_.clear();
  statuses_.clear();
  TModalOperation op;
  op.start = [this] { view_->Play(false); };
  host_.RunModal("play", op);
  ASSERT_FALSE(cursors_.empty());
  EXPECT_GE(*std::min_element(cursors_.begin(), cursors_.end()), 30000);
  EXPECT_EQ(view_->Cursor(), 30000);
}

TEST_F(WavePlayTest, DraggingASelectionPausesAndPlaysItAtTheRelease) {
  Load(44100 * 4);
  view_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  const auto at = [this](int x) {
    return QPoint(static_cast<int>(x / view_->DeviceRatio()), view_->height() / 2);
  };
  // Each Prepare reports the stop of what played before, so the release reports one more stop
  // before the selection starts; the fourth stop is the end of the selection.
  view_->OnPlayStatus = [this](bool on) {
    statuses_.push_back(on);
    if (std::count(statuses_.begin(), statuses_.end(), false) == 4) host_.CloseModal();
  };
  bool dragged = false;
  view_->OnCursor = [&](TWaveView&, int64_t position, int64_t) {
    if (dragged || position < 5000) return;
    dragged = true;
    // The person's drag arrives as events of its own, after this report.
    host_.Post([&] {
      QTest::mousePress(view_.get(), Qt::LeftButton, {}, at(300));
      QTest::mouseMove(view_.get(), at(320));
      QTest::mouseMove(view_.get(), at(400));
      QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, at(400));
    });
  };
  PlayToEnd();  // ends when the selection has played
  ASSERT_TRUE(dragged);
  EXPECT_TRUE(view_->HasSelection());
  // Within a column: the view follows the play position while the drag happens.
  const double column = view_->SamplesPerPixel() + 1;
  EXPECT_NEAR(view_->SelStart(), view_->PixelToSample(300), column);
  EXPECT_NEAR(view_->SelEnd(), view_->PixelToSample(400), column);
  // Started; stopped and started again at the press; paused by the drag; the selection at the
  // release; its end.
  EXPECT_EQ(statuses_, (std::vector<bool>{true, false, true, false, false, true, false}));
  EXPECT_EQ(view_->Cursor(), view_->SelStart()) << "back at the start of what played last";
}

TEST_F(WavePlayTest, PlaysFromTheCursorWithoutASelection) {
  Load(22050);
  view_->SetCursorPos(20000);
  cursors_.clear();
  PlayToEnd();
  EXPECT_EQ(statuses_, (std::vector<bool>{true, false}));
  EXPECT_GE(*std::min_element(cursors_.begin(), cursors_.end()), 20000);
  EXPECT_EQ(view_->Cursor(), 20000);
}

TEST_F(WavePlayTest, StopDuringLoopPutsTheCursorBack) {
  Load(44100 * 5);
  view_->SetCursorPos(0);
  TModalOperation op;
  op.start = [this] { view_->Play(true); };
  view_->OnCursor = [this](TWaveView&, int64_t position, int64_t) {
    if (position > 20000 && view_->Playing()) view_->Stop();
  };
  host_.RunModal("play", op);
  EXPECT_EQ(statuses_, (std::vector<bool>{true, false}));
  EXPECT_EQ(view_->Cursor(), 0);
}

TEST(WavePlayDevice, ViewWithoutAPlayerOpensQuietlyAndSaysWhyWhenAskedToPlay) {
  TSyncHost host;
  std::vector<std::string> messages;
  host.onMessage = [&](const std::string& caption, const std::string& text, TMsgIcon, unsigned) {
    messages.push_back(text);
    return TMsgResult::OK;
  };
  TScopedHost scope(host);
  TWaveView::SetPlayerDeviceFactory([](const TDSGuid*) -> std::unique_ptr<TDirectSound> {
    throw EDirectSoundError("No sound device", 0x88780078);
  });
  Twavefile document;
  document.NewDocument("quiet", 44100, 2);
  TWaveView view;
  view.SetDocument(&document);
  EXPECT_EQ(view.Player(), nullptr);
  EXPECT_TRUE(messages.empty());
  view.Play(false);
  TWaveView::SetPlayerDeviceFactory(nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "No sound device") << "the layer's own words, without a class name";
  view.Stop();
  EXPECT_FALSE(view.Playing());
}

}  // namespace
