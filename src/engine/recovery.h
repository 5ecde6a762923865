// Crash recovery of documents: each document with unsaved changes keeps a journal of its current
// version (base/journal.h) beside the instance's lock, and a later start offers the journals of
// instances that died as recoverable documents. The undo history is not kept, only the version.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/journal.h"
#include "base/journalwriter.h"

class Twavefile;

// Whether documents keep journals; the window program turns it on at start.
void SetJournalling(bool on);
bool Journalling();

class TPcmFile;

// The journal of one open document of this process.
class TDocumentJournal {
 public:
  TDocumentJournal();  // takes this process's next document number
  ~TDocumentJournal();
  TDocumentJournal(const TDocumentJournal&) = delete;
  TDocumentJournal& operator=(const TDocumentJournal&) = delete;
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
  friend void JournalCopiedFile(const TPcmFile* file, const std::string& copy);
  bool WriteLast();  // last_ under the next sequence number; the caller holds mutex_

  TJournalId id_;
  std::mutex mutex_;  // the document's thread and the lease watcher's (JournalCopiedFile)
  uint64_t sequence_ = 0;
  std::unique_ptr<TJournalWriter> writer_;  // while a journal exists
  TJournal last_;                           // the version last written
  std::vector<const TPcmFile*> inPlace_;    // per source of last_: the file read in place
  std::string error_;
};

// The journal a document's current version gives (without syncing anything); `inPlace` gets,
// per source, the file it reads in place (else null).
TJournal JournalOf(const Twavefile& document, std::vector<const TPcmFile*>* inPlace = nullptr);

// A file read in place was copied out to the temporary file `copy` (its lease broke, another
// program is about to change it): every journal naming it is written again naming the copy,
// which is synced first. Called on the lease watcher's thread before the lease is given back,
// so that a document stays recoverable exactly whatever the other program does to the file.
void JournalCopiedFile(const TPcmFile* file, const std::string& copy);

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
