// Reverse. Reading a piece table backwards one frame at a time would be slow, so the pipeline
// hands over whole blocks, last block first; flipping each block here finishes the job.
#pragma once

#include "engine/effect.h"

class TReverse : public TEffect {
 public:
  explicit TReverse(Twavefile& document) : TEffect(document) {}

  bool Configure(bool hasSelection) override { return true; }
  // Frame i of src becomes frame frames − 1 − i of dst, all channels of a frame together.
  int32_t Process(float* src, float* dst, int32_t frames) override;
  int32_t Analyze(const float* buffer, int32_t frames) override { return 0; }
};
