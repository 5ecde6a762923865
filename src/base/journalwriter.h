// Writes one document's journals so that the operation that changed the document pays only for
// putting the new journal into the page cache, and a thread of the writer's own makes it durable.
//
// The operation's thread writes the journal over a free slot, without syncing it: a killed
// program's writes stay in the page cache, so the next start still finds the journal of every
// completed operation. The writer's thread then syncs that slot and the folder, which is what
// survives a power cut. Of the four slots the operation's thread never writes over the one last
// made durable, the one being synced or the newest, so a kill while writing leaves the newest
// standing, and a power cut at any moment leaves a whole durable journal (at worst the
// operations after it are lost).
//
// Sample files (and the folder, for their names) are synced on the operation's thread before the
// first journal that names them is written, so any whole journal found after a power cut names
// only audio that is whole too.
// Only operations that make new audio (an effect, a recording) pay for that; an edit, undo or
// redo only reorders what is already on disk.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/journal.h"

// Removes a sample file the program no longer needs: at once, or, while a journal that is or
// may become durable names it, once none does, so that a power cut always finds the audio of
// the journal it leaves.
void RemoveSampleFile(const std::string& path, TJournalDisk& disk = SystemJournalDisk());

class TJournalWriter {
 public:
  explicit TJournalWriter(TJournalId id, TJournalDisk& disk = SystemJournalDisk());
  // Stops the writer's thread (a sync under way is finished, one not begun is dropped); the
  // journal files stay.
  ~TJournalWriter();
  TJournalWriter(const TJournalWriter&) = delete;
  TJournalWriter& operator=(const TJournalWriter&) = delete;

  // Syncs the sample files (paths) the journal names that are not synced yet, then puts the
  // journal (its sequence must grow) into a free slot. False when a file cannot be synced or
  // written (Error says why; the slots stay as they were) or when the last sync failed.
  bool Write(const TJournal& journal, const std::vector<std::string>& samples);
  // Waits until the newest journal written is durable, or its sync failed.
  void Flush();
  // Stops the thread, then removes every journal file of the document.
  void Remove();
  uint64_t DurableSequence() const;
  std::string Error() const;  // the last failure, "" while all went well
  const TJournalId& Id() const { return id_; }

 private:
  void Run();
  void Stop();
  // Keeps the sample files of the slots that are or may become durable; returns those whose
  // removal waited for this and may go now. The caller holds mutex_.
  std::vector<std::string> PinSamples();
  int FreeSlot() const;  // neither durable, nor being synced, nor the newest

  const TJournalId id_;
  TJournalDisk& disk_;
  std::string encoded_;  // the operation's thread's buffer, kept for the next journal

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int durable_ = -1;  // the slot last made durable
  uint64_t durableSequence_ = 0;
  int syncing_ = -1;  // the slot the thread is syncing
  int newest_ = -1;   // the slot last written
  uint64_t newestSequence_ = 0;
  bool pending_ = false;  // the newest journal waits for the thread
  std::vector<std::string> slotSamples_[kJournalSlots];  // the sample files each slot names
  std::set<std::string> pinned_;                          // of slots durable, syncing, newest
  bool stopping_ = false;
  std::string writeError_;                // the operation's thread's
  std::string syncError_;                 // the writer's thread's
  std::set<std::string> syncedSamples_;  // the operation's thread's
  std::thread thread_;
};
