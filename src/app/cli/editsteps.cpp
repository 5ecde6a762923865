// The history and the edit commands. Each passes the view's selection and cursor the way the
// program's command does, and is refused where the program has the command disabled.
#include "app/cli/session.h"
#include "engine/editdialogs.h"

namespace {
// ---- History

TStatus Undo(TSession& s, const TStep&) {
  // Refusing here stops the run with a message instead of calling Undo with an empty history.
  if (!s.Doc().CanUndo()) return s.Refuse("There is nothing to undo.");
  s.Doc().Undo();
  return TStatus::Ok;
}

TStatus Redo(TSession& s, const TStep&) {
  if (!s.Doc().CanRedo()) return s.Refuse("There is nothing to redo.");
  s.Doc().Redo();
  return TStatus::Ok;
}

// ---- Edits of the selection

// Delete and Cut first put the cursor at the selection start, as their commands do.
TStatus Delete(TSession& s, const TStep& step) {
  // Delete, cut, copy and trim fail without a selection, unlike mute, swap and trim-silence.
  if (!s.RequireSelection()) return TStatus::Failed;
  // The selection is copied before the cursor moves, and the copy's bounds are what the edit
  // receives.
  const TViewState view = s.Selection();
  s.View().SetCursorPos(view.selStart);
  // Call runs the edit and Judge turns its outcome into the step's status.
  return s.Judge(step, s.Call([&] { s.Doc().DeleteRange(view.selStart, view.selEnd); }));
}

TStatus Cut(TSession& s, const TStep& step) {
  if (!s.RequireSelection()) return TStatus::Failed;
  const TViewState view = s.Selection();
  s.View().SetCursorPos(view.selStart);
  return s.Judge(step, s.Call([&] { s.Doc().Cut(view.selStart, view.selEnd); }));
}

TStatus Copy(TSession& s, const TStep& step) {
  if (!s.RequireSelection()) return TStatus::Failed;
  const TViewState view = s.Selection();
  // Copy leaves both the document and the cursor where they are.
  return s.Judge(step, s.Call([&] { s.Doc().Copy(view.selStart, view.selEnd); }));
}

TStatus Trim(TSession& s, const TStep& step) {
  if (!s.RequireSelection()) return TStatus::Failed;
  const TViewState view = s.Selection();
  // Trim keeps only the selected range and does not move the cursor.
  return s.Judge(step, s.Call([&] { s.Doc().Trim(view.selStart, view.selEnd); }));
}

// ---- Edits of the selection or the whole document

TStatus Mute(TSession& s, const TStep& step) {
  // No selection is required: hasSelection is passed along, and the group title says that without
  // one the whole document is processed.
  const TViewState view = s.Selection();
  return s.Judge(step,
                 s.Call([&] { s.Doc().Mute(view.hasSelection, view.selStart, view.selEnd); }));
}

TStatus Swap(TSession& s, const TStep& step) {
  // Swap is refused unless at least two channels are selected in the channel mask.
  if (!s.Doc().TwoChannelsSelected())
    return s.Refuse("Please select at least two channels to process.");
  const TViewState view = s.Selection();
  return s.Judge(
      step, s.Call([&] { s.Doc().SwapChannels(view.hasSelection, view.selStart, view.selEnd); }));
}

void PrepareTrimSilence(TStep& step) {
  // The trim-silence settings are checked at parse time on a request that is then dropped.
  TTrimSilenceRequest probe;
  probe.ApplyParams(step.params);
}

TStatus TrimSilence(TSession& s, const TStep& step) {
  const TViewState view = s.Selection();
  // As with Delete and Cut, the cursor goes to the selection start before the trim runs.
  s.View().SetCursorPos(view.selStart);
  return s.Judge(step, s.Call(step.params, [&] {
    s.Doc().TrimSilence(view.hasSelection, view.selStart, view.selEnd);
  }));
}

// FRAMES, when given, is the dialog's sample count.
void PrepareInsertSilence(TStep& step) {
  // The optional FRAMES argument must be a whole frame count and is then stored as the frames
  // setting.
  if (!step.args.empty()) {
    FrameArgument(step.args[0], "FRAMES");
    step.params["frames"] = step.args[0];
  }
  // Two length sources at once are a usage error, e.g. `insert-silence 500 ms=20`.
  if (step.params.size() > 1)
    throw EUsageError("give the length once: FRAMES, frames=, time= or ms=", step.def);
  TInsertSilenceRequest probe;
  probe.ApplyParams(step.params);
}

TStatus InsertSilence(TSession& s, const TStep& step) {
  // The cursor is read inside the lambda, so silence goes where the cursor is when the step runs.
  return s.Judge(step, s.Call(step.params, [&] { s.Doc().InsertSilence(s.View().Cursor()); }));
}

// ---- Paste: the clipboard belongs to the process, so it outlives the document it came from.

TStatus PasteAt(TSession& s, const TStep& step, int64_t start, int64_t end, int variant) {
  // Every paste variant passes through this check, so an empty clipboard is refused before any
  // range is used.
  if (!InternalClipboard()) return s.Refuse("The clipboard is empty: copy or cut a range first.");
  return s.Judge(step, s.Call([&] { s.Doc().Paste(start, end, variant); }));
}

TStatus Paste(TSession& s, const TStep& step) {
  const int64_t cursor = s.View().Cursor();
  // start equals end, so nothing is replaced and the clipboard goes in at the cursor.
  return PasteAt(s, step, cursor, cursor, pvInsert);
}

// Inserting at frame 0 puts the clipboard before the first frame.
TStatus PasteBegin(TSession& s, const TStep& step) { return PasteAt(s, step, 0, 0, pvInsert); }

TStatus PasteEnd(TSession& s, const TStep& step) {
  // Using the length as both bounds appends after the last frame.
  const int64_t length = s.Doc().Length();
  return PasteAt(s, step, length, length, pvInsert);
}

TStatus PasteReplace(TSession& s, const TStep& step) {
  if (!s.RequireSelection()) return TStatus::Failed;
  const TViewState view = s.Selection();
  // Only paste-replace uses a real range: the selected frames are replaced by the clipboard.
  return PasteAt(s, step, view.selStart, view.selEnd, pvReplace);
}

TStatus PasteOverwrite(TSession& s, const TStep& step) {
  const int64_t cursor = s.View().Cursor();
  return PasteAt(s, step, cursor, cursor, pvOverwrite);
}

TStatus PasteMix(TSession& s, const TStep& step) {
  const int64_t cursor = s.View().Cursor();
  return PasteAt(s, step, cursor, cursor, pvMix);
}
}  // namespace

