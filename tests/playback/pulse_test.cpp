// The real output path on a machine without a sound card: a private PulseAudio daemon with a
// float null sink is the sound card, PortAudio reaches it through ALSA, and a recording of the
// sink's monitor is what was heard. It must hold the range's frames in order and nothing else.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unordered_map>

#include "playback/processes.h"
#include "playback/pulserig.h"
#include "support/testpaths.h"

namespace fs = std::filesystem;

namespace {

// What a recording holds of `expected` (stereo): every frame that is not silence must be one of
// the expected frames, each after the one before it; returns how many were found.
struct THeard {
  int64_t found = 0;
  int64_t foreign = 0;
  int64_t outOfOrder = 0;
};

THeard Compare(const std::vector<float>& recorded, const std::vector<float>& expected) {
  const auto key = [](const float* frame) {
    uint64_t a, b;
    uint32_t l, r;
    std::memcpy(&l, frame, 4);
    std::memcpy(&r, frame + 1, 4);
    a = l;
    b = r;
    return (a << 32) | b;
  };
  std::unordered_map<uint64_t, int64_t> index;
  for (size_t f = 0; f + 1 < expected.size(); f += 2) index[key(&expected[f])] = f / 2;
  THeard heard;
  int64_t last = -1;
  for (size_t f = 0; f + 1 < recorded.size(); f += 2) {
    if (recorded[f] == 0.0f && recorded[f + 1] == 0.0f) continue;
    const auto at = index.find(key(&recorded[f]));
    if (at == index.end()) {
      ++heard.foreign;
      continue;
    }
    if (at->second <= last) ++heard.outOfOrder;
    last = at->second;
    ++heard.found;
  }
  return heard;
}

class PulsePlayback : public PulseRig {
 protected:
  void SetUp() override {
    PulseRig::SetUp();
    if (HasFatalFailure()) return;
    // A recorder that asks for little latency makes the sink run in small blocks; its first
    // bytes show the sink is running.
    recorder_ = Spawn({"parec", "--device=capture.monitor", "--latency-msec=20",
                       "--format=float32le", "--rate=44100", "--channels=2", "--raw"},
                      Path("capture.raw"));
    ASSERT_TRUE(WaitFor([&] { return FileSize(Path("capture.raw")) > 0; },
                        std::chrono::seconds(15)))
        << "nothing recorded from the sink's monitor";
  }

  void TearDown() override {
    Finish(recorder_);
    PulseRig::TearDown();
  }

  // Stops the recorder once what was played has had time to arrive; the recording.
  std::vector<float> Recording() {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Finish(recorder_);
    recorder_ = -1;
    return ReadFloats(Path("capture.raw"));
  }

  pid_t recorder_ = -1;
};

void ExpectHeard(const std::vector<float>& recording, const std::vector<float>& expected) {
  const THeard heard = Compare(recording, expected);
  const int64_t frames = static_cast<int64_t>(expected.size() / 2);
  EXPECT_EQ(heard.foreign, 0) << "frames that are not the range's";
  EXPECT_EQ(heard.outOfOrder, 0) << "frames out of order or repeated";
  EXPECT_GE(heard.found * 10, frames * 9) << heard.found << " of " << frames << " frames heard";
  ::testing::Test::RecordProperty("heard", std::to_string(heard.found) + " of " + std::to_string(frames));
}

TEST_F(PulsePlayback, PlayerPlaysTheRangeThroughPortAudio) {
  TDSDevices devices;
  devices.Enumerate();
  ASSERT_GE(devices.Count(), 2) << "PortAudio does not see the daemon";
  EXPECT_FALSE(devices.Item(0).Guid.has_value());

  Open(44100, 2, 3 * 44100);
  player = std::make_unique<TPlayer>(nullptr);
  player->SetVolume(0);
  bool ended = false;
  player->OnStatus = [&](bool playing) {
    if (!playing) {
      ended = true;
      host.CloseModal();
    }
  };
  player->Prepare(*doc, 12345, 66150, TPlayer::FloatFormat(44100, 2), false);
  ended = false;
  // A player that never ends would hang the test; it fails it instead.
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    if (!WaitFor([&] { return done.load(); }, std::chrono::seconds(60)))
      host.Post([&] { player->Stop(false); });
  });
  const auto start = Clock::now();
  TModalOperation op;
  op.start = [&] { player->Start(); };
  host.RunModal("play", op);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  watchdog.join();
  EXPECT_TRUE(ended);
  EXPECT_LT(seconds, 30) << "playback did not end by itself";
  player->OnStatus = nullptr;
  player.reset();
  ExpectHeard(Recording(), Frames(12345, 66150));
}

