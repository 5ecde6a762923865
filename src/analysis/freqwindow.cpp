/*
 * Runs the Frequency Analysis as a document effect that fills a TSpectrum. The FFT size and window
 * choices live in one static TFrequencyRequest; ApplyParams checks new settings before storing
 * them. Configure sets up the spectrum from those choices, Analyze passes every block of frames to
 * it, and Finish completes the spectrum and then calls onFinish. FrequencyAnalysisCommand wraps
 * the effect in RunEffect for the selection or the whole document.
 */
#include "analysis/freqwindow.h"

#include <algorithm>
#include <charconv>

#include "effects/sliders.h"
#include "engine/wavfile.h"

const std::vector<int>& TFrequencyRequest::Sizes() {
  static const std::vector<int> sizes = {32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
  return sizes;
}

void TFrequencyRequest::ApplyParams(const TParams& params) {
  // Changes go to a copy that is assigned only after every key has passed, so one bad key leaves
  // all settings unchanged.
  TFrequencyRequest next = *this;
  for (const auto& [key, value] : params) {
    if (key == "size") {
      int n = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
      // The number must use the whole text: "1024x" stops early and fails the end check. It must
      // also be in Sizes, so "1000" is refused.
      if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
          std::find(Sizes().begin(), Sizes().end(), n) == Sizes().end())
        throw EParamError("size must be a power of two from 32 to 32768, not '" + value + "'");
      next.fftSize = n;
    } else if (key == "window") {
      next.windowType = ChoiceParam(key, value, TSpectrum::WindowNames());
    } else {
      throw EParamError("unknown setting '" + key + "' for Frequency Analysis (size, window)");
    }
  }
  *this = next;
}

TFrequencyRequest& FrequencySettings() {
  static TFrequencyRequest request;
  return request;
}

TFrequencyAnalyzer::TFrequencyAnalyzer(Twavefile& document, TSpectrum& spectrum,
                                       std::function<void()> onFinish)
    : TEffect(document), spectrum(spectrum), onFinish(std::move(onFinish)) {}

bool TFrequencyAnalyzer::Configure(bool /*hasSelection*/) {
  const TFrequencyRequest& request = FrequencySettings();
  // TSpectrum::Setup raises for more than two channels, so a wider document is analysed as its
  // first two.
  spectrum.Setup(request.fftSize, std::clamp(Channels(), 1, 2), SampleRate(), request.windowType);
  return true;
}

int32_t TFrequencyAnalyzer::Analyze(const float* buffer, int32_t frames) {
  spectrum.Feed(buffer, frames);
  // Every frame is consumed; the spectrum buffers partial blocks itself.
  return frames;
}

void TFrequencyAnalyzer::Finish() {
  spectrum.Finish();
  if (onFinish) onFinish();
}

bool FrequencyAnalysisCommand(Twavefile& doc, TSpectrum& spectrum, bool hasSelection,
                              int64_t start, int64_t end, std::function<void()> onFinish) {
  if (!doc.Ready()) return false;
  // Returns false at once when the document is not ready; otherwise RunEffect's result is
  // returned.
  return doc.RunEffect(std::make_unique<TFrequencyAnalyzer>(doc, spectrum, std::move(onFinish)),
                       {"Performing Frequency Analysis...", okAnalyse, true, false}, hasSelection,
                       start, end);
}