// insert-silence is the only step here with an optional argument (0 required, 1 optional); the
// others take none.
TStepGroup EditSteps() {
  using enum TDocumentUse;
  return {
      "Edits (on the selection; mute, swap and trim-silence without one on the whole document)",
      {
          {"undo", "", 0, 0, "", "undo the last edit", kNeeds, nullptr, Undo},
          {"redo", "", 0, 0, "", "redo the last undone edit", kNeeds, nullptr, Redo},
          {"insert-silence", "[FRAMES]", 0, 1, "[time=H:MM:SS.ZZZ|ms=MS]",
           "insert silence at the cursor (default 1 second)", kNeeds, PrepareInsertSilence,
           InsertSilence},
          {"delete", "", 0, 0, "", "delete the selection", kNeeds, nullptr, Delete},
          {"trim", "", 0, 0, "", "keep only the selection", kNeeds, nullptr, Trim},
          {"mute", "", 0, 0, "", "silence the selection", kNeeds, nullptr, Mute},
          {"cut", "", 0, 0, "", "move the selection to the clipboard", kNeeds, nullptr, Cut},
          {"copy", "", 0, 0, "", "copy the selection to the clipboard", kNeeds, nullptr, Copy},
          {"paste", "", 0, 0, "", "insert the clipboard at the cursor", kNeeds, nullptr, Paste},
          {"paste-begin", "", 0, 0, "", "insert the clipboard at the beginning", kNeeds, nullptr,
           PasteBegin},
          {"paste-end", "", 0, 0, "", "append the clipboard at the end", kNeeds, nullptr, PasteEnd},
          {"paste-replace", "", 0, 0, "", "replace the selection with the clipboard", kNeeds,
           nullptr, PasteReplace},
          {"paste-overwrite", "", 0, 0, "", "overwrite from the cursor with the clipboard", kNeeds,
           nullptr, PasteOverwrite},
          {"paste-mix", "", 0, 0, "", "mix the clipboard into the document at the cursor", kNeeds,
           nullptr, PasteMix},
          {"swap", "", 0, 0, "", "swap the two channels", kNeeds, nullptr, Swap},
          {"trim-silence", "", 0, 0, "[threshold=DB] [keep=MS] [mode=leading|trailing|both]",
           "remove silent edges (defaults -40 dB, 100 ms, both)", kNeeds, PrepareTrimSilence,
           TrimSilence},
      }};
}
