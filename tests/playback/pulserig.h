// The real audio path on a machine without a sound card: a private PulseAudio daemon whose float
// null sink "capture" is the sound card (and its monitor the default input). PortAudio reaches it
// through ALSA; the daemon and every client of the test find each other in the test's folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "playback/processes.h"
#include "playback/rig.h"

inline std::vector<float> ReadFloats(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

class PulseRig : public PlayerRig {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    PlayerRig::SetUp();
    ASSERT_TRUE(fs::exists("/usr/bin/pulseaudio") && fs::exists("/usr/bin/parec"))
        << "scripts/setup installs pulseaudio and pulseaudio-utils";
    runtime_ = Path("runtime");
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(Path("home"));
    Save("XDG_RUNTIME_DIR", runtime_);
    Save("HOME", Path("home"));
    Save("PULSE_SERVER", "unix:" + runtime_ + "/pulse/native");
    daemon_ = Spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                     "--disable-shm=yes", "--log-target=stderr",
                     "--load=module-null-sink sink_name=capture format=float32le rate=44100 "
                     "channels=2",
                     "--load=module-native-protocol-unix"},
                    Path("pulse.log"));
    ASSERT_TRUE(
        WaitFor([&] { return fs::exists(runtime_ + "/pulse/native"); }, std::chrono::seconds(15)))
        << "the PulseAudio daemon did not start";
  }

  void TearDown() override {
    Finish(daemon_);
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
    PlayerRig::TearDown();
  }

  void Save(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

  std::string runtime_;
  pid_t daemon_ = -1;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
