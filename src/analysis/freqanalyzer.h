// The average power spectrum of a range: blocks of N frames are windowed, transformed and their
// power per frequency bin accumulated, one spectrum per channel. The result is normalised so that
// a full-scale sine centred on a bin reads 0 dB, whatever the window.
//
// Each channel gets its own spectrum rather than one of the channels' sum: a sum shows identical
// channels 6 dB too high and cancels whatever is out of phase between them, so it misreads
// ordinary stereo; separate curves keep every level true and show which channel holds a hum or a
// hiss.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dsp/audiodsp.h"

class TSpectrum {
 public:
  static constexpr int kMinSize = 32;
  static constexpr int kMaxSize = 32768;
  static constexpr int kWindowTypes = 11;
  // The level of a bin without power (and of everything before an analysis), in dB below full
  // scale.
  static constexpr float kFloorDb = 120.0f;

  // The window list, index = window type.
  static const std::vector<std::string>& WindowNames();
  // The window of `type` for size n, as the spectrum applies it.
  static std::vector<float> Window(int type, int n);

  // Starts a new analysis; the previous result is dropped. Raises std::invalid_argument for a
  // size that is not a power of two from 32 to 32768, a window type outside 0..10, or a channel
  // count outside 1..2.
  void Setup(int size, int channels, uint32_t sampleRate, int windowType);
  // Appends interleaved frames; every full block is transformed.
  void Feed(const float* samples, int64_t frames);
  // Transforms what is left (zero-padded) and normalises: the spectrum is then ready.
  void Finish();

  bool Ready() const { return ready; }
  int Size() const { return size; }
  int Bins() const { return bins; }
  int Channels() const { return channels; }
  uint32_t SampleRate() const { return sampleRate; }
  int WindowType() const { return windowType; }
  int64_t Blocks() const { return blocks; }
  // The mean of (2 |X_k| / window sum)² over the blocks, for one channel's bin.
  double Power(int channel, int bin) const;
  // The bin's level as dB below full scale (a positive number); kFloorDb when nothing is known.
  float LevelDb(int channel, int bin) const;
  // The centre frequency of a bin in Hz.
  double BinFrequency(int bin) const { return bin * double(sampleRate) / size; }

  // The plot, for a picture whose spectrum area spans x 38 … plotRight and y 0 … plotBottom
  // (0 dB at the top, -100 dB at the bottom): one point per bin. Empty when not ready.
  std::vector<std::pair<int, int>> PlotPoints(int channel, int plotRight, int plotBottom) const;
  // Frequency in Hz and level in dB (0 or below) under picture column x; both 0 left of the plot.
  std::pair<int, double> ReadOut(int channel, int x, int plotRight) const;

 private:
  void ProcessBlock();

  uint32_t sampleRate = 44100;
  int size = 0;
  int bins = 0;
  int channels = 0;
  int windowType = 2;
  std::vector<float> window;
  float windowSum = 0;
  std::vector<float> block;  // size × channels interleaved floats waiting for the transform
  int64_t blockFill = 0;     // floats in block
  std::vector<float> work;
  std::vector<std::vector<double>> power;  // per channel, bins + 1 values
  int64_t blocks = 0;
  audiodsp::Handle<audiodsp::FFT> fft;
  bool ready = false;
};
