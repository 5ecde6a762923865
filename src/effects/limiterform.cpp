/*
 * Defines the limiter's three bars and the one request all limiter runs share, and builds the
 * processor at the document's rate for one or two channels.
 */
#include "effects/limiterform.h"

#include <algorithm>

#include "engine/wavfile.h"

// Positions are tenths: release 1 to 100 ms starting at 25, ceiling and threshold −30 to 0 dB
// starting at 0; tags 0, 1 and 2 are the processor's parameter indices.
TLimiterRequest::TLimiterRequest()
    : TSliderRequest("Limiter", {{"release", "Release (ms)", 0, 10, 1000, 250, 250, 0.1},
                                 {"ceiling", "Ceiling (dB)", 1, -300, 0, 0, 0, 0.1},
                                 {"threshold", "Threshold (dB)", 2, -300, 0, 0, 0, 0.1}}) {
  hasBypass = true;
}

TLimiterRequest& LimiterSettings() {
  static TLimiterRequest request;
  return request;
}

TLimiter::TLimiter(Twavefile& document)
    : TProcessorEffect(document, LimiterSettings(),
                       NewLimiter(static_cast<int>(document.SampleRate()),
                                  std::clamp(document.Channels(), 1, 2))) {}
