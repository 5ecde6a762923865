/*
 * Creates a libebur128 loudness meter, refusing rates below kLoudnessLowestRate.
 */
#include "dsp/audiodsp.h"

ebur128_state* NewLoudnessMeter(unsigned channels, unsigned long rate, int mode) {
  if (rate < kLoudnessLowestRate) return nullptr;
  return ebur128_init(channels, rate, mode);
}
