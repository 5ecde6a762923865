// The Operations commands: format conversion and the effects, on the selection or, without
// one, the whole document.
#include "app/cli/session.h"
#include "effects/amplifyform.h"
#include "effects/effectcommands.h"
#include "effects/normalizeform.h"
#include "engine/editdialogs.h"

namespace {
using TCommand = bool (*)(Twavefile&, bool, int64_t, int64_t);

TStatus RunCommand(TSession& s, const TStep& step, TCommand command) {
  const TViewState view = s.Selection();
  return s.Judge(step, s.Call(step.params, [&] {
    command(s.Doc(), view.hasSelection, view.selStart, view.selEnd);
  }));
}

// The dialog's values are checked before anything runs, on a copy that is then dropped.
template <class TRequest>
void Probe(TStep& step) {
  TRequest probe;
  probe.ApplyParams(step.params);
}

TStatus Normalize(TSession& s, const TStep& step) { return RunCommand(s, step, NormalizeCommand); }
TStatus Amplify(TSession& s, const TStep& step) { return RunCommand(s, step, AmplifyCommand); }
TStatus Invert(TSession& s, const TStep& step) { return RunCommand(s, step, InvertCommand); }
TStatus Reverse(TSession& s, const TStep& step) { return RunCommand(s, step, ReverseCommand); }

// RATE and CHANNELS fill the format dialog, which offers only its listed rates.
void PrepareConvert(TStep& step) {
  step.params["rate"] = step.args[0];
  step.params["channels"] = step.args[1];
  Probe<TFormatRequest>(step);
}

TStatus Convert(TSession& s, const TStep& step) {
  return s.Judge(step, s.Call(step.params, [&] { s.Doc().ConvertFormat(); }));
}
}  // namespace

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
      }};
}
