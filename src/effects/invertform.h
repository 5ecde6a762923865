// Invert: turns the waveform upside down. Applying it twice gives the samples back exactly.
#pragma once

#include "engine/effect.h"

class TInvert : public TEffect {
 public:
  explicit TInvert(Twavefile& document) : TEffect(document) {}

  bool Configure(bool hasSelection) override { return true; }
  int32_t Process(float* src, float* dst, int32_t frames) override;
  int32_t Analyze(const float* buffer, int32_t frames) override { return 0; }
};
