// The player on the virtual device: what the device takes out of the ring must be the document's
// frames of the range, exactly and in order, followed only by silence.
#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "playback/rig.h"

namespace {
using ::testing::ElementsAre;

class Player : public PlayerRig {};

TEST(PlayerFormat, SegmentsAndStreamFormat) {
  struct Case {
    uint32_t rate;
    int channels;
    uint32_t segment;
    uint32_t mask;
  };
  for (const Case& c : {Case{44100, 2, 17640, 0x3}, Case{22050, 1, 4412, 0x4},
                        Case{48000, 2, 19200, 0x3}, Case{8000, 1, 1600, 0x4}}) {
    const TWaveFormatEx format = TPlayer::FloatFormat(c.rate, c.channels);
    EXPECT_EQ(TPlayer::SegmentBytes(format), c.segment) << c.rate << "/" << c.channels;
    const TWaveFormatExtensible stream = TPlayer::StreamFormat(format);
    EXPECT_EQ(stream.Format.wFormatTag, 0xFFFE);
    EXPECT_EQ(stream.Format.nChannels, c.channels);
    EXPECT_EQ(stream.Format.nSamplesPerSec, c.rate);
    EXPECT_EQ(stream.Format.nBlockAlign, c.channels * 4);
    EXPECT_EQ(stream.Format.nAvgBytesPerSec, c.rate * c.channels * 4);
    EXPECT_EQ(stream.Format.wBitsPerSample, 32);
    EXPECT_EQ(stream.Format.cbSize, 22);
    EXPECT_EQ(stream.wValidBitsPerSample, 32);
    EXPECT_EQ(stream.dwChannelMask, c.mask);
    EXPECT_TRUE(stream.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  }
  const uint32_t masks[] = {0, 0x4, 0x3, 0xB, 0x33, 0x3B, 0x3F, 0, 0xFF, 0};
  for (int channels = 1; channels <= 9; ++channels) {
    TWaveFormatEx format = TPlayer::FloatFormat(44100, channels);
    EXPECT_EQ(TPlayer::StreamFormat(format).dwChannelMask, masks[channels]) << channels;
  }
}

TEST(PlayerFormat, VolumeBarAndLevels) {
  EXPECT_EQ(VolumeBarToVolume(10000), 0);
  EXPECT_EQ(VolumeBarToVolume(1), -10000);
  EXPECT_EQ(VolumeBarToVolume(100), static_cast<int32_t>(std::nearbyint(std::log(100) * 1085.73)) - 10000);
  EXPECT_EQ(VolumeBarToVolume(0), -10000);
}

// The whole range, then silence, for ranges that fit no buffer size and for both formats.
TEST_F(Player, PlaysTheRangeExactly) {
  struct Case {
    int rate, channels;
    int64_t length, start, count;
  };
  for (const Case& c : {Case{44100, 2, 100000, 1001, 54443}, Case{22050, 1, 60000, 0, 60000},
                        Case{44100, 2, 20000, 777, 13230}, Case{44100, 1, 5000, 4999, 1}}) {
    SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels) + " " +
                 std::to_string(c.start) + "+" + std::to_string(c.count));
    Open(c.rate, c.channels, c.length);
    MakePlayer();
    Prepare(c.start, c.count);
    EXPECT_EQ(player->SegmentSize(), TPlayer::SegmentBytes(TPlayer::FloatFormat(c.rate, c.channels)));
    EXPECT_EQ(player->BufferSize(), 16 * player->SegmentSize());
    PlayToEnd();
    const std::vector<float> got = Tapped();
    const size_t n = static_cast<size_t>(c.count * c.channels);
    ASSERT_GE(got.size(), n);
    EXPECT_TRUE(Head(got, n) == Frames(c.start, c.count));
    EXPECT_TRUE(SilentFrom(got, n));
    // The range and no more than two segments of silence after it.
    EXPECT_LE(got.size(), n + 2 * player->SegmentSize() / 4);
    EXPECT_FALSE(player->Playing());
    EXPECT_THAT(statuses, ElementsAre(true, false));
    EXPECT_EQ(positions.back(), 0);
    player.reset();
    tapped.clear();
  }
}

// A range shorter than the ring: the first fill holds all of it; positions step by a segment,
// the fifth reports the end and the sixth notification stops.
TEST_F(Player, ShortRangeEndsAfterItWasHeard) {
  Open(44100, 2, 44100);
  MakePlayer();
  Prepare(0, 13230);  // 0.3 s, six segments
  PlayToEnd();
  EXPECT_THAT(positions, ElementsAre(2205, 4410, 6615, 8820, 13229, 0));
  EXPECT_TRUE(Head(Tapped(), 13230 * 2) == Frames(0, 13230));
}

