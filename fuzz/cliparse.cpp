// A corvalent-cli command line of any words (separated by NUL bytes in the input): the parser
// either takes it as steps whose settings their dialogs accept, or refuses it with a usage
// error. Any other exception would end the program without its usage message.
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back() += static_cast<char>(data[i]);
  }
  try {
    const std::vector<TStep> steps = ParseSteps(args);
    for (const TStep& step : steps) FUZZ_CHECK(step.def != nullptr);
  } catch (const EUsageError& e) {
    (void)UsageLine(e.step);
  }
  return 0;
}
