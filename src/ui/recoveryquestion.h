// The question at start about the documents that ended runs left with unsaved changes.
#pragma once

#include <QString>
#include <vector>

#include "engine/recovery.h"

class QWidget;
class TEditorForm;

enum class TRecoveryAnswer { None, Recover, Discard, Later };

// What the question says about these documents.
QString RecoveryQuestionText(const std::vector<TRecoverable>& documents);
// Asks when there is anything to recover and carries out the answer: Recover opens each
// document that can be recovered in a window of its own (the others stay for a later start),
// Discard removes them all, Later keeps them. None when there was nothing to ask about.
TRecoveryAnswer OfferRecovery(TEditorForm& form);