// Position events of a long range follow the play cursor one segment at a time.
TEST_F(Player, PositionsFollowTheCursor) {
  Open(44100, 2, 3 * 44100);
  MakePlayer();
  Prepare(0, 3 * 44100);
  std::vector<uint32_t> cursors;
  onPosition = [&](int64_t frames) {
    if (frames > 0) cursors.push_back(player->Buffer()->GetCurrentPosition());
  };
  PlayToEnd();
  ASSERT_GE(positions.size(), 40u);
  for (size_t i = 0; i + 3 < positions.size(); ++i) {
    EXPECT_EQ(positions[i], static_cast<int64_t>(i + 1) * 2205) << i;
    EXPECT_EQ(cursors[i], (i + 1) * 17640 % player->BufferSize()) << i;
  }
  EXPECT_EQ(positions[positions.size() - 2], 3 * 44100 - 1);
  EXPECT_EQ(positions.back(), 0);
}

// A preview's settings change while the ring is full: what is queued beyond the margin is
// rendered again, so the device takes the new sound after little more than the margin, and the
// frames stay the range's frames, in order, none lost or repeated.
TEST_F(Player, RerenderPutsAChangeAheadOfTheQueuedAudio) {
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "looping" : "once");
    Open(44100, 2, 3 * 44100);
    MakePlayer(4);
    float gain = 1.0f;
    doc->PreviewHook = [&gain](float* src, float* dst, int32_t frames) {
      for (int32_t i = 0; i < frames * 2; ++i) dst[i] = src[i] * gain;
      return frames;
    };
    const int64_t count = loop ? 30000 : 2 * 44100;
    Prepare(0, count, loop, loop ? 3 : 0);
    int64_t takenAtChange = -1, takenAfter = -1, latency = -1;
    int notifications = 0;
    onPosition = [&](int64_t) {
      if (++notifications != (loop ? 14 : 10)) return;
      gain = -1.0f;
      takenAtChange = static_cast<int64_t>(Tapped().size() / 2);
      latency = player->Rerender();
      // The device may take a few frames while the rendering runs.
      takenAfter = static_cast<int64_t>(Tapped().size() / 2);
    };
    PlayToEnd();
    ASSERT_GE(takenAtChange, 0);
    ASSERT_GT(latency, 0);
    // The margin (30 ms) and what the device had taken meanwhile, far below the ring's 800 ms.
    EXPECT_LE(latency, 4410);
    const std::vector<float> got = Tapped();
    const std::vector<float> all = Frames(0, count);
    int64_t firstNew = -1, oldAfterNew = 0, wrong = 0;
    const int64_t frames = (loop ? 3 : 1) * count;
    ASSERT_GE(static_cast<int64_t>(got.size()), frames * 2);
    for (int64_t f = 0; f < frames; ++f) {
      const float x = all[static_cast<size_t>(f % count) * 2], y = got[static_cast<size_t>(f) * 2];
      if (y == -x && x != 0 && firstNew < 0) firstNew = f;
      if (y == x && x != 0 && firstNew >= 0) ++oldAfterNew;
      if (y != x && y != -x) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(oldAfterNew, 0);
    ASSERT_GE(firstNew, takenAtChange);
    EXPECT_LE(firstNew - takenAtChange, latency + (takenAfter - takenAtChange));
    RecordProperty(loop ? "latency_frames_loop" : "latency_frames", std::to_string(firstNew - takenAtChange));
    onPosition = nullptr;
    player.reset();
    tapped.clear();
  }
}

// With loop the frame after the last is the first, inside a segment; N passes play N times.
TEST_F(Player, LoopJoinsThePassesSeamlessly) {
  Open(44100, 2, 20000);
  MakePlayer();
  Prepare(1234, 3001, true, 5);
  PlayToEnd();
  std::vector<float> expected;
  const std::vector<float> range = Frames(1234, 3001);
  for (int i = 0; i < 5; ++i) expected.insert(expected.end(), range.begin(), range.end());
  const std::vector<float> got = Tapped();
  ASSERT_GE(got.size(), expected.size());
  EXPECT_TRUE(Head(got, expected.size()) == expected);
  EXPECT_TRUE(SilentFrom(got, expected.size()));
  // Each pass reports positions from its own start.
  for (int64_t p : positions) EXPECT_LE(p, 3001);
}

TEST_F(Player, EndlessLoopPlaysUntilStopped) {
  Open(22050, 1, 30000);
  MakePlayer();
  Prepare(100, 7777, true);
  onPosition = [&](int64_t) {
    if (positions.size() == 50) player->Stop(false);
  };
  PlayToEnd();
  const std::vector<float> got = Tapped();
  const std::vector<float> range = Frames(100, 7777);
  ASSERT_GT(got.size(), 3 * range.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != range[i % range.size()]) FAIL() << "frame " << i << " differs";
  EXPECT_FALSE(player->Playing());
}

