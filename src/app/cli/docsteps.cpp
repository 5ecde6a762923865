// Steps that make, show and write documents, and the view's selection, cursor and channels.
#include <iostream>

#include "app/cli/session.h"
#include "engine/editdialogs.h"
#include "export/manager.h"

namespace {
// ---- Documents

TStatus Open(TSession& s, const TStep& step) {
  // LoadFile is reached through s.Doc(), so the fresh document is adopted before the load is
  // tried, and it stays adopted even when the load fails.
  s.Adopt(s.MakeDocument());
  const TOutcome outcome = s.Call([&] { s.Doc().LoadFile(step.args[0]); });
  // This is checked before the failure flags, so a load cut short by a signal returns Interrupted
  // rather than Failed, and RunSteps then ends the run with 128 plus the signal number.
  if (g_interruptSignal != 0) return TStatus::Interrupted;
  if (s.Doc().LoadFailed() || !s.Doc().LastOperationOk()) {
    // The message is written only when Call has not already printed one for this load, so a
    // failure is reported once.
    if (!outcome.printed) std::cerr << "File Loading Error!: " << step.args[0] << std::endl;
    return TStatus::Failed;
  }
  return TStatus::Ok;
}

// RATE and CHANNELS go through the format dialog, which accepts only the rates it lists.
void PrepareFormat(TStep& step) {
  // The two positional arguments become the dialog's rate and channels settings, so New's dialog
  // call finds them in step.params like any key=value setting.
  step.params["rate"] = step.args[0];
  step.params["channels"] = step.args[1];
  // The throwaway request checks the values while the command line is parsed; an EParamError it
  // throws becomes a usage error in ParseSteps, before any step runs.
  TFormatRequest probe;
  probe.ApplyParams(step.params);
}

TStatus New(TSession& s, const TStep& step) {
  TFormatRequest& format = FormatSettings();
  const TOutcome outcome = s.Call(step.params, [&] { DialogHost().ShowDialog(format); });
  // A non-empty paramError means the settings were rejected when the step ran, and no document has
  // been created yet.
  if (!outcome.paramError.empty()) return TSession::SettingsError(step, outcome);
  // The reference is taken before the move, because `document` must not be used after it is handed
  // to Adopt.
  auto document = s.MakeDocument();
  Twavefile& doc = *document;
  s.Adopt(std::move(document));
  doc.NewDocument(s.NextUntitled(), format.Rate(), format.Channels());
  return TStatus::Ok;
}

TStatus Duplicate(TSession& s, const TStep&) {
  auto copy = s.MakeDocument();
  // The copy is built while s.Doc() is still the original; adopting it first would make the copy
  // read from itself.
  copy->BuildFrom(s.Doc(), s.NextUntitled());
  s.Adopt(std::move(copy));
  return TStatus::Ok;
}

TStatus Info(TSession& s, const TStep&) {
  std::cout << InfoJson(s.Doc(), s.View()) << std::endl;
  return TStatus::Ok;
}

// ---- Tags

// The tag each setting of the `tag` step names.
std::string TMetadata::* TagField(const std::string& key) {
  // Pointers to members let Tag assign any of the six tags through one expression; an unknown key
  // gives nullptr, which PrepareTag uses to reject it.
  static const std::pair<const char*, std::string TMetadata::*> fields[] = {
      {"title", &TMetadata::title}, {"artist", &TMetadata::artist}, {"album", &TMetadata::album},
      {"track", &TMetadata::track}, {"date", &TMetadata::date},     {"genre", &TMetadata::genre}};
  for (const auto& [name, field] : fields)
    if (key == name) return field;
  return nullptr;
}

void PrepareTag(TStep& step) {
  // A bare `tag` with no settings is a usage error, because it would change nothing.
  if (step.params.empty()) throw EUsageError("give at least one tag, e.g. title=TEXT", step.def);
  for (const auto& [key, value] : step.params)
    if (!TagField(key))
      throw EUsageError("'" + key + "' is no tag (title, artist, album, track, date, genre)",
                        step.def);
}

// The tags named change, the others stay; all of it is one step of the history.
TStatus Tag(TSession& s, const TStep& step) {
  TMetadata tags = s.Doc().Metadata();
  // PrepareTag has already rejected every unknown key, so TagField never returns nullptr here and
  // the dereference needs no check.
  for (const auto& [key, value] : step.params) tags.*TagField(key) = value;
  s.Doc().SetTags(tags);
  return TStatus::Ok;
}

// ---- Saving

void PreparePath(TStep& step) { CheckWritable(step.args[0], step.def); }

TStatus Save(TSession& s, const TStep& step) {
  Twavefile& doc = s.Doc();
  // This refusal comes before Call, so a document whose name has no writable file type is never
  // handed to the writer.
  if (!EncManager().CanWrite(doc.FileName()))
    return s.Refuse("The document \"" + doc.FileName() +
                    "\" has no file type that can be written; use save-as PATH.");
  // The step's settings reach the writer through Call; JudgeSave weighs the outcome together with
  // whether the document reports itself saved.
  const TOutcome outcome = s.Call(step.params, [&] { doc.Save(); });
  return s.JudgeSave(step, outcome, doc.Saved());
}

TStatus SaveAs(TSession& s, const TStep& step) {
  Twavefile& doc = s.Doc();
  // The path was checked for a writer by PreparePath at parse time; the document takes this name
  // as its own.
  const TOutcome outcome = s.Call(step.params, [&] { doc.SaveAs(step.args[0]); });
  return s.JudgeSave(step, outcome, doc.Saved());
}

TStatus SaveSelection(TSession& s, const TStep& step) {
  // Without a selection the step fails here and nothing is written.
  if (!s.RequireSelection()) return TStatus::Failed;
  Twavefile& doc = s.Doc();
  // The selection is copied once, and the lambda saves exactly those bounds.
  const TViewState view = s.Selection();
  const TOutcome outcome =
      s.Call(step.params, [&] { doc.SaveSelection(step.args[0], view.selStart, view.selEnd); });
  return s.JudgeSave(step, outcome, doc.Saved());
}

// ---- Split: each part is built as its own document and saved under the pattern.

constexpr std::string_view kPartNumber = "{n}";

// These keys belong to the split dialog; every other setting of the step goes to the writer.
bool IsSplitSetting(const std::string& key) {
  return key == "length" || key == "samples" || key == "time" || key == "ms" || key == "parts";
}

void DivideSplitSettings(const TParams& all, TParams& split, TParams& writer) {
  // Each key lands in exactly one of the two maps, chosen by IsSetting.
  for (const auto& [key, value] : all) (IsSplitSetting(key) ? split : writer)[key] = value;
}

void PrepareSplit(TStep& step) {
  // Without {n}, PartName returns the pattern unchanged, so every part would be written to the
  // same path.
  if (step.args[0].find(kPartNumber) == std::string::npos)
    throw EUsageError("PATTERN must contain {n} for the part number, e.g. part-{n}.wav", step.def);
  // The extension check runs on the pattern itself, with {n} still in it.
  CheckWritable(step.args[0], step.def);
  TParams split, writer;
  DivideSplitSettings(step.params, split, writer);
  // Only one way of dividing is allowed, e.g. `length=1000 parts=4` is rejected here.
  if (split.size() > 1) throw EUsageError("give one of length=, time=, ms= or parts=", step.def);
  TSplitRequest probe;
  // Only the split settings are probed now; the writer settings are judged when each part is
  // saved.
  probe.ApplyParams(split);
}

// Every {n} is replaced, e.g. "a-{n}-{n}.wav" with part 12 gives "a-12-12.wav".
std::string PartName(const std::string& pattern, int64_t part) {
  std::string name = pattern;
  const std::string number = std::to_string(part);
  for (size_t at = name.find(kPartNumber); at != std::string::npos;
       at = name.find(kPartNumber, at + number.size()))
    name.replace(at, kPartNumber.size(), number);
  return name;
}

TStatus Split(TSession& s, const TStep& step) {
  Twavefile& doc = s.Doc();
  TParams split, writer;
  DivideSplitSettings(step.params, split, writer);
  TSplitRequest& request = SplitSettings();
  // The dialog gets only the split settings; the writer settings are kept apart for the saves
  // below.
  const TOutcome asked = s.Call(split, [&] { DialogHost().ShowDialog(request); });
  if (!asked.paramError.empty()) return TSession::SettingsError(step, asked);
  // Each pair from Parts becomes the range that BuildFromPart copies for one part.
  const auto parts = request.Parts(doc.Length(), doc.SampleRate());
  // No parts for a non-empty document is refused; an empty document only gets a note and the step
  // succeeds.
  if (parts.empty()) {
    if (doc.Length() > 0)
      return s.Refuse("The document's " + std::to_string(doc.Length()) +
                      " frames cannot be split into " + request.partsText + " parts.");
    TSession::Note(step, "nothing to do: the document is empty");
    return TStatus::Ok;
  }
  for (size_t k = 0; k < parts.size(); ++k) {
    auto part = s.MakeDocument();
    // Each part is a separate document, built from the current one, which itself stays unchanged.
    part->BuildFromPart(doc, "Untitled-" + std::to_string(k), parts[k].first, parts[k].second);
    // k counts from 0, matching the help text's "{n} = part number from 0".
    const std::string name = PartName(step.args[0], static_cast<int64_t>(k));
    const TOutcome saved = s.Call(writer, [&] { part->SaveAs(name); });
    // A step with only the writer settings is judged, and the loop stops at the first save that is
    // not Ok; parts saved before it stay on disk.
    const TStatus status = s.JudgeSave(TStep{step.def, {}, writer}, saved, part->Saved());
    if (status != TStatus::Ok) return status;
  }
  return TStatus::Ok;
}

// ---- Selection, cursor and channels

void PrepareSelect(TStep& step) {
  // Both frames are parsed here only to reject bad text at parse time; Select parses them again
  // from the same text.
  const int64_t first = FrameArgument(step.args[0], "FIRST");
  const int64_t last = FrameArgument(step.args[1], "LAST");
  // Equal values are allowed and select one frame, since both ends are included.
  if (last < first) throw EUsageError("LAST must not be before FIRST", step.def);
}

TStatus Select(TSession& s, const TStep& step) {
  const int64_t first = FrameArgument(step.args[0], "FIRST");
  const int64_t last = FrameArgument(step.args[1], "LAST");
  // The length is known only when the step runs, so the upper bound is checked here rather than in
  // PrepareSelect.
  const int64_t length = s.Doc().Length();
  // The last selectable frame is length - 1, e.g. with 1000 frames `select 0 1000` is refused and
  // `select 0 999` selects everything.
  if (last >= length)
    return s.Refuse("The selection " + step.args[0] + " to " + step.args[1] +
                    " reaches past the last frame of the document (" +
                    (length > 0 ? std::to_string(length - 1) : "the document is empty") + ").");
  s.View().SetSelection(first, last, true);
  return TStatus::Ok;
}

TStatus SelectAll(TSession& s, const TStep& step) {
  // With no frames there is nothing to select, so the step leaves the view alone and still
  // succeeds.
  if (s.Doc().Length() == 0) {
    TSession::Note(step, "nothing to select: the document is empty");
    return TStatus::Ok;
  }
  s.View().SelectAll();
  return TStatus::Ok;
}

TStatus Deselect(TSession& s, const TStep&) {
  s.View().Deselect();
  return TStatus::Ok;
}

void PrepareCursor(TStep& step) { FrameArgument(step.args[0], "FRAME"); }

TStatus Cursor(TSession& s, const TStep& step) {
  const int64_t frame = FrameArgument(step.args[0], "FRAME");
  // The cursor may sit at length itself, just past the last frame, e.g. 1000 in a 1000-frame
  // document, but not beyond.
  if (frame > s.Doc().Length())
    return s.Refuse("The cursor position " + step.args[0] + " lies past the end of the document (" +
                    std::to_string(s.Doc().Length()) + ").");
  s.View().SetCursorPos(frame);
  return TStatus::Ok;
}

void PrepareChannels(TStep& step) { MaskArgument(step.args[0], "MASK"); }

TStatus Channels(TSession& s, const TStep& step) {
  // MaskArgument has already limited the value to 0..0xFFFF, and it is passed to the document
  // unchanged.
  s.Doc().SetChannelMask(MaskArgument(step.args[0], "MASK"));
  return TStatus::Ok;
}
}  // namespace

