// corvalent-cli: a command line is a list of steps run in order on one current document. Each
// step is described once in a table (name, positional arguments, settings, help, handler); the
// parser, the help text and the runner all work from those tables.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/host.h"

struct TStepDef;
class TSession;

// One step of the command line as parsed.
struct TStep {
  const TStepDef* def = nullptr;
  std::vector<std::string> args;  // positional arguments, in order
  TParams params;                 // key=value settings (and arguments a step turns into settings)
};

// What a step did: everything ran, refused or failed (exit 1), the command line was unusable
// (exit 2), or the run was interrupted by a signal.
enum class TStatus { Ok, Failed, Usage, Interrupted };

// A command line that cannot run. `step` names the step whose synopsis the usage hint shows.
class EUsageError : public std::runtime_error {
 public:
  EUsageError(const std::string& message, const TStepDef* step = nullptr)
      : std::runtime_error(message), step(step) {}
  const TStepDef* step;
};

enum class TDocumentUse {
  kNone,     // works without a document
  kNeeds,    // acts on the current document
  kCreates,  // makes a new current document
};

struct TStepDef {
  std::string_view name;
  std::string_view args;      // synopsis of the positional arguments, e.g. "FIRST LAST", "[FRAMES]"
  int required = 0;           // positional arguments that must follow the name
  int optional = 0;           // positional arguments that may follow (not a step, not key=value)
  std::string_view settings;  // synopsis of the key=value settings; empty: the step takes none
  std::string_view help;
  TDocumentUse document = TDocumentUse::kNeeds;
  // Checks and completes the step before anything runs (may move arguments into settings);
  // raises EUsageError or EParamError. May be null.
  void (*prepare)(TStep& step) = nullptr;
  TStatus (*run)(TSession& session, const TStep& step) = nullptr;
};

// A titled group of steps, as --help lists them.
struct TStepGroup {
  std::string_view title;
  std::vector<TStepDef> steps;
};

// The groups each step file contributes.
TStepGroup DocumentSteps();
TStepGroup SelectionSteps();
TStepGroup EditSteps();
TStepGroup EffectSteps();
TStepGroup AnalysisSteps();
TStepGroup PlaybackSteps();
TStepGroup RecordingSteps();
TStepGroup RecoverySteps();

// Every group in help order; the step of that name, or null.
const std::vector<TStepGroup>& StepGroups();
const TStepDef* FindStep(std::string_view name);

// The steps of a command line (argv without the program name), checked as a whole: arguments,
// settings, and a document before the first step that needs one. Raises EUsageError.
std::vector<TStep> ParseSteps(const std::vector<std::string>& args);

// "usage: ..." for one step, or for the program when step is null.
std::string UsageLine(const TStepDef* step);
// The --help text.
std::string HelpText();

// Argument helpers for the prepare functions; they raise EUsageError naming the argument.
int64_t FrameArgument(const std::string& text, std::string_view name);
// The whole-number setting `key` within [low, high], or `fallback` when it is not given; `what`
// describes the range for the usage error.
int64_t WholeSetting(const TParams& params, const std::string& key, int64_t fallback, int64_t low,
                     int64_t high, const char* what);
uint16_t MaskArgument(const std::string& text, std::string_view name);
// The path's writer must exist in the registry.
void CheckWritable(const std::string& path, const TStepDef* step);
// "name=value" for a message, settings joined with blanks.
std::string SettingsText(const TParams& params);
