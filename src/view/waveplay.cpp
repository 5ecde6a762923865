// Playback through the document's player, and the play position following.
#include <algorithm>
#include <cmath>
#include <exception>

#include "base/host.h"
#include "engine/wavfile.h"
#include "playback/playunit.h"
#include "ui/globals.h"
#include "view/atscroll.h"
#include "view/waveview.h"

namespace {

TPlayer::TDeviceFactory& DeviceFactory() {
  static TPlayer::TDeviceFactory factory;
  return factory;
}

// The output layer's messages already say what failed and why, in the person's terms.
void ShowPlayerError(const std::exception& e) {
  OperationHost().MessageBox("Corvalent", e.what(), TMsgIcon::Error, mbOK);
}

}  // namespace

TDSDevices& OutputDevices() {
  static TDSDevices devices = [] {
    TDSDevices list;
    list.Enumerate();
    return list;
  }();
  return devices;
}

void TWaveView::SetPlayerDeviceFactory(TPlayer::TDeviceFactory factory) {
  DeviceFactory() = std::move(factory);
}

const TDSGuid* TWaveView::DeviceAt(int index) {
  if (DeviceFactory()) return nullptr;  // a test's device needs no list
  const TDSDevices& devices = OutputDevices();
  if (devices.Count() == 0) return nullptr;
  return devices.Item(std::clamp(index, 0, devices.Count() - 1)).Id();
}

// The `pcard` device of the list; a negative setting becomes 0 for good.
const TDSGuid* TWaveView::SettingsDevice() {
  if (config.pcard < 0) config.pcard = 0;
  return DeviceAt(config.pcard);
}

void TWaveView::SetDevice(int index) { SetDevice(DeviceAt(index)); }

void TWaveView::CreatePlayer(const TDSGuid* device, bool quiet) {
  try {
    auto player = std::make_unique<TPlayer>(device, DeviceFactory());
    player->OnPosition = [this](int64_t frames) { OnPlayerPosition(frames); };
    player->OnStatus = [this](bool action) { OnPlayerStatus(action); };
    player_ = std::move(player);
  } catch (const std::exception& e) {
    player_.reset();
    if (!quiet) ShowPlayerError(e);
  }
}

void TWaveView::ReleasePlayer() {
  if (!player_) return;
  player_->OnStatus = nullptr;
  player_->OnPosition = nullptr;
  player_.reset();
}

void TWaveView::SetDevice(const TDSGuid* device) {
  if (!player_) {
    CreatePlayer(device);
    return;
  }
  try {
    player_->SetDevice(device);
  } catch (const std::exception& e) {
    ReleasePlayer();
    ShowPlayerError(e);
  }
}

void TWaveView::Play(bool loop) {
  if (!Ready()) return;
  // A machine without sound opens documents quietly; the reason is told when sound is asked for.
  if (!player_) CreatePlayer(SettingsDevice(), false);
  if (!player_) return;
  document_->SetPlaying(true);
  const int64_t length = Length();
  int64_t count;
  if (hasSelection_) {
    playStart_ = selStart_;
    count = selEnd_ - selStart_ + 1;  // the end frame is selected too, so it is heard
  } else {
    playStart_ = cursor_;
    count = length - cursor_;
  }
  const int64_t start = playStart_;
  try {
    player_->Prepare(*document_, start, std::max<int64_t>(count, 0),
                     TPlayer::FloatFormat(document_->SampleRate(), document_->Channels()), loop);
    // Preparing stops what played before, and whoever hears of that stop may call Stop, which
    // forgets the play start; the positions to come count from this one.
    playStart_ = start;
    player_->Start();
  } catch (const std::exception& e) {
    // Nothing plays: an operation must not wait for playback to end.
    document_->SetPlaying(false);
    playing_ = false;
    ShowPlayerError(e);
  }
}

void TWaveView::Pause() {
  if (player_ && player_->Playing()) player_->PauseResume();
}

// The play start is forgotten only once this call has stopped playback (and the player has put
// the cursor back there): a Stop that answers the player's own report of a stop must not move
// the cursor its final position report brings back.
void TWaveView::Stop() {
  if (!player_ || !player_->Playing()) return;
  player_->Stop(true);
  playStart_ = 0;
}

bool TWaveView::Playing() const { return player_ && player_->Playing(); }

bool TWaveView::Paused() const { return player_ && player_->Paused(); }

void TWaveView::RefreshPlayback() {
  if (player_) player_->Rerender();
}

int TWaveView::GetLevels(int32_t* values) {
  const int channels = document_ ? document_->Channels() : 0;
  if (!player_ || channels == 0) return 0;
  player_->GetLevels(values);
  return channels;
}

void TWaveView::OnPlayerStatus(bool action) {
  if (OnPlayStatus) OnPlayStatus(action);
  if (OnPlayStatus2) OnPlayStatus2(action);
  if (document_) document_->SetPlaying(action);
  playing_ = action;
}

void TWaveView::OnPlayerPosition(int64_t offset) {
  const int old = SampleToPixel(cursor_);
  const int64_t previousStart = viewStart_;
  const int64_t cursor = playStart_ + offset;
  const int64_t moved = cursor - cursor_;
  cursor_ = cursor;
  cursorMs_ = SamplesToMs(cursor_);
  // The page follows with the cursor in the middle once it passes the middle.
  if (moved > 0 && (old + 1 >= plotWidth_ / 2 || SamplesPerPixel() <= 1)) {
    viewStart_ = std::max<int64_t>(0, cursor_ - RoundEven(visible_ / 2.0));
  }
  if (cursor_ == playStart_ && (cursor_ < viewStart_ || cursor_ > viewEnd_)) {
    viewStart_ = std::max<int64_t>(0, cursor_ - visible_ / 2);
  }
  viewEnd_ = viewStart_ + visible_ - 1;
  const int64_t length = Length();
  if (viewEnd_ >= length) {
    viewEnd_ = length - 1;
    viewStart_ = viewEnd_ - visible_ + 1;
  }
  const bool scrollMoved = scroll_ && scroll_->Position() != viewStart_;
  if (viewEnd_ < length && (scrollMoved || viewStart_ != previousStart)) {
    SetScrollSilently(viewStart_);
    Repaint();
  }
  UpdateCursor();
  if (OnCursor) OnCursor(*this, cursor_, cursorMs_);
}
