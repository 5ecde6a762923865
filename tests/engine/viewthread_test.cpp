// An operation's worker never reads the view: the main thread may change it meanwhile (a resize,
// a scroll), so the version pushed to the history keeps the view as the operation found it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/synchost.h"
#include "engine/wavfile.h"

namespace {

class TThreadCheckingView : public THeadlessView {
 public:
  TViewState State() const override {
    Note();
    return THeadlessView::State();
  }
  int64_t Cursor() const override {
    Note();
    return THeadlessView::Cursor();
  }
  mutable std::atomic<int> readsOffMainThread{0};

 private:
  void Note() const {
    if (std::this_thread::get_id() != main_) ++readsOffMainThread;
  }
  std::thread::id main_ = std::this_thread::get_id();
};

TEST(ViewThread, EditsReadTheViewOnTheMainThreadOnly) {
  TSyncHost host;
  TScopedHost scope(host);
  TThreadCheckingView view;
  Twavefile doc;
  view.SetDocument(&doc);
  doc.AttachView(&view);
  doc.NewDocument("untitled", 44100, 2);
  doc.InsertSilenceFrames(0, 20000);
  ASSERT_EQ(doc.Length(), 20000);

  view.SetVisible(1000, 9000, 8001);
  view.SetSelection(3000, 3999, true);
  view.VZoom(2.0f);
  doc.DeleteRange(3000, 3999);
  ASSERT_EQ(doc.Length(), 19000);
  doc.Mute(false, 0, 0);
  EXPECT_EQ(view.readsOffMainThread, 0);

  // Undoing the deletion brings back the view it started from.
  view.SetVisible(0, 100, 101);
  view.VZoom(1.0f);
  doc.Undo();
  doc.Undo();
  EXPECT_EQ(doc.Length(), 20000);
  const TViewState state = view.State();
  EXPECT_EQ(state.firstVisible, 1000);
  EXPECT_EQ(state.lastVisible, 9000);
  EXPECT_TRUE(state.hasSelection);
  EXPECT_EQ(state.selStart, 3000);
  EXPECT_EQ(state.selEnd, 3999);
  EXPECT_EQ(state.verticalZoom, 2.0f);
}

}  // namespace
