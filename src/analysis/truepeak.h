// The true peak of a signal: the largest magnitude of the band-limited waveform its samples
// describe, which lies between samples and above the sample peak wherever the waveform turns
// there. The four-times oversampling that loudness meters use reads several tenths of a decibel
// low on ordinary material; this meter finds the peak within a few hundredths.
//
// Every gap between samples gets a cheap estimate (four points from a short interpolator);
// gaps where the estimate turns and comes within a margin of the largest peak so far are
// searched finely with a long windowed-sinc interpolator: eight points, then thirty-two around
// the best, then a parabola through the three best. The cost therefore follows the number of
// peaks near the top, not the length of the signal times the length of the long filter.
#pragma once

#include <cstdint>
#include <vector>

class TTruePeakMeter {
 public:
  explicit TTruePeakMeter(int channels);

  // Appends interleaved frames of all channels.
  void Add(const float* frames, int64_t count);
  // Appends frames of one channel only (the others of this meter get nothing).
  void AddChannel(int channel, const float* samples, int64_t count);
  // Ends the signal (silence follows it) and examines what is left.
  void Finish();
  // Linear; after Finish.
  double Peak(int channel) const { return channels_[channel].peak; }

 private:
  struct TChannel {
    std::vector<float> x;  // samples not yet examined, with the context before them
    int64_t next = 0;      // index in x of the next gap to examine
    double peak = 0;
    float previousEstimate = 0;  // the estimate of the gap before `next`
    bool previousRising = false;
  };
  void Examine(TChannel& ch, bool final);
  double Refine(const TChannel& ch, int64_t gap) const;
  double Interpolate(const float* x, int64_t gap, int phase) const;

  std::vector<TChannel> channels_;
};
