// The program-wide dialog values of every effect, put back to their start values (each dialog's
// values live for the whole run, so one test would otherwise see another's).
#pragma once

#include "effects/amplifyform.h"
#include "effects/compressorform.h"
#include "effects/declickerform.h"
#include "effects/eqform.h"
#include "effects/fadeform.h"
#include "effects/filterform.h"
#include "effects/limiterform.h"
#include "effects/loudnessform.h"
#include "effects/ngateform.h"
#include "effects/normalizeform.h"
#include "effects/smoothform.h"
#include "engine/editdialogs.h"

inline void ResetEffectSettings() {
  NormalizeSettings() = TNormalizeRequest{};
  AmplifySettings() = TAmplifyRequest{};
  FormatSettings() = TFormatRequest{};
  FadeSettings() = TFadeRequest{};
  FilterSettings() = TFilterRequest{};
  EQSettings() = TEQRequest{};
  NGSettings() = TNGRequest{};
  LimiterSettings() = TLimiterRequest{};
  CompSettings() = TCompRequest{};
  DCSettings() = TDCRequest{};
  LoudnessSettings() = TLoudnessRequest{};
  SmoothSettings() = TSmoothRequest{};
}
