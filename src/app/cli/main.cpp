// corvalent-cli: the headless front end. Runs the steps of its command line in order on one
// current document; see --help.
#include <csignal>
#include <iostream>

#include "app/cli/session.h"
#include "base/instance.h"

namespace {
void OnSignal(int signal) { g_interruptSignal = signal; }

// Ctrl+C, kill, a closing terminal (hang-up) and a reader that stopped reading our output (a
// broken pipe) cancel the running operation, so its temporary files go as usual.
void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGPIPE, &action, nullptr);
}

int PrintUsageError(const EUsageError& e) {
  std::cerr << "corvalent-cli: " << (e.step ? std::string(e.step->name) + ": " : "") << e.what()
            << '\n'
            << UsageLine(e.step) << std::endl;
  return 2;
}

int RunSteps(const std::vector<TStep>& steps) {
  TSession session;
  for (const TStep& step : steps) {
    if (g_interruptSignal != 0) break;
    TStatus status;
    try {
      status = step.def->run(session, step);
    } catch (const EUsageError& e) {
      return PrintUsageError(e);
    } catch (const std::exception& e) {
      std::cerr << "Error: " << e.what() << std::endl;
      return 1;
    }
    if (status == TStatus::Failed) return 1;
    if (status == TStatus::Usage) return 2;
    if (status == TStatus::Interrupted) break;
  }
  if (g_interruptSignal != 0) {
    std::cerr << "corvalent-cli: interrupted" << std::endl;
    return 128 + g_interruptSignal;
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "corvalent-cli " << CORVALENT_VERSION << "\n";
    return 0;
  }
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << HelpText();
    return 0;
  }
  if (args.empty()) return PrintUsageError(EUsageError("no steps given"));
  std::vector<TStep> steps;
  try {
    steps = ParseSteps(args);
  } catch (const EUsageError& e) {
    return PrintUsageError(e);
  }
  // Removes what instances that died left in the temporary folder, and marks ours as in use.
  TInstanceClaim instance;
  CatchInterrupts();
  const int status = RunSteps(steps);
  // The clipboard holds temporary files of its own; free it while everything it needs exists.
  InternalClipboard().reset();
  return status;
}