TEST_F(Player, LoopingNothingIsRefused) {
  Open(44100, 2, 1000);
  MakePlayer();
  Prepare(500, 0, true);
  EXPECT_FALSE(player->Prepared());
  PlayToEnd();
  EXPECT_THAT(statuses, ElementsAre(false));
  EXPECT_TRUE(Tapped().empty());
  // Nothing waits for playback: an edit runs at once.
  doc->DeleteRange(0, 99);
  EXPECT_EQ(doc->Length(), 900);
}

// Pausing stops the device and the position events; resuming continues at the same frame.
TEST_F(Player, PauseResumesAtTheSameFrame) {
  Open(44100, 2, 2 * 44100);
  MakePlayer();
  Prepare(0, 2 * 44100);
  size_t atPause = 0;
  std::thread resumer;
  onPosition = [&](int64_t) {
    if (positions.size() != 10) return;
    player->PauseResume();
    EXPECT_TRUE(player->Paused());
    atPause = positions.size();
    resumer = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      host.Post([&] {
        EXPECT_EQ(positions.size(), atPause) << "position events while paused";
        player->PauseResume();
      });
    });
  };
  PlayToEnd();
  resumer.join();
  EXPECT_FALSE(player->Paused());
  EXPECT_THAT(statuses, ElementsAre(true, false));
  const std::vector<float> got = Tapped();
  ASSERT_GE(got.size(), 2u * 2 * 44100);
  EXPECT_TRUE(Head(got, 2 * 2 * 44100) == Frames(0, 2 * 44100));
  EXPECT_EQ(positions[atPause], positions[atPause - 1] + 2205);
}

TEST_F(Player, VolumeIsAppliedAsGain) {
  Open(44100, 1, 10000);
  for (const int32_t volume : {-600, -10000}) {
    MakePlayer();
    player->SetVolume(volume);
    Prepare(0, 10000);
    PlayToEnd();
    const float gain = volume == -10000 ? 0.0f : static_cast<float>(std::pow(10.0, volume / 2000.0));
    std::vector<float> expected = Frames(0, 10000);
    for (float& v : expected) v *= gain;
    EXPECT_TRUE(Head(Tapped(), expected.size()) == expected) << volume;
    tapped.clear();
  }
}

TEST_F(Player, LevelsOfWhatWasHeard) {
  WriteSoundFile(Path("sine.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 44100,
                 [](int64_t f, int c) { return c == 0 ? 0.5f * static_cast<float>(std::sin(f * 0.1)) : 0.0f; });
  doc = std::make_unique<Twavefile>();
  doc->LoadFile(Path("sine.wav"));
  MakePlayer();
  Prepare(0, 44100);
  int32_t levels[2] = {-1, -1};
  onPosition = [&](int64_t) {
    if (positions.size() == 5) player->GetLevels(levels);
  };
  PlayToEnd();
  // RMS of 0.5·sin: 0.3536, -9.03 dB -> trunc(-9.03 · 127/90 + 128) = 115; silence -> 0.
  EXPECT_EQ(levels[0], 115);
  EXPECT_EQ(levels[1], 0);
}

TEST_F(Player, DeviceChangeStopsWithStatusFalse) {
  Open(44100, 2, 5 * 44100);
  MakePlayer(4);
  Prepare(0, 5 * 44100, true);
  onPosition = [&](int64_t) {
    if (positions.size() == 3) {
      onPosition = nullptr;
      player->SetDevice(nullptr);
    }
  };
  PlayToEnd();
  EXPECT_FALSE(player->Playing());
  EXPECT_FALSE(player->Prepared());
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses.front(), true);
  EXPECT_EQ(statuses.back(), false);
  // It plays again on the new device.
  tapped.clear();
  Prepare(0, 1000);
  PlayToEnd();
  EXPECT_TRUE(Head(Tapped(), 2000) == Frames(0, 1000));
}

// An edit asked for while the document plays waits until playback has ended, so it never
// replaces the piece table under the player.
TEST_F(Player, EditWaitsUntilPlaybackHasStopped) {
  Open(44100, 2, 44100);
  MakePlayer();
  Prepare(0, 44100);
  closeOnStop = false;
  const std::vector<float> before = Frames(0, 44100);
  std::vector<std::string> order;
  player->OnStatus = [&](bool playing) { order.push_back(playing ? "start" : "stop"); };
  doc->OnReady = [&](Twavefile&, bool) { order.push_back("edited"); };
  player->Start();
  doc->DeleteRange(0, 999);
  EXPECT_THAT(order, ElementsAre("start", "stop", "edited"));
  EXPECT_EQ(doc->Length(), 43100);
  EXPECT_TRUE(Head(Tapped(), before.size()) == before);
}

}  // namespace
