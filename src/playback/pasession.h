// PortAudio's lifetime and the quiet it needs, shared by the output and the input side.
#pragma once

#include <portaudio.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "playback/ddirectsound.h"

// Every call that opens, starts, stops or closes a stream, or starts and ends PortAudio, holds it.
std::mutex& PaSessionMutex();

// The audio back ends (ALSA, JACK, PulseAudio) print what they find wrong while they probe and
// open devices; none of it is the user's business. Standard error goes to /dev/null meanwhile.
class TQuietStderr {
 public:
  TQuietStderr();
  ~TQuietStderr();
  TQuietStderr(const TQuietStderr&) = delete;
  TQuietStderr& operator=(const TQuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// PortAudio runs while something uses it: a device list being made, or an open stream. Each
// first use starts it afresh, so the devices it lists are the ones there now.
class TPaSession {
 public:
  // The running session, or a new one; null when PortAudio does not start (see InitError).
  static std::shared_ptr<TPaSession> Acquire();
  ~TPaSession();
  TPaSession(const TPaSession&) = delete;
  TPaSession& operator=(const TPaSession&) = delete;
  // Why PortAudio could not start, from its last attempt.
  static std::string InitError();

 private:
  TPaSession();
  bool ok_ = false;
};

// PortAudio's reason for a failure, with the host's own words when PortAudio only passes them on.
std::string PaReason(PaError error);
// The name of the host API (ALSA, JACK, ...) a device belongs to.
std::string PaHostApiName(const PaDeviceInfo* info);
// The devices with inputs (or outputs): the system's default first, as "Default input (NAME)"
// ("Default output (NAME)"), then each device. Empty when there is none or PortAudio does not
// start.
std::vector<TDSDevice> ListPaDevices(bool inputs);
