/*
 * Defines the noise gate's four bars and their shared request, and builds the gate processor at
 * the document's rate for one or two channels.
 */
#include "effects/ngateform.h"

#include <algorithm>

#include "engine/wavfile.h"

// Positions are tenths: attack and release 0.1 to 500 ms starting at 50 and 100, threshold −60 to
// 0 dB starting at −45, makeup −30 to +30 dB starting at 0.
TNGRequest::TNGRequest()
    : TSliderRequest("Noise Gate", {{"attack", "Attack (ms)", 0, 1, 5000, 500, 500, 0.1},
                                    {"release", "Release (ms)", 1, 1, 5000, 1000, 1000, 0.1},
                                    {"threshold", "Threshold (dB)", 2, -600, 0, -450, -450, 0.1},
                                    {"makeup", "Makeup (dB)", 3, -300, 300, 0, 0, 0.1}}) {
  hasBypass = true;
}

TNGRequest& NGSettings() {
  static TNGRequest request;
  return request;
}

TNGFilter::TNGFilter(Twavefile& document)
    : TProcessorEffect(document, NGSettings(),
                       NewNGate(static_cast<int>(document.SampleRate()),
                                std::clamp(document.Channels(), 1, 2))) {}