// Each entry gives the name, argument synopsis, required and optional argument counts, settings
// synopsis, help, document use, prepare hook and run function; open and new are the only kCreates
// steps, which ParseSteps requires before any kNeeds step.
TStepGroup DocumentSteps() {
  using enum TDocumentUse;
  return {"Documents",
          {
              {"open", "PATH", 1, 0, "", "open an audio file as the current document", kCreates,
               nullptr, Open},
              {"new", "RATE CHANNELS", 2, 0, "", "start an empty document of RATE and CHANNELS",
               kCreates, PrepareFormat, New},
              {"duplicate", "", 0, 0, "", "continue with a copy of the current document", kNeeds,
               nullptr, Duplicate},
              {"info", "", 0, 0, "", "print the document's state as one line of JSON", kNeeds,
               nullptr, Info},
              {"tag", "", 0, 0,
               "[title=TEXT] [artist=TEXT] [album=TEXT] [track=TEXT] [date=TEXT] [genre=TEXT]",
               "set the tags the next save writes (undoable)", kNeeds, PrepareTag, Tag},
              {"save", "", 0, 0, "[writer settings]", "save under the document's own name", kNeeds,
               nullptr, Save},
              {"save-as", "PATH", 1, 0, "[writer settings]",
               "save under a new name, which the document takes", kNeeds, PreparePath, SaveAs},
              {"save-selection", "PATH", 1, 0, "[writer settings]", "save the selection to a file",
               kNeeds, PreparePath, SaveSelection},
              {"split", "PATTERN", 1, 0,
               "[length=FRAMES|time=H:MM:SS.ZZZ|ms=MS|parts=N] [writer settings]",
               "save each part to PATTERN, {n} = part number from 0", kNeeds, PrepareSplit, Split},
          }};
}

// Every selection step needs a document, and select, cursor and channels check their arguments at
// parse time.
TStepGroup SelectionSteps() {
  using enum TDocumentUse;
  return {"Selection",
          {
              {"select", "FIRST LAST", 2, 0, "", "select frames FIRST to LAST, both included",
               kNeeds, PrepareSelect, Select},
              {"select-all", "", 0, 0, "", "select the whole document", kNeeds, nullptr, SelectAll},
              {"deselect", "", 0, 0, "", "clear the selection", kNeeds, nullptr, Deselect},
              {"cursor", "FRAME", 1, 0, "", "move the cursor (paste and insert positions)", kNeeds,
               PrepareCursor, Cursor},
              {"channels", "MASK", 1, 0, "", "channels to process, bit i = channel i (e.g. 0x2)",
               kNeeds, PrepareChannels, Channels},
          }};
}