// A preview's settings change in the middle of playback (the sign of the audio flips): the
// recording holds the range's frames up to a point and the flipped frames from the next one on,
// and the player puts the change less than 100 ms of audio after what was being heard.
TEST_F(PulsePlayback, APreviewChangeIsHeardWithinATenthOfASecond) {
  Open(44100, 2, 3 * 44100);
  player = std::make_unique<TPlayer>(nullptr);
  player->SetVolume(0);
  float gain = 1.0f;
  doc->PreviewHook = [&gain](float* src, float* dst, int32_t frames) {
    for (int32_t i = 0; i < frames * 2; ++i) dst[i] = src[i] * gain;
    return frames;
  };
  int notifications = 0;
  int64_t latency = -1;
  player->OnPosition = [&](int64_t) {
    if (++notifications != 20) return;
    gain = -1.0f;
    latency = player->Rerender();
  };
  player->OnStatus = [&](bool playing) {
    if (!playing) host.CloseModal();
  };
  constexpr int64_t kCount = 2 * 44100;
  player->Prepare(*doc, 0, kCount, TPlayer::FloatFormat(44100, 2), false);
  TModalOperation op;
  op.start = [&] { player->Start(); };
  host.RunModal("play", op);
  player->OnStatus = nullptr;
  player->OnPosition = nullptr;
  player.reset();
  const std::vector<float> recording = Recording();
  ASSERT_GT(latency, 0);
  EXPECT_LT(latency, 4410) << "frames heard before the change";
  RecordProperty("latency_ms", std::to_string(latency * 1000 / 44100));
  std::printf("preview change heard after %.1f ms on the PulseAudio null sink\n",
              latency * 1000.0 / 44100);
  // The original frames and the flipped ones, as one continuous run of the range.
  std::vector<float> original = Frames(0, kCount), flipped = original;
  for (float& v : flipped) v = -v;
  const THeard before = Compare(recording, original), after = Compare(recording, flipped);
  EXPECT_GT(before.found, 0);
  EXPECT_GT(after.found, 0);
  EXPECT_EQ(before.found + after.found, before.found + before.foreign);
  EXPECT_GE((before.found + after.found) * 10, kCount * 9);
  EXPECT_EQ(before.outOfOrder + after.outOfOrder, 0);
  // Nothing of the old sound after the new one began: the last original frame heard is the
  // frame before the first flipped one.
  const auto value = [](const float* frame) {
    uint64_t l = 0, r = 0;
    std::memcpy(&l, frame, 4);
    std::memcpy(&r, frame + 1, 4);
    return (l << 32) | r;
  };
  std::unordered_map<uint64_t, int64_t> oldFrames, newFrames;
  for (size_t f = 0; f + 1 < original.size(); f += 2) {
    oldFrames[value(&original[f])] = static_cast<int64_t>(f / 2);
    newFrames[value(&flipped[f])] = static_cast<int64_t>(f / 2);
  }
  int64_t lastOld = -1, firstNew = -1, lastOldFrame = -1, firstNewFrame = -1;
  for (size_t f = 0; f + 1 < recording.size(); f += 2) {
    const auto o = oldFrames.find(value(&recording[f]));
    const auto n = newFrames.find(value(&recording[f]));
    if (n != newFrames.end() && firstNew < 0) firstNew = f / 2, firstNewFrame = n->second;
    if (o != oldFrames.end()) lastOld = f / 2, lastOldFrame = o->second;
  }
  EXPECT_EQ(firstNewFrame, lastOldFrame + 1);
  EXPECT_LT(lastOld, firstNew);
}

TEST_F(PulsePlayback, CliPlaysTheSelection) {
  Open(44100, 2, 3 * 44100);
  const std::string command = std::string(CliPath()) + " open " + Path("noise.wav") +
                              " select 44100 88199 play >" + Path("cli.out") + " 2>" +
                              Path("cli.err");
  EXPECT_EQ(RunCommand(command), 0);
  std::ifstream err(Path("cli.err"));
  const std::string errors((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_EQ(errors, "") << "nothing of the audio system's probing reaches the terminal";
  ExpectHeard(Recording(), Frames(44100, 44100));
}

TEST_F(PulsePlayback, CliStopsOnInterrupt) {
  Open(44100, 2, 44100);
  const pid_t cli = Spawn({CliPath(), "open", Path("noise.wav"), "play", "loop=1000"},
                          Path("cli.out"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(cli, SIGINT);
  int status = 0;
  bool ended = WaitFor([&] { return waitpid(cli, &status, WNOHANG) == cli; }, std::chrono::seconds(20));
  if (!ended) Finish(cli, SIGKILL);
  ASSERT_TRUE(ended) << "play did not stop on Ctrl+C";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  const std::vector<float> recording = Recording();
  // What was heard is the document again and again, in order within each pass.
  const THeard heard = Compare(recording, Frames(0, 44100));
  EXPECT_EQ(heard.foreign, 0);
  EXPECT_GT(heard.found, 0);
}

// A sound server that stops answering ends the step with a message instead of a hang.
TEST_F(PulsePlayback, CliEndsWhenTheOutputStalls) {
  Open(44100, 2, 44100);
  const pid_t cli = Spawn({CliPath(), "open", Path("noise.wav"), "play", "loop=1000"},
                          Path("cli.out"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(daemon_, SIGSTOP);
  int status = 0;
  const bool ended =
      WaitFor([&] { return waitpid(cli, &status, WNOHANG) == cli; }, std::chrono::seconds(40));
  kill(daemon_, SIGCONT);
  if (!ended) Finish(cli, SIGKILL);
  ASSERT_TRUE(ended) << "play hung on a server that stopped";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  std::ifstream err(Path("cli.out.err"));
  const std::string errors((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_EQ(errors, "Error: The output device stopped taking audio; playback was ended.\n");
}

}  // namespace
