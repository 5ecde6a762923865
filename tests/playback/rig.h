// A document of noise-like frames and a player on the virtual device whose tap records every
// frame the device takes, for the playback tests.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/synchost.h"
#include "engine/wavfile.h"
#include "playback/playunit.h"
#include "playback/virtualdevice.h"
#include "support/testfiles.h"

// A value for every frame and channel that no other frame repeats.
inline float NoiseSample(int64_t frame, int channel) {
  uint64_t x = static_cast<uint64_t>(frame) * 2 + static_cast<uint64_t>(channel) +
               0x9E3779B97F4A7C15ull;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return static_cast<float>(static_cast<int64_t>(x >> 40) - (1 << 23)) /
         static_cast<float>(1 << 24);
}

class PlayerRig : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    host.onMessage = [this](const std::string& caption, const std::string& text, TMsgIcon,
                            unsigned) {
      messages.push_back(caption + ": " + text);
      return TMsgResult::OK;
    };
    host.onException = [this](const std::string& text) { messages.push_back(text); };
  }

  void TearDown() override {
    onPosition = nullptr;
    if (player) {
      player->OnStatus = nullptr;
      player->OnPosition = nullptr;
    }
    player.reset();
    doc.reset();
    TempFolderTest::TearDown();
  }

  // Loads a float WAV of noise-like frames.
  void Open(int rate, int channels, int64_t frames) {
    const std::string path = Path("noise.wav");
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, channels, frames, NoiseSample);
    doc = std::make_unique<Twavefile>();
    doc->LoadFile(path);
    ASSERT_TRUE(doc->Ready());
    ASSERT_EQ(doc->Length(), frames);
  }

  // A player on a virtual device at `speed` times real time, volume at the unchanged level.
  void MakePlayer(double speed = 40, bool waitForNotifications = true) {
    TVirtualOptions options;
    options.speed = speed;
    options.waitForNotifications = waitForNotifications;
    options.tap = [this](const float* frames, int64_t count, int channels) {
      std::lock_guard lock(tapMutex);
      tapped.insert(tapped.end(), frames, frames + count * channels);
    };
    player = std::make_unique<TPlayer>(
        nullptr, [options](const TDSGuid*) { return std::make_unique<TVirtualDevice>(options); });
    player->SetVolume(0);
    player->OnPosition = [this](int64_t frames) {
      positions.push_back(frames);
      if (onPosition) onPosition(frames);
    };
    player->OnStatus = [this](bool playing) {
      statuses.push_back(playing);
      if (!playing && closeOnStop) host.CloseModal();
    };
  }

  void Prepare(int64_t start, int64_t count, bool loop = false, int passes = 0) {
    player->Prepare(*doc, start, count, TPlayer::FloatFormat(doc->SampleRate(), doc->Channels()),
                    loop, passes);
    positions.clear();
    statuses.clear();
  }

  // Starts and runs the main loop until playback has stopped.
  void PlayToEnd() {
    TModalOperation op;
    op.start = [this] { player->Start(); };
    host.RunModal("play", op);
  }

  // The document's frames [start, start + count), interleaved.
  std::vector<float> Frames(int64_t start, int64_t count) {
    std::vector<float> out(static_cast<size_t>(count * doc->Channels()));
    doc->Table()->ReadFrames(0xFFFF, out.data(), start, count);
    return out;
  }

  std::vector<float> Tapped() {
    std::lock_guard lock(tapMutex);
    return tapped;
  }

  TSyncHost host;
  TScopedHost scope{host};
  std::vector<std::string> messages;
  std::unique_ptr<Twavefile> doc;
  std::unique_ptr<TPlayer> player;
  std::mutex tapMutex;
  std::vector<float> tapped;
  std::vector<int64_t> positions;
  std::vector<bool> statuses;
  std::function<void(int64_t)> onPosition;
  bool closeOnStop = true;
};

// The first `n` values of `v`.
inline std::vector<float> Head(const std::vector<float>& v, size_t n) {
  return std::vector<float>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

// Whether every value of `v` from `n` on is 0.
inline bool SilentFrom(const std::vector<float>& v, size_t n) {
  for (size_t i = n; i < v.size(); ++i)
    if (v[i] != 0.0f) return false;
  return true;
}
