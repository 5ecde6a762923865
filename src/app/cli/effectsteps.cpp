// The Operations commands: format conversion and the effects, on the selection or, without
// one, the whole document.
#include <limits>

#include "app/cli/session.h"
#include "effects/amplifyform.h"
#include "effects/compressorform.h"
#include "effects/declickerform.h"
#include "effects/effectcommands.h"
#include "effects/eqform.h"
#include "effects/fadeform.h"
#include "effects/filterform.h"
#include "effects/limiterform.h"
#include "effects/loudnessform.h"
#include "effects/ngateform.h"
#include "effects/normalizeform.h"
#include "effects/smoothform.h"
#include "engine/editdialogs.h"

namespace {
using TCommand = bool (*)(Twavefile&, bool, int64_t, int64_t);

// Every effect takes this path: the selection is copied once, the step's settings go to Call, and
// the command receives the document with the copied selection.
TStatus RunCommand(TSession& s, const TStep& step, TCommand command) {
  const TViewState view = s.Selection();
  // Judge decides the step's status from the outcome of Call.
  return s.Judge(step, s.Call(step.params, [&] {
    command(s.Doc(), view.hasSelection, view.selStart, view.selEnd);
  }));
}

// The dialog's values are checked before anything runs, on a copy that is then dropped.
template <class TRequest>
void Probe(TStep& step) {
  // This template is the prepare hook of most effects: it checks the step's settings against the
  // request type's limits while the command line is parsed.
  TRequest probe;
  probe.ApplyParams(step.params);
}

// The frequency's real limit is half the document's rate, known only when the step runs.
void ProbeFilter(TStep& step) {
  // The other limits of the request, such as the frequency's lower bound, are still checked here.
  TFilterRequest probe;
  // Lifting the frequency maximum lets any frequency up to int's maximum pass at parse time; e.g.
  // with 44100 Hz the help's RATE/2-1 gives 22049, which only the run can know.
  probe.SetMaximum(TFilterRequest::kFrequency, std::numeric_limits<int>::max());
  probe.ApplyParams(step.params);
}

// Each effect is a one-line wrapper that gives RunCommand its command function.
TStatus Normalize(TSession& s, const TStep& step) { return RunCommand(s, step, NormalizeCommand); }
TStatus Amplify(TSession& s, const TStep& step) { return RunCommand(s, step, AmplifyCommand); }
TStatus Invert(TSession& s, const TStep& step) { return RunCommand(s, step, InvertCommand); }
TStatus Reverse(TSession& s, const TStep& step) { return RunCommand(s, step, ReverseCommand); }
TStatus Loudness(TSession& s, const TStep& step) { return RunCommand(s, step, LoudnessCommand); }
TStatus FadeIn(TSession& s, const TStep& step) { return RunCommand(s, step, FadeInCommand); }
TStatus FadeOut(TSession& s, const TStep& step) { return RunCommand(s, step, FadeOutCommand); }
TStatus Filter(TSession& s, const TStep& step) { return RunCommand(s, step, FilterCommand); }
TStatus Equalizer(TSession& s, const TStep& step) { return RunCommand(s, step, EqualizerCommand); }
TStatus Smooth(TSession& s, const TStep& step) { return RunCommand(s, step, SmoothCommand); }
TStatus Gate(TSession& s, const TStep& step) { return RunCommand(s, step, NoiseGateCommand); }
TStatus Limiter(TSession& s, const TStep& step) { return RunCommand(s, step, LimiterCommand); }
TStatus Compressor(TSession& s, const TStep& step) {
  return RunCommand(s, step, CompressorCommand);
}
TStatus Declick(TSession& s, const TStep& step) { return RunCommand(s, step, DeclickerCommand); }

// RATE and CHANNELS fill the format dialog, which offers only its listed rates.
void PrepareConvert(TStep& step) {
  // As in PrepareFormat, the positional RATE and CHANNELS become dialog settings before being
  // probed.
  step.params["rate"] = step.args[0];
  step.params["channels"] = step.args[1];
  Probe<TFormatRequest>(step);
}

TStatus Convert(TSession& s, const TStep& step) {
  // Convert ignores the selection and works on the whole document, with the format taken from the
  // step's settings.
  return s.Judge(step, s.Call(step.params, [&] { s.Doc().ConvertFormat(); }));
}
}  // namespace

