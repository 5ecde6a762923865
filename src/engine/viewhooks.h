// What the document needs from the waveform view attached to it. The Qt view implements this;
// THeadlessView keeps the same state for corvalent-cli and the tests.
#pragma once

#include <cstdint>

struct TViewState {
  int64_t firstVisible = 0;
  int64_t lastVisible = 0;
  int64_t visibleCount = 0;
  int64_t selStart = 0;
  int64_t selEnd = 0;
  bool hasSelection = false;
  float verticalZoom = 1.0f;
};

class TViewHooks {
 public:
  virtual ~TViewHooks() = default;
  virtual bool Playing() const = 0;
  virtual void Stop() = 0;
  // Shows an operation's range: the selection [start, stop] (stop is the last frame) when
  // selected, otherwise only the cursor moves.
  virtual void SelectAndNotify(int64_t start, int64_t stop, bool selected) = 0;
  virtual TViewState State() const = 0;
  virtual void SetVisible(int64_t first, int64_t last, int64_t count) = 0;
  virtual void VZoom(float factor) = 0;
  virtual int64_t Cursor() const = 0;
  virtual void SetCursorPos(int64_t frame) = 0;
};

class Twavefile;

// The view's selection, cursor and visible range without a display.
class THeadlessView : public TViewHooks {
 public:
  explicit THeadlessView(const Twavefile* document = nullptr) : document_(document) {}
  void SetDocument(const Twavefile* document) { document_ = document; }

  bool Playing() const override { return false; }
  void Stop() override {}
  void SelectAndNotify(int64_t start, int64_t stop, bool selected) override;
  TViewState State() const override { return state_; }
  void SetVisible(int64_t first, int64_t last, int64_t count) override;
  void VZoom(float factor) override { state_.verticalZoom = factor; }
  int64_t Cursor() const override { return cursor_; }
  void SetCursorPos(int64_t frame) override { cursor_ = frame; }
  // The view's own selection commands.
  void SetSelection(int64_t start, int64_t stop, bool selected);
  void SelectAll();
  void Deselect() { state_.hasSelection = false; }

 private:
  const Twavefile* document_;
  TViewState state_;
  int64_t cursor_ = 0;
};
