/*
 * Implements the command line's host and session. TCliHost turns the engine's message boxes,
 * exceptions, dialogs and progress reports into standard-error lines and a TOutcome record.
 * Observe clears that record, runs one engine call with the step's settings offered to every
 * dialog, and hands the record back. TSession owns the current document and its headless view.
 * Judge and JudgeSave turn a record into a step status, checking a settings error first, then an
 * interruption, then a complaint.
 */
#include "app/cli/session.h"

#include <iostream>

std::atomic<int> g_interruptSignal{0};

// ---- Host

TCliHost::TCliHost() {
  onMessage = [this](const std::string& caption, const std::string& text, TMsgIcon icon,
                     unsigned buttons) {
    std::cerr << caption << ": " << text << std::endl;
    outcome_.printed = true;
    if (icon == TMsgIcon::Warning || icon == TMsgIcon::Error) outcome_.complained = true;
    // A box with OK gets OK; otherwise one with Yes gets Yes, so a yes/no question is answered yes
    // rather than left hanging.
    if (buttons & mbOK) return TMsgResult::OK;
    if (buttons & mbYes) return TMsgResult::Yes;
    return TMsgResult::OK;
  };
  onException = [this](const std::string& message) {
    std::cerr << "Error: " << message << std::endl;
    outcome_.printed = outcome_.complained = true;
  };
  onDialog = [this](TDialogRequest& request) {
    outcome_.dialogs.push_back(request.DialogName());
    try {
      request.ApplyParams(settings_ ? *settings_ : TParams{});
      return true;
    } catch (const std::exception& e) {
      // Answering Cancel lets the engine undo what it prepared (e.g. a save's temporary file);
      // the step then reports the settings as a usage error.
      if (outcome_.paramError.empty()) outcome_.paramError = e.what();
      return false;
    }
  };
  // Polling the signal flag here lets Ctrl+C cancel a running operation at its next progress
  // report.
  onProgress = [this](int) {
    if (g_interruptSignal != 0) Cancel();
  };
}

void TCliHost::RunModal(const std::string& caption, const TModalOperation& op) {
  ++outcome_.operations;
  // A signal that arrived before the worker started cancels it at its first block.
  if (g_interruptSignal == 0) {
    TSyncHost::RunModal(caption, op);
    return;
  }
  // The copy wraps the start so the cancel request follows it at once, and the worker stops at its
  // first check.
  TModalOperation cancelled = op;
  cancelled.start = [op] {
    if (op.start) op.start();
    if (op.requestCancel) op.requestCancel();
  };
  TSyncHost::RunModal(caption, cancelled);
}

TOutcome TCliHost::Observe(const TParams& settings, const std::function<void()>& call) {
  // Clearing first makes the counts belong to this call alone; settings_ points at the caller's
  // parameters, so it is reset on both the normal and the throwing path.
  outcome_ = {};
  settings_ = &settings;
  try {
    call();
  } catch (...) {
    settings_ = nullptr;
    throw;
  }
  settings_ = nullptr;
  return std::move(outcome_);
}

// ---- Session

TSession::TSession() = default;

TSession::~TSession() {
  // The view holds a raw pointer into the document, so it goes first.
  view_.reset();
  doc_.reset();
}

std::unique_ptr<Twavefile> TSession::MakeDocument() const {
  auto document = std::make_unique<Twavefile>();
  document->SetUndoLevels(kUndoLevels);
  return document;
}

void TSession::Adopt(std::unique_ptr<Twavefile> document) {
  auto view = std::make_unique<THeadlessView>(document.get());
  document->AttachView(view.get());
  // The old view is replaced before the old document, so it never outlives what it points into.
  view_ = std::move(view);
  doc_ = std::move(document);
}

TStatus TSession::SettingsError(const TStep& step, const TOutcome& outcome) {
  std::cerr << "corvalent-cli: " << step.def->name << ": " << outcome.paramError << '\n'
            << UsageLine(step.def) << std::endl;
  return TStatus::Usage;
}

TStatus TSession::Judge(const TStep& step, const TOutcome& outcome) {
  if (!outcome.paramError.empty()) return SettingsError(step, outcome);
  if (g_interruptSignal != 0) return TStatus::Interrupted;
  if (outcome.complained) return TStatus::Failed;
  // No operation ran, so the call quietly did nothing; this reads doc_ and so expects a current
  // document.
  if (outcome.operations == 0) {
    const Twavefile& doc = *doc_;
    Note(step, doc.Length() == 0        ? "nothing to do: the document is empty"
               : doc.OverallPeak() <= 0 ? "nothing to do: the document is silent"
                                        : "nothing was changed");
    return TStatus::Ok;
  }
  if (!doc_->LastOperationOk()) {
    if (!outcome.printed) std::cerr << "Error: The operation did not complete." << std::endl;
    return TStatus::Failed;
  }
  // Settings were given but no dialog asked for them, so they had no effect and are reported as
  // ignored.
  if (!step.params.empty() && outcome.dialogs.empty())
    Note(step, "no settings dialog was shown; ignored: " + SettingsText(step.params));
  return TStatus::Ok;
}

TStatus TSession::JudgeSave(const TStep& step, const TOutcome& outcome, bool saved) {
  if (!outcome.paramError.empty()) return SettingsError(step, outcome);
  if (g_interruptSignal != 0) return TStatus::Interrupted;
  if (!saved) {
    if (!outcome.printed) std::cerr << "Error: The file was not saved." << std::endl;
    return TStatus::Failed;
  }
  if (!step.params.empty() && outcome.dialogs.empty())
    Note(step, "the writer settings of the last save fit and were used again; ignored: " +
                   SettingsText(step.params));
  return TStatus::Ok;
}

TStatus TSession::Refuse(const std::string& text) {
  std::cerr << "Warning: " << text << std::endl;
  return TStatus::Failed;
}

bool TSession::RequireSelection() {
  if (view_->State().hasSelection) return true;
  Refuse("Please select a range first.");
  return false;
}

void TSession::Note(const TStep& step, const std::string& text) {
  std::cerr << "corvalent-cli: " << step.def->name << ": " << text << std::endl;
}
