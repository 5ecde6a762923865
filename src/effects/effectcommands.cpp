#include "effects/effectcommands.h"

#include <memory>

#include "effects/amplifyform.h"
#include "effects/invertform.h"
#include "effects/normalizeform.h"
#include "effects/reverseform.h"
#include "engine/wavfile.h"

namespace {

template <class TEffectClass>
bool Run(Twavefile& doc, const Twavefile::TEffectEntry& entry, bool hasSelection, int64_t start,
         int64_t end) {
  if (!doc.Ready()) return false;
  return doc.RunEffect(std::make_unique<TEffectClass>(doc), entry, hasSelection, start, end);
}

}  // namespace

bool NormalizeCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  return Run<TNormalize>(doc, {"Normalizing Audio File...", okAnalyseProcess, true, true},
                         hasSelection, start, end);
}

bool AmplifyCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  return Run<TAmplify>(doc, {"Changing Volume...", okProcess, false, true}, hasSelection, start,
                       end);
}

bool InvertCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  return Run<TInvert>(doc, {"Inverting Audio File...", okProcess, true, false}, hasSelection, start,
                      end);
}

bool ReverseCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end) {
  Twavefile::TEffectEntry entry{"Reversing Audio File...", okProcess, true, false};
  entry.reverse = true;
  return Run<TReverse>(doc, entry, hasSelection, start, end);
}
