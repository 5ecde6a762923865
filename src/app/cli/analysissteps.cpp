// The analysis steps: the power spectrum and the level and loudness measurement of the selection
// (or the whole document), each printed as one line of JSON.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "analysis/freqwindow.h"
#include "analysis/measure.h"
#include "app/cli/session.h"

namespace {

// A rounded number; JSON has no infinities or NaN.
std::string Fixed(double value, int decimals) {
  // Infinities and NaN become null: -inf loudness, or the NaN range when no meter exists.
  if (!std::isfinite(value)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // A tiny negative value rounds to "-0.00"; print it as 0.
  const std::string s = text;
  // "-0.00" has no character besides '-', '0' and '.', so its sign is dropped. "-0.01" contains
  // '1' and keeps its sign.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) return s.substr(1);
  return s;
}

// A linear 0.5 gives -6.02. A linear 0 gives -inf, which Fixed prints as null.
std::string Decibels(double linear) { return Fixed(20 * std::log10(linear), 2); }

// Runs an analysis command and tells whether it produced a result to print.
TStatus Analyse(TSession& s, const TStep& step, const std::function<bool()>& command) {
  bool done = false;
  const TOutcome outcome = s.Call([&] { done = command(); });
  // An interrupt is checked first, so it wins over any complaint or result from the command.
  if (g_interruptSignal != 0) return TStatus::Interrupted;
  if (outcome.complained) return TStatus::Failed;
  // No operation ran: the step succeeds with a note, and the caller prints no JSON because no
  // result was produced.
  if (outcome.operations == 0) {
    TSession::Note(step, "nothing to do: the document is empty");
    return TStatus::Ok;
  }
  if (!done) {
    // The generic error is printed only when the command has not already printed its own message.
    if (!outcome.printed) std::cerr << "Error: The operation did not complete." << std::endl;
    return TStatus::Failed;
  }
  return TStatus::Ok;
}

void PrepareSpectrum(TStep& step) {
  // Checks the settings on a throwaway request, so a bad size or window raises before any step
  // runs and leaves the shared settings untouched.
  TFrequencyRequest probe;
  probe.ApplyParams(step.params);
}

TStatus Spectrum(TSession& s, const TStep& step) {
  // Writes the shared settings, so a later spectrum step given no settings reuses these.
  FrequencySettings().ApplyParams(step.params);
  const TViewState view = s.Selection();
  TSpectrum spectrum;
  const TStatus status = Analyse(s, step, [&] {
    return FrequencyAnalysisCommand(s.Doc(), spectrum, view.hasSelection, view.selStart,
                                    view.selEnd);
  });
  // A failed, interrupted or empty run prints nothing.
  if (status != TStatus::Ok || !spectrum.Ready()) return status;
  std::string line = "{\"rate\":" + std::to_string(spectrum.SampleRate()) +
                     ",\"size\":" + std::to_string(spectrum.Size()) + ",\"window\":\"" +
                     TSpectrum::WindowNames()[spectrum.WindowType()] +
                     "\",\"bins\":" + std::to_string(spectrum.Bins()) +
                     ",\"blocks\":" + std::to_string(spectrum.Blocks()) + ",\"channels\":[";
  bool first = true;
  for (int c = 0; c < spectrum.Channels(); ++c) {
    // Bins come from LevelDb, which is positive below full scale. Negating it gives 0 or below,
    // and a bin without power reads -120.
    if (!(s.Doc().ChannelMask() >> c & 1)) continue;  // read as silence, not measured
    line += std::string(first ? "" : ",") + "{\"channel\":" + std::to_string(c) + ",\"db\":[";
    first = false;
    for (int k = 0; k < spectrum.Bins(); ++k)
      line += (k ? "," : "") + Fixed(-spectrum.LevelDb(c, k), 2);
    line += "]}";
  }
  std::cout << line << "]}" << std::endl;
  return TStatus::Ok;
}

std::string LevelsJson(const TLevels& levels) {
  std::string text = "{";
  // Overall levels have channel -1, so the key is left out for them.
  if (levels.channel >= 0) text += "\"channel\":" + std::to_string(levels.channel) + ",";
  return text + "\"peak\":" + Fixed(levels.peak, 6) + ",\"peak_db\":" + Decibels(levels.peak) +
         ",\"rms_db\":" + Decibels(levels.rms) + ",\"dc_offset\":" + Fixed(levels.dc, 6) +
         ",\"integrated_lufs\":" + Fixed(levels.loudness, 2) +
         ",\"loudness_range_lu\":" + Fixed(levels.range, 2) +
         ",\"true_peak_dbtp\":" + Decibels(levels.truePeak) + "}";
}

TStatus Measure(TSession& s, const TStep& step) {
  const TViewState view = s.Selection();
  TMeasurement result;
  bool measured = false;
  const TStatus status = Analyse(s, step, [&] {
    measured = MeasureCommand(s.Doc(), result, view.hasSelection, view.selStart, view.selEnd);
    return measured;
  });
  // The empty-document case returns Ok with measured false; nothing is printed then.
  if (status != TStatus::Ok || !measured) return status;
  std::string line = "{\"rate\":" + std::to_string(s.Doc().SampleRate()) +
                     ",\"frames\":" + std::to_string(result.frames) + ",\"channels\":[";
  for (size_t i = 0; i < result.channels.size(); ++i)
    line += (i ? "," : "") + LevelsJson(result.channels[i]);
  std::cout << line << "],\"overall\":" << LevelsJson(result.overall) << "}" << std::endl;
  return TStatus::Ok;
}

}  // namespace

TStepGroup AnalysisSteps() {
  using enum TDocumentUse;
  // Only spectrum has a prepare function to check its settings; measure takes no settings, so its
  // prepare is null.
  return {"Analysis (of the selection, or the whole document without one; one JSON line each)",
          {
              {"spectrum", "", 0, 0, "[size=32..32768] [window=NAME|0..10]",
               "average power spectrum per selected channel, dB per bin (default 1024, hanning)",
               kNeeds, PrepareSpectrum, Spectrum},
              {"measure", "", 0, 0, "",
               "peak, RMS, DC offset, EBU R128 loudness, loudness range and true peak", kNeeds,
               nullptr, Measure},
          }};
}