// Every effect needs a document; steps without settings, such as invert and reverse, have no
// prepare hook.
TStepGroup EffectSteps() {
  using enum TDocumentUse;
  return {
      "Effects (on the selection, or the whole document without one)",
      {
          {"convert", "RATE CHANNELS", 2, 0, "", "convert the whole document to RATE and CHANNELS",
           kNeeds, PrepareConvert, Convert},
          {"normalize", "", 0, 0, "[percent=1..100] [dc=0|1] [independent=0|1]",
           "scale to a peak of percent (default 95)", kNeeds, Probe<TNormalizeRequest>, Normalize},
          {"amplify", "", 0, 0, "[percent=1..200]", "change the volume (default 100 %)", kNeeds,
           Probe<TAmplifyRequest>, Amplify},
          {"invert", "", 0, 0, "", "turn the waveform upside down", kNeeds, nullptr, Invert},
          {"reverse", "", 0, 0, "", "play backwards", kNeeds, nullptr, Reverse},
          {"loudness", "", 0, 0, "[target=-40..0]",
           "normalise the EBU R128 integrated loudness to target LUFS (default -16)", kNeeds,
           Probe<TLoudnessRequest>, Loudness},
          {"fade-in", "", 0, 0, "[curve=0..15|NAME]", "fade in from silence (default linear)",
           kNeeds, Probe<TFadeRequest>, FadeIn},
          {"fade-out", "", 0, 0, "[curve=0..15|NAME]", "fade out to silence (default linear)",
           kNeeds, Probe<TFadeRequest>, FadeOut},
          {"filter", "", 0, 0,
           "[type=0..6|NAME] [frequency=20..RATE/2-1] [q=0.1..10] [gain=-30..30]",
           "biquad filter (default low-pass, 3000 Hz, Q 0.7, gain 3 dB); the frequency stays "
           "below half the rate",
           kNeeds, ProbeFilter, Filter},
          {"equalizer", "", 0, 0, "[band1=DB ... band31=DB | bands=DB,...,DB] [bypass=0|1]",
           "31-band graphic equalizer, 20 Hz to 20 kHz, -12 to 12 dB per band (default 0)",
           kNeeds, Probe<TEQRequest>, Equalizer},
          {"gate", "", 0, 0,
           "[attack=0.1..500] [release=0.1..500] [threshold=-60..0] [makeup=-30..30] "
           "[bypass=0|1]",
           "noise gate, times in ms, levels in dB (default 50, 100, -45, 0)", kNeeds,
           Probe<TNGRequest>, Gate},
          {"limiter", "", 0, 0, "[release=1..100] [ceiling=-30..0] [threshold=-30..0] [bypass=0|1]",
           "peak limiter, release in ms, levels in dB (default 25, 0, 0)", kNeeds,
           Probe<TLimiterRequest>, Limiter},
          {"compressor", "", 0, 0,
           "[threshold=-50..10] [knee=0..30] [attack=0.1..100] [release=1..800] [ratio=1..16] "
           "[makeup=-10..20] [lookahead=0|1] [bypass=0|1]",
           "dynamic compressor, levels in dB, times in ms (default 0, 0, 30, 150, 3, 0, off)",
           kNeeds, Probe<TCompRequest>, Compressor},
          {"declick", "", 0, 0, "[threshold=1..12] [fusion=1..30] [burst-samples=10..200] "
           "[bypass=0|1]",
           "remove clicks (default 3, 20, 100)", kNeeds, Probe<TDCRequest>, Declick},
          {"smooth", "", 0, 0, "[length=2..80]",
           "moving average over length samples (default 4)", kNeeds, Probe<TSmoothRequest>,
           Smooth},
      }};
}
