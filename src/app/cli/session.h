// The state a command line works on: the windowless host, the current document with its
// headless view, and the judgement of what each engine call did.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "base/synchost.h"
#include "engine/viewhooks.h"
#include "engine/wavfile.h"

// Set by SIGINT, SIGTERM and SIGHUP; the running operation is cancelled and no further step
// starts.
extern std::atomic<int> g_interruptSignal;

// What happened during one engine call.
struct TOutcome {
  int operations = 0;                // operations that ran with the progress "window"
  bool complained = false;           // a Warning/Error box or an exception display was shown
  bool printed = false;              // anything at all was shown
  std::vector<std::string> dialogs;  // names of the settings dialogs shown
  std::string paramError;            // a dialog did not take the step's settings
};

// The operation host of the command line: prints message boxes as "CAPTION: TEXT" and
// exceptions as "Error: TEXT" on standard error, fills every settings dialog from the current
// settings, and counts what happens so a step can tell success from refusal.
class TCliHost : public TSyncHost {
 public:
  TCliHost();
  void RunModal(const std::string& caption, const TModalOperation& op) override;

  // Runs `call` with `settings` offered to every dialog it shows.
  TOutcome Observe(const TParams& settings, const std::function<void()>& call);

 private:
  const TParams* settings_ = nullptr;
  TOutcome outcome_;
};

class TSession {
 public:
  TSession();
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  Twavefile& Doc() { return *doc_; }
  THeadlessView& View() { return *view_; }
  bool HasDocument() const { return doc_ != nullptr; }
  TViewState Selection() const { return view_->State(); }

  // A new document set up as a document window sets it up (undo levels); not yet current.
  std::unique_ptr<Twavefile> MakeDocument() const;
  // Makes `document` current with a fresh view (no selection, cursor at 0).
  void Adopt(std::unique_ptr<Twavefile> document);
  // "Untitled-N" for New and Duplicate, counting from 0.
  std::string NextUntitled() { return "Untitled-" + std::to_string(untitled_++); }

  TOutcome Call(const TParams& settings, const std::function<void()>& call) {
    return host_.Observe(settings, call);
  }
  TOutcome Call(const std::function<void()>& call) { return host_.Observe({}, call); }

  // The verdict on an edit or effect call: a settings problem is a usage error, a message or a
  // failed operation a failure; a call that started nothing (empty or silent document) is noted
  // and the run goes on, as the program itself quietly does nothing then.
  TStatus Judge(const TStep& step, const TOutcome& outcome);
  // The verdict on a save: the document tells whether the file was written.
  TStatus JudgeSave(const TStep& step, const TOutcome& outcome, bool saved);
  // A settings problem reported by a dialog, as a usage error.
  static TStatus SettingsError(const TStep& step, const TOutcome& outcome);

  // A refusal where the program would have the command disabled: "Warning: TEXT", exit 1.
  TStatus Refuse(const std::string& text);
  // A refusal unless the view has an active selection.
  bool RequireSelection();
  // An informational line "corvalent-cli: STEP: TEXT" on standard error.
  static void Note(const TStep& step, const std::string& text);

 private:
  TCliHost host_;
  TScopedHost scope_{host_};
  std::unique_ptr<Twavefile> doc_;
  std::unique_ptr<THeadlessView> view_;
  int untitled_ = 0;
};

// The default undo history of a document window.
constexpr int kUndoLevels = 100;

// The `info` step's one-line JSON object.
std::string InfoJson(const Twavefile& doc, const THeadlessView& view);
// A JSON string literal of any bytes (what is not UTF-8 becomes U+FFFD).
std::string JsonString(std::string_view s);
