// The output layer on its own: result texts, notification limits and indexes, buffers.
#include <gmock/gmock.h>

#include <atomic>

#include "base/synchost.h"
#include "playback/playunit.h"
#include "playback/virtualdevice.h"

namespace {
using ::testing::ElementsAre;

// Turns a result code into the text DSCheck throws, checking that the exception keeps the code;
// "<passed>" marks a code that did not throw.
std::string MessageOf(uint32_t result) {
  try {
    DSCheck(result);
  } catch (const EDirectSoundError& e) {
    EXPECT_EQ(e.Code(), result);
    return e.what();
  }
  return "<passed>";
}

TEST(OutputLayer, ResultCheckTexts) {
  EXPECT_EQ(MessageOf(0), "<passed>");
  // The texts name what failed in this system's terms, never the result code or another
  // platform's interface; the code stays in the exception.
  EXPECT_EQ(MessageOf(DSERR_NODRIVER), "No sound output device is available.");
  EXPECT_EQ(MessageOf(DSERR_OUTOFMEMORY), "There is not enough memory for the sound output.");
  EXPECT_EQ(MessageOf(DSERR_GENERIC), "The sound output failed.");
  EXPECT_EQ(MessageOf(DSERR_BADFORMAT),
            "The sound output device does not accept this audio format.");
  // A non-zero success code fails too; unknown codes have a text of their own.
  EXPECT_EQ(MessageOf(1), "The sound output failed.");
  EXPECT_EQ(MessageOf(DSERR_UNINITIALIZED), "The sound output device is not open.");
  // The audio system's reason follows the text.
  try {
    // The reason is appended after the result's text, separated by one space.
    DSCheck(DSERR_NODRIVER, "PortAudio lists no output device.");
    ADD_FAILURE();
  } catch (const EDirectSoundError& e) {
    EXPECT_STREQ(e.what(), "No sound output device is available. PortAudio lists no output device.");
    EXPECT_EQ(e.Code(), DSERR_NODRIVER);
  }
}

// scope_ is built from host_, so host_ must be declared before it; members are destroyed in
// reverse order.
class OutputBuffer : public ::testing::Test {
 protected:
  // desc holds only a pointer to the format, so it lives in the fixture's format_ rather than a
  // local. Stereo 32-bit float is 8 bytes a frame, so the default 8000 bytes is a ring of 1000
  // frames.
  std::unique_ptr<TDirectSoundBuffer> MakeBuffer(uint32_t flags, uint32_t bytes = 8000) {
    format_ = TPlayer::StreamFormat(TPlayer::FloatFormat(44100, 2));
    TDSBufferDesc desc;
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &format_.Format;
    return std::make_unique<TDirectSoundBuffer>(device_, desc);
  }

