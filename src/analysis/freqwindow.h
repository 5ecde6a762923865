// The frequency analysis as a document operation: an analysis-only effect that feeds the range to
// a TSpectrum. The Frequency Analysis window keeps the spectrum and its FFT size and window
// choices; corvalent-cli fills the same choices from its command line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "analysis/freqanalyzer.h"
#include "engine/effect.h"

// The window's choices: FFT size and window type. One instance for the whole run.
class TFrequencyRequest : public TDialogRequest {
 public:
  std::string DialogName() const override { return "frequencyform"; }
  // size=32..32768 (a power of two), window=NAME or 0..10 ("hanning", "blackman-harris", ...).
  void ApplyParams(const TParams& params) override;

  // The sizes offered, as the list shows them.
  static const std::vector<int>& Sizes();
  int fftSize = 1024;
  int windowType = 2;  // "Hanning"
};

TFrequencyRequest& FrequencySettings();

class TFrequencyAnalyzer : public TEffect {
 public:
  // `onFinish` runs on the main thread once the spectrum is ready (the window draws it).
  TFrequencyAnalyzer(Twavefile& document, TSpectrum& spectrum, std::function<void()> onFinish = {});

  // Sets the spectrum up with the window's choices; always true.
  bool Configure(bool hasSelection) override;
  int32_t Analyze(const float* buffer, int32_t frames) override;
  void Finish() override;

 private:
  TSpectrum& spectrum;
  std::function<void()> onFinish;
};

// Runs the analysis of the selection (or the whole document) into `spectrum`, as the window's
// Update button does; true when it completed. Refuses, like the other effects, when no channel is
// selected.
bool FrequencyAnalysisCommand(Twavefile& doc, TSpectrum& spectrum, bool hasSelection,
                              int64_t start, int64_t end, std::function<void()> onFinish = {});
