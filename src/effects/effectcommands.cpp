/*
 * Each menu command builds its effect for the document and hands it to Twavefile::RunEffect,
 * together with a progress entry and the selection arguments. Run refuses a document that is not
 * Ready. Fade cannot use Run because its effect needs the range's length up front, so it computes
 * that length the same way the document chooses the range.
 */
#include "effects/effectcommands.h"

#include <algorithm>
#include <memory>

#include "effects/amplifyform.h"
#include "effects/compressorform.h"
#include "effects/declickerform.h"
#include "effects/eqform.h"
#include "effects/fadeform.h"
#include "effects/filterform.h"
#include "effects/limiterform.h"
#include "effects/loudnessform.h"
#include "effects/ngateform.h"
#include "effects/smoothform.h"
#include "effects/invertform.h"
#include "effects/normalizeform.h"
#include "effects/reverseform.h"
#include "engine/wavfile.h"

namespace {

// Ownership of the new effect passes to RunEffect. The effect is built only after the Ready check
// passes.
template <class TEffectClass>
bool Run(Twavefile& doc, const Twavefile::TEffectEntry& entry, bool hasSelection, int64_t start,
         int64_t end) {
  if (!doc.Ready()) return false;
  return doc.RunEffect(std::make_unique<TEffectClass>(doc), entry, hasSelection, start, end);
}

// Frames in the range the document will choose for these selection arguments.
int64_t RangeLength(const Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  // Without a selection the whole document is the range.
  if (!hasSelection) return doc.Length();
  // end is the last selected frame, so end + 1 is exclusive, and both ends are clamped to the
  // document. With length 1000, start 900 and end 1200, the range is 900..1000, which is 100
  // frames. An end before start gives 0.
  const int64_t first = std::clamp<int64_t>(start, 0, doc.Length());
  return std::clamp<int64_t>(end + 1, first, doc.Length()) - first;
}

bool Fade(Twavefile& doc, bool fadeIn, bool hasSelection, int64_t start, int64_t end) {
  // Fade repeats Run's Ready check itself, since it builds its effect directly.
  if (!doc.Ready()) return false;
  auto effect = std::make_unique<TFade>(doc, fadeIn, RangeLength(doc, hasSelection, start, end));
  // The progress label follows the direction of the fade.
  return doc.RunEffect(std::move(effect),
                       {fadeIn ? "Fading In..." : "Fading Out...", okProcess, true, false},
                       hasSelection, start, end);
}

}  // namespace

bool NormalizeCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  // Normalize and Loudness are the only commands here given okAnalyseProcess; all the others use
  // okProcess.
  return Run<TNormalize>(doc, {"Normalizing Audio File...", okAnalyseProcess, true, true},
                         hasSelection, start, end);
}

bool AmplifyCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  // This is the only entry whose third value is false.
  return Run<TAmplify>(doc, {"Changing Volume...", okProcess, false, true}, hasSelection, start,
                       end);
}

bool InvertCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  // Invert, Reverse, both fades and Smooth are the entries whose fourth value is false.
  return Run<TInvert>(doc, {"Inverting Audio File...", okProcess, true, false}, hasSelection, start,
                      end);
}

bool ReverseCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  Twavefile::TEffectEntry entry{"Reversing Audio File...", okProcess, true, false};
  // reverse is set after construction; no other command here sets it.
  entry.reverse = true;
  return Run<TReverse>(doc, entry, hasSelection, start, end);
}

bool LoudnessCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  return Run<TLoudness>(doc, {"Loudness Normalization...", okAnalyseProcess, true, true},
                        hasSelection, start, end);
}

bool FadeInCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  return Fade(doc, true, hasSelection, start, end);
}

bool FadeOutCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  return Fade(doc, false, hasSelection, start, end);
}

bool FilterCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  return Run<TRBJFilter>(doc, {"Filtering...", okProcess, true, true}, hasSelection, start, end);
}

bool EqualizerCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  return Run<TGEQFilter>(doc, {"Equalizing...", okProcess, true, true}, hasSelection, start, end);
}

bool SmoothCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  return Run<TSmooth>(doc, {"Smoothing...", okProcess, true, false}, hasSelection, start, end);
}

bool NoiseGateCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  return Run<TNGFilter>(doc, {"Applying Noise Gate...", okProcess, true, true}, hasSelection,
                        start, end);
}

bool LimiterCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  // Limiter and Declicker are the only entries given a fifth value.
  return Run<TLimiter>(doc, {"Applying Limiter...", okProcess, true, true, true}, hasSelection,
                       start, end);
}

bool CompressorCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  return Run<TLACompressor>(doc, {"Applying Compressor...", okProcess, true, true}, hasSelection,
                            start, end);
}

bool DeclickerCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  return Run<TDeclickerFilter>(doc, {"Performing Click Removal...", okProcess, true, true, true},
                               hasSelection, start, end);
}
