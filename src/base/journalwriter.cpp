#include "base/journalwriter.h"

#include <cstring>
#include <map>

namespace {

// How many writers keep each sample file, and the files whose removal waits for none to.
struct TSamplePins {
  std::mutex mutex;
  std::map<std::string, int> kept;
  std::set<std::string> removing;
};
TSamplePins& Pins() {
  static TSamplePins pins;
  return pins;
}

}  // namespace

void RemoveSampleFile(const std::string& path, TJournalDisk& disk) {
  {
    const std::lock_guard lock(Pins().mutex);
    if (Pins().kept.count(path)) {
      Pins().removing.insert(path);
      return;
    }
  }
  disk.Remove(path);
}

std::vector<std::string> TJournalWriter::PinSamples() {
  std::set<std::string> wanted;
  for (const int slot : {durable_, syncing_, newest_})
    if (slot >= 0) wanted.insert(slotSamples_[slot].begin(), slotSamples_[slot].end());
  std::vector<std::string> free;
  if (wanted == pinned_) return free;
  {
    TSamplePins& pins = Pins();
    const std::lock_guard lock(pins.mutex);
    for (const std::string& path : wanted)
      if (!pinned_.count(path)) ++pins.kept[path];
    for (const std::string& path : pinned_)
      if (!wanted.count(path) && --pins.kept[path] == 0) {
        pins.kept.erase(path);
        if (pins.removing.erase(path)) free.push_back(path);
      }
  }
  pinned_ = std::move(wanted);
  return free;
}

TJournalWriter::TJournalWriter(TJournalId id, TJournalDisk& disk)
    : id_(std::move(id)), disk_(disk), thread_([this] { Run(); }) {}

// The journal files stay, so the sample files they name stay too.
TJournalWriter::~TJournalWriter() { Stop(); }

int TJournalWriter::FreeSlot() const {
  for (int slot = 0; slot < kJournalSlots; ++slot)
    if (slot != durable_ && slot != syncing_ && slot != newest_) return slot;
  return 0;  // four slots leave one free at all times
}

bool TJournalWriter::Write(const TJournal& journal, const std::vector<std::string>& samples) {
  auto fail = [&](const std::string& text) {
    const std::lock_guard lock(mutex_);
    writeError_ = text;
    return false;
  };
  // Audio first: a journal may only name sample files that are whole on disk, under their names.
  bool synced = false;
  for (const std::string& path : samples) {
    if (syncedSamples_.count(path)) continue;
    if (const int error = disk_.Sync(path))
      return fail("The audio file " + path + " cannot be synced: " + std::strerror(error));
    syncedSamples_.insert(path);
    synced = true;
  }
  if (synced)
    if (const int error = disk_.SyncFolder(id_.folder))
      return fail("The folder " + id_.folder + " cannot be synced: " + std::strerror(error));
  EncodeJournal(journal, encoded_);
  int slot;
  bool wasPending;
  {
    const std::lock_guard lock(mutex_);
    // A journal the thread has not taken yet is superseded by this one.
    wasPending = pending_;
    pending_ = false;
    slot = FreeSlot();
  }
  const std::string target = JournalSlotPath(id_, slot);
  const int error = disk_.Overwrite(target, encoded_);
  std::vector<std::string> free;
  bool ok;
  {
    const std::lock_guard lock(mutex_);
    if (error != 0) {
      pending_ = wasPending;  // the newest slot still holds the newest journal
      writeError_ = "The journal " + target + " cannot be written: " + std::strerror(error);
      return false;
    }
    newest_ = slot;
    newestSequence_ = journal.sequence;
    slotSamples_[slot] = samples;
    free = PinSamples();
    pending_ = true;
    writeError_.clear();
    ok = syncError_.empty();
    changed_.notify_all();
  }
  for (const std::string& path : free) disk_.Remove(path);
  return ok;
}

void TJournalWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stopping_; });
    if (stopping_) return;
    const int slot = newest_;
    const uint64_t sequence = newestSequence_;
    pending_ = false;
    syncing_ = slot;  // from now on no journal is written into this slot
    lock.unlock();
    const std::string path = JournalSlotPath(id_, slot);
    int error = disk_.Sync(path);
    const bool fileSynced = error == 0;
    if (error == 0) error = disk_.SyncFolder(id_.folder);
    lock.lock();
    syncing_ = -1;
    if (error == 0) {
      durable_ = slot;
      durableSequence_ = sequence;
      syncError_.clear();
    } else {
      syncError_ = (fileSynced ? "The folder " + id_.folder : "The journal " + path) +
                   " cannot be synced: " + std::strerror(error);
    }
    const std::vector<std::string> free = PinSamples();
    changed_.notify_all();
    if (!free.empty()) {
      lock.unlock();
      for (const std::string& file : free) disk_.Remove(file);
      lock.lock();
    }
  }
}

void TJournalWriter::Flush() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return (!pending_ && syncing_ < 0) || stopping_; });
}

void TJournalWriter::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void TJournalWriter::Remove() {
  Stop();  // the thread is done with the files before they go
  // Older journals first, so that a power cut in the middle never leaves one older than the
  // durable one standing alone.
  auto remove = [this](int slot) {
    const std::string path = JournalSlotPath(id_, slot);
    disk_.Remove(path + ".new");
    disk_.Remove(path);
  };
  for (int slot = 0; slot < kJournalSlots; ++slot)
    if (slot != durable_ && slot != newest_) remove(slot);
  disk_.SyncFolder(id_.folder);
  for (const int slot : {durable_, newest_})
    if (slot >= 0) remove(slot);
  disk_.SyncFolder(id_.folder);
  std::vector<std::string> free;
  {
    const std::lock_guard lock(mutex_);
    durable_ = newest_ = -1;
    free = PinSamples();  // no journal is left to need them
  }
  for (const std::string& path : free) disk_.Remove(path);
}

uint64_t TJournalWriter::DurableSequence() const {
  const std::lock_guard lock(mutex_);
  return durableSequence_;
}

std::string TJournalWriter::Error() const {
  const std::lock_guard lock(mutex_);
  return writeError_.empty() ? syncError_ : writeError_;
}
