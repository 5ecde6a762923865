/*
 * Starts and ends PortAudio on demand and keeps the audio back ends quiet. One mutex serialises
 * the library's global calls, and a scoped guard points standard error at /dev/null while they
 * run. Sessions are shared through a weak reference, so Pa_Terminate runs when the last holder
 * lets go. It also turns PortAudio errors and host API info into text and builds the device lists
 * both sides use.
 */
#include "playback/pasession.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {
// Installed as ALSA's error handler, so ALSA's messages are dropped instead of printed.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

PaError g_initError = paNoError;
}  // namespace

std::mutex& PaSessionMutex() {
  static std::mutex mutex;
  return mutex;
}

TQuietStderr::TQuietStderr() {
  // Flushed first so that text already buffered goes to the real standard error, not to /dev/null.
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Redirected only when the original could be saved, so the destructor restores whatever it
  // redirected.
  if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  if (null >= 0) close(null);
}

TQuietStderr::~TQuietStderr() {
  std::fflush(stderr);
  if (saved_ >= 0) {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
}

std::shared_ptr<TPaSession> TPaSession::Acquire() {
  std::lock_guard lock(PaSessionMutex());
  // Only a weak reference is kept: once the last user drops the session, PortAudio terminates, and
  // the next Acquire initialises it again with the devices present then.
  static std::weak_ptr<TPaSession> current;
  if (auto session = current.lock()) return session;
  std::shared_ptr<TPaSession> session(new TPaSession);
  // A failed session is destroyed here while the mutex is held; its destructor returns before
  // locking because ok_ is false, so the mutex is not locked twice.
  if (!session->ok_) return nullptr;
  current = session;
  return session;
}

TPaSession::TPaSession() {
  snd_lib_error_set_handler(QuietAlsa);
  TQuietStderr quiet;
  g_initError = Pa_Initialize();
  ok_ = g_initError == paNoError;
}

TPaSession::~TPaSession() {
  if (!ok_) return;
  std::lock_guard lock(PaSessionMutex());
  TQuietStderr quiet;
  Pa_Terminate();
}

std::string TPaSession::InitError() {
  std::lock_guard lock(PaSessionMutex());
  return Pa_GetErrorText(g_initError);
}

std::string PaReason(PaError error) {
  std::string reason = Pa_GetErrorText(error);
  if (error == paUnanticipatedHostError) {
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    if (host && host->errorText && *host->errorText) reason += std::string(": ") + host->errorText;
  }
  return reason;
}

std::string PaHostApiName(const PaDeviceInfo* info) {
  const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
  return api && api->name ? api->name : "";
}

std::vector<TDSDevice> ListPaDevices(bool inputs) {
  const std::shared_ptr<TPaSession> session = TPaSession::Acquire();
  if (!session) return {};
  const auto usable = [inputs](const PaDeviceInfo* info) {
    return info && (inputs ? info->maxInputChannels : info->maxOutputChannels) > 0;
  };
  std::vector<TDSDevice> devices;
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!usable(info)) continue;
    devices.push_back({TDSGuid{PaHostApiName(info), info->name}, info->name, PaHostApiName(info)});
  }
  // With no usable device, the list is empty and has no default entry either.
  if (devices.empty()) return {};
  const PaDeviceInfo* fallback =
      Pa_GetDeviceInfo(inputs ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice());
  const PaDeviceInfo* info = usable(fallback) ? fallback : nullptr;
  // When the system default is not usable, the default entry is named after the first listed
  // device and takes its host API.
  const std::string name = info ? info->name : devices.front().Description;
  devices.insert(
      devices.begin(),
      TDSDevice{std::nullopt,
                std::string(inputs ? "Default input (" : "Default output (") + name + ")",
                info ? PaHostApiName(info) : devices.front().Module});
  return devices;
}
