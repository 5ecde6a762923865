// The PortAudio side of the output layer (used by ddirectsound.cpp only).
#pragma once

#include <memory>

#include "playback/ddirectsound.h"

class TPaSession;

class TDirectSound::TPortAudioDevice {
 public:
  explicit TPortAudioDevice(const TDSGuid* guid);
  ~TPortAudioDevice();
  std::unique_ptr<TDSStream> OpenStream(TDirectSoundBuffer& buffer);

 private:
  std::shared_ptr<TPaSession> session_;
  int device_ = -1;
};