  TSyncHost host_;
  TScopedHost scope_{host_};
  TVirtualDevice device_{TVirtualOptions{.speed = 20, .waitForNotifications = true, .tap = {}}};
  TWaveFormatExtensible format_{};
};

TEST_F(OutputBuffer, AtMost63Notifications) {
  auto buffer = MakeBuffer(DSBCAPS_CTRLPOSITIONNOTIFY);
  // Offsets 0, 100, ..., 6300 all lie inside the 8000-byte ring, so only the count decides the
  // outcome.
  std::vector<uint32_t> offsets(64);
  for (uint32_t i = 0; i < 64; ++i) offsets[i] = i * 100;
  EXPECT_NO_THROW(buffer->SetNotifications(63, offsets.data()));
  try {
    buffer->SetNotifications(64, offsets.data());
    FAIL() << "64 positions were taken";
  } catch (const EDirectSoundWrapperError& e) {
    EXPECT_STREQ(e.what(), "Notification positions exceed maximum of 64");
  }
}

TEST_F(OutputBuffer, RefusesWhatItCannotDo) {
  auto plain = MakeBuffer(0);
  // Returns the code of a thrown EDirectSoundError or 0 when the call returns; any other exception
  // passes through.
  const auto code = [](const std::function<void()>& call) -> uint32_t {
    try {
      call();
    } catch (const EDirectSoundError& e) {
      return e.Code();
    }
    return 0;
  };
  const uint32_t offset = 0;
  // A buffer made with no flags has neither volume control nor position notifications.
  EXPECT_EQ(code([&] { plain->SetVolume(-100); }), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(code([&] { plain->SetNotifications(1, &offset); }), DSERR_UNSUPPORTED);
  // 8001 bytes is 1000 frames of 8 bytes plus one byte.
  EXPECT_EQ(code([&] { MakeBuffer(0, 8001); }), DSERR_INVALIDPARAM);  // not whole frames
  TWaveFormatEx pcm = TPlayer::FloatFormat(44100, 2);
  // Format tag 1 with 16-bit samples is integer PCM, which the buffer refuses with
  // DSERR_BADFORMAT.
  pcm.wFormatTag = 1;
  pcm.wBitsPerSample = 16;
  pcm.nBlockAlign = 4;
  TDSBufferDesc desc;
  desc.dwBufferBytes = 8000;
  desc.lpwfxFormat = &pcm;
  EXPECT_EQ(code([&] { TDirectSoundBuffer b(device_, desc); }), DSERR_BADFORMAT);
  auto volume = MakeBuffer(DSBCAPS_CTRLVOLUME);
  // Volumes reach at most 0, the value VolumeBarToVolume gives for the top of the bar, so 1 is out
  // of range.
  EXPECT_EQ(code([&] { volume->SetVolume(1); }), DSERR_INVALIDPARAM);
  volume->SetVolume(-2500);
  EXPECT_EQ(volume->GetVolume(), -2500);
}

TEST_F(OutputBuffer, LockWrapsAroundTheRing) {
  auto buffer = MakeBuffer(0);
  void* p1;
  void* p2;
  uint32_t n1, n2;
  // 2000 bytes from 7000 in an 8000-byte ring: 1000 bytes up to the end, then 1000 from the start.
  buffer->Lock(7000, 2000, &p1, &n1, &p2, &n2);
  EXPECT_EQ(n1, 1000u);
  EXPECT_EQ(n2, 1000u);
  EXPECT_NE(p2, nullptr);
  buffer->Unlock(p1, n1, p2, n2);
  // A lock of the whole ring from 0 needs no second part.
  buffer->Lock(0, 8000, &p1, &n1, &p2, &n2);
  EXPECT_EQ(n1, 8000u);
  EXPECT_EQ(n2, 0u);
  buffer->Unlock(p1, n1, p2, n2);
}

// Positions arrive on the main thread with their index; the stop notification with the index
// of its offset, the last of the player's 17.
TEST_F(OutputBuffer, NotificationsReachTheMainThreadWithTheirIndex) {
  auto buffer = MakeBuffer(DSBCAPS_CTRLPOSITIONNOTIFY);
  const auto main = std::this_thread::get_id();
  std::vector<uint32_t> offsets;
  // Offsets 500, 1000, ..., 8000; the last becomes 7999 so it lies inside the ring, and the stop
  // offset makes 17, index 16.
  for (uint32_t i = 0; i < 16; ++i) offsets.push_back((i + 1) * 500);
  offsets[15] = 8000 - 1;
  offsets.push_back(DSBPN_OFFSETSTOP);
  buffer->SetNotifications(17, offsets.data());
  std::vector<int> seen;
  buffer->OnNotify = [&](TDirectSoundBuffer& sender, int index) {
    EXPECT_EQ(&sender, buffer.get());
    EXPECT_EQ(std::this_thread::get_id(), main);
    seen.push_back(index);
    // Stopping at index 3 (offset 2000) skips the remaining positions and delivers the stop
    // notification, index 16, which ends the modal loop.
    if (index == 3) sender.Stop();
    if (index == 16) host_.CloseModal();
  };
  TModalOperation op;
  op.start = [&] { buffer->Play(DSBPLAY_LOOPING); };
  host_.RunModal("play", op);
  EXPECT_THAT(seen, ElementsAre(0, 1, 2, 3, 16));
  // The cursor stays at 2000, where Stop was called; status 0 means not playing.
  EXPECT_EQ(buffer->GetCurrentPosition(), 2000u);
  EXPECT_EQ(buffer->GetStatus(), 0u);
}

// Destroying a buffer from inside its own notification must not wait for itself.
TEST_F(OutputBuffer, DestroyedFromItsOwnNotification) {
  auto buffer = MakeBuffer(DSBCAPS_CTRLPOSITIONNOTIFY);
  const uint32_t offsets[] = {1000, 2000};
  buffer->SetNotifications(2, offsets);
  buffer->OnNotify = [&](TDirectSoundBuffer&, int) {
    // The callback owns the only reference to the buffer and destroys it while its own
    // notification is being delivered.
    buffer.reset();
    host_.CloseModal();
  };
  TModalOperation op;
  op.start = [&] { buffer->Play(DSBPLAY_LOOPING); };
  host_.RunModal("play", op);
  EXPECT_EQ(buffer, nullptr);
}

// Without looping the buffer plays once to its end and stops by itself.
TEST_F(OutputBuffer, PlaysOnceWithoutLooping) {
  // The tap adds up the frames the device takes out of the buffer.
  std::atomic<int64_t> frames{0};
  TVirtualDevice device(TVirtualOptions{
      .speed = 0, .tap = [&](const float*, int64_t n, int) { frames += n; }});
  format_ = TPlayer::StreamFormat(TPlayer::FloatFormat(44100, 2));
  TDSBufferDesc desc;
  desc.dwFlags = DSBCAPS_CTRLPOSITIONNOTIFY;
  desc.dwBufferBytes = 8000;
  desc.lpwfxFormat = &format_.Format;
  TDirectSoundBuffer buffer(device, desc);
  const uint32_t stop = DSBPN_OFFSETSTOP;
  buffer.SetNotifications(1, &stop);
  buffer.OnNotify = [&](TDirectSoundBuffer&, int) { host_.CloseModal(); };
  TModalOperation op;
  op.start = [&] { buffer.Play(0); };
  host_.RunModal("play", op);
  // 8000 bytes of stereo float are 1000 frames, taken once with nothing after them.
  EXPECT_EQ(frames, 1000);
  EXPECT_EQ(buffer.GetStatus(), 0u);
}

}  // namespace
