// Crash recovery of documents: each document with unsaved changes keeps a journal of its current
// version (base/journal.h) beside the instance's lock, and a later start offers the journals of
// instances that died as recoverable documents. The undo history is not kept, only the version.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/journal.h"
#include "base/journalwriter.h"

class Twavefile;

// Whether documents keep journals; the window program turns it on at start.
void SetJournalling(bool on);
bool Journalling();

// The journal of one open document of this process.
class TDocumentJournal {
 public:
  TDocumentJournal();  // takes this process's next document number
  // Writes the document's current version (base/journalwriter.h: sample files it names are
  // synced first, the journal itself later on the writer's thread). A failure is kept for
  // LastError and leaves the previous journal standing.
  bool Write(const Twavefile& document);
  // Removes the journal once the writer is done with it.
  void Remove();
  // Waits until the last journal written is durable (tests and measurements).
  void Flush();
  const TJournalId& Id() const { return id_; }
  const std::string& LastError() const { return error_; }

 private:
  TJournalId id_;
  uint64_t sequence_ = 0;
  std::unique_ptr<TJournalWriter> writer_;  // while a journal exists
  std::string error_;
};

// The journal a document's current version gives (without syncing anything).
TJournal JournalOf(const Twavefile& document);

// A document of a dead instance that can be brought back.
struct TRecoverable {
  TJournalId id;
  TJournal journal;
  // Why it cannot be recovered exactly (an in-place file changed, a sample file is missing);
  // empty when it can.
  std::string problem;
  std::string Name() const;  // the file name, or "Untitled"
};

// The recoverable documents in the temporary folder, of every instance that is gone and not
// claimed by another living instance. The dead instances they belong to are claimed for this
// process (base/instance.h): no other instance offers, recovers or discards their documents
// until ReleaseRecoverable or the end of this process.
std::vector<TRecoverable> FindRecoverable();
// The one of that id ("<tag>-<number>"), searched as FindRecoverable does.
std::unique_ptr<TRecoverable> FindRecoverable(const std::string& id);
// Ends the claims FindRecoverable took, but those on the instances (tags) in `keepOwners`.
void ReleaseRecoverable(const std::vector<std::string>& keepOwners = {});
// Builds the document as it was after the last completed change: modified, under its file
// name, its sample files taken over as this process's own. The old journal stays until
// Discard: a caller that keeps a journal of its own discards it then. False (and `why` says
// why) when it cannot be recovered exactly; then nothing changes.
bool Recover(const TRecoverable& recoverable, Twavefile& document, std::string* why);
// Removes the journal and whatever of its instance nothing needs any more.
void Discard(const TRecoverable& recoverable);
