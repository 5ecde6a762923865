// Sample-rate and channel-count conversion in one step, for Convert Format and for pasting a
// clip of another format.
#pragma once

#include "dsp/audiodsp.h"
#include "engine/effect.h"

class TResample : public TEffect {
 public:
  TResample(Twavefile& document, uint32_t sourceRate, int sourceChannels, uint32_t targetRate,
            int targetChannels);
  ~TResample() override;

  bool Configure(bool hasSelection) override { return true; }
  int32_t Process(float* src, float* dst, int32_t frames) override;
  int32_t Analyze(const float* buffer, int32_t frames) override { return 0; }
  int32_t Flush(float* dst) override;
  int32_t Drain(float* dst) override;

 private:
  audiodsp::SRC2* handle_ = nullptr;
  int sourceChannels_;
  int targetChannels_;
};
