// Steps over the documents that instances which died left recoverable.
#include <ctime>
#include <iostream>

#include "app/cli/session.h"
#include "engine/recovery.h"

namespace {

// The dead instances whose documents this run made current: held until the run ends, so that
// no other instance recovers or discards them meanwhile. Every other claim a step takes ends
// with the step.
std::vector<std::string> g_heldOwners;

struct TReleaseAfterStep {
  ~TReleaseAfterStep() { ReleaseRecoverable(g_heldOwners); }
};

std::string ChangedAtText(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// One JSON object a line: the id the other steps take, and what a person needs to choose.
TStatus Recovered(TSession&, const TStep&) {
  const TReleaseAfterStep release;
  for (const TRecoverable& r : FindRecoverable()) {
    const TJournal& j = r.journal;
    std::cout << "{\"id\":" << JsonString(r.id.Id()) << ",\"name\":" << JsonString(j.fileName)
              << ",\"changed\":" << JsonString(ChangedAtText(j.changedAt))
              << ",\"frames\":" << j.Length() << ",\"rate\":" << j.sampleRate
              << ",\"channels\":" << j.channels
              << ",\"recoverable\":" << (r.problem.empty() ? "true" : "false");
    if (!r.problem.empty()) std::cout << ",\"problem\":" << JsonString(r.problem);
    std::cout << "}" << std::endl;
  }
  return TStatus::Ok;
}

TStatus OpenRecovered(TSession& s, const TStep& step) {
  const TReleaseAfterStep release;
  const auto found = FindRecoverable(step.args[0]);
  if (!found) return s.Refuse("There is no recoverable document " + step.args[0] + ".");
  auto document = s.MakeDocument();
  std::string why;
  bool recovered = false;
  s.Call([&] { recovered = Recover(*found, *document, &why); });
  if (!recovered) return s.Refuse(why);
  g_heldOwners.push_back(found->id.owner);
  s.Adopt(std::move(document));
  return TStatus::Ok;
}

TStatus DiscardRecovered(TSession& s, const TStep& step) {
  const TReleaseAfterStep release;
  const std::string& id = step.args[0];
  if (id == "all") {
    for (const TRecoverable& r : FindRecoverable()) Discard(r);
    return TStatus::Ok;
  }
  const auto found = FindRecoverable(id);
  if (!found) return s.Refuse("There is no recoverable document " + id + ".");
  Discard(*found);
  return TStatus::Ok;
}

}  // namespace

TStepGroup RecoverySteps() {
  using enum TDocumentUse;
  return {"Recovery",
          {
              {"recovered", "", 0, 0, "",
               "list the documents of ended runs that can be recovered, one JSON object a line",
               kNone, nullptr, Recovered},
              {"open-recovered", "ID", 1, 0, "",
               "make a recovered document current (modified, under its own file name); it stays "
               "recoverable until discard-recovered", kCreates,
               nullptr, OpenRecovered},
              {"discard-recovered", "ID|all", 1, 0, "",
               "remove a recoverable document (or all of them) for good", kNone, nullptr,
               DiscardRecovered},
          }};
}
