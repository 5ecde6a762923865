// Any bytes found as a document's journal: refused, or read as a journal that is consistent
// (every segment inside its source) and that writes back to the very same bytes.
#include <string>
#include <string_view>

#include "base/journal.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<TJournal> journal = DecodeJournal(bytes);
  if (!journal) return 0;
  for (const auto& list : journal->segments)
    for (const TJournalSegment& s : list) {
      FUZZ_CHECK(s.source < journal->sources.size());
      const TJournalSource& from = journal->sources[s.source];
      FUZZ_CHECK(s.offset >= 0 && s.length > 0);
      if (from.kind == TJournalSourceKind::Silence) continue;
      FUZZ_CHECK(s.offset + s.length <= from.length && s.sourceChannel < from.channels);
    }
  FUZZ_CHECK(EncodeJournal(*journal) == bytes);
  return 0;
}
