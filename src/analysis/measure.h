// Levels and loudness of a range in one analysis pass: per channel and overall, the peak, the RMS
// level and the DC offset, and the EBU R128 integrated loudness, loudness range and true peak
// (libebur128; the true peak from a finer interpolation than the standard's, see truepeak.h). What a person otherwise runs a separate meter for before mastering or delivery.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/truepeak.h"
#include "dsp/audiodsp.h"
#include "engine/effect.h"

struct TLevels {
  int channel = -1;       // document channel, or -1 for all measured channels together
  double peak = 0;        // largest absolute sample
  double rms = 0;         // root mean square, linear
  double dc = 0;          // mean sample value
  // Below the rates loudness can be weighted at (kLoudnessLowestRate) the two that follow stay
  // unmeasured: -inf and NaN.
  double loudness = 0;    // integrated, LUFS (-inf when the gating leaves nothing)
  double range = 0;       // loudness range, LU
  double truePeak = 0;    // linear; 20·log10 gives dBTP
};

struct TMeasurement {
  int64_t frames = 0;
  std::vector<TLevels> channels;  // the channels in the mask, in order
  TLevels overall;
};

class TMeasure : public TEffect {
 public:
  TMeasure(Twavefile& document, TMeasurement& result);

  bool Configure(bool hasSelection) override;
  int32_t Analyze(const float* buffer, int32_t frames) override;
  void Finish() override;

 private:
  struct TChannel {
    int channel = 0;
    double peak = 0, sum = 0, squares = 0;
    audiodsp::Handle<ebur128_state> meter;  // this channel alone
  };
  TMeasurement& result;
  std::vector<TChannel> measured;
  audiodsp::Handle<ebur128_state> meter;  // all measured channels together
  std::unique_ptr<TTruePeakMeter> truePeak;
  std::vector<float> picked;              // each measured channel of one block, one after another
  int64_t frames = 0;
};

// Measures the selection (or the whole document) into `result`; true when it completed. Refuses
// when no channel is selected.
bool MeasureCommand(Twavefile& doc, TMeasurement& result, bool hasSelection, int64_t start,
                    int64_t end);
