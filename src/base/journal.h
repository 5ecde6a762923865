// The journal of an open document: a small file beside the instance's lock that describes the
// document's current version (its segment lists, the sample sources they name, format, tags,
// file name), rewritten after every completed change. When the program dies, the next start
// finds the journal and the sample files it names, and can rebuild the document exactly.
//
// A journal is written whole into one of four slots; a checksum over the contents proves a
// journal whole. Of the slots the whole one with the highest sequence number counts, so a
// damaged newest journal leaves the one before it standing. Which slot is written and how the
// slots are made durable is base/journalwriter.h's concern.
//
// Names: "corvalent-<tag>-<document>-<slot>.journal" (slot a to d); WriteJournal writes first
// the same name with ".new" appended. <tag> is the instance's (base/instance.h).
//
// The format is binary and compact (a 10-hour document cut into 10,000 segments per channel
// takes about 200 KB): the magic line, then unsigned LEB128 numbers (signed ones zigzagged),
// strings as a length and their bytes, and a little-endian CRC-32 of everything before it.
// Journals of the first, textual format are refused like damaged ones.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

enum class TJournalSourceKind : int { File = 1, Silence = 2, InPlace = 3 };

struct TJournalSource {
  TJournalSourceKind kind = TJournalSourceKind::File;
  uint32_t channels = 1;
  int64_t length = 0;  // frames
  // File: the temporary sample file's name (no folder; it lies beside the journal).
  // InPlace: the user's file, absolute, with what identified it when the journal was written.
  std::string file;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  // What a whole sample file of a File source holds at least: its frames as floats.
  int64_t SampleFileBytes() const { return length * static_cast<int64_t>(channels) * 4; }
  bool operator==(const TJournalSource&) const = default;
};

struct TJournalSegment {
  uint32_t source = 0;  // index into the sources
  uint32_t sourceChannel = 0;
  int64_t offset = 0;
  int64_t length = 0;
  bool operator==(const TJournalSegment&) const = default;
};

struct TJournal {
  uint64_t sequence = 0;
  int64_t changedAt = 0;  // seconds since the epoch
  int channels = 1;
  uint32_t sampleRate = 44100;
  int bitDepth = 32;  // of the file it came from, shown and offered again on saving
  bool modified = false;
  std::string fileName;
  std::vector<std::string> tags;  // track, title, artist, album, genre, date
  std::vector<TJournalSource> sources;
  std::vector<std::vector<TJournalSegment>> segments;  // per channel
  int64_t Length() const;                              // frames of the longest channel
  bool operator==(const TJournal&) const = default;
};

std::string EncodeJournal(const TJournal& journal);
// The same into `out` (its capacity kept for the next journal).
void EncodeJournal(const TJournal& journal, std::string& out);
// Parses a whole journal; nullopt when it is damaged, torn or inconsistent (a segment beyond
// its source, a source index out of range, a bad checksum).
std::optional<TJournal> DecodeJournal(std::string_view bytes);

// One recoverable document of an instance: where its journal slots lie.
struct TJournalId {
  std::string folder;  // with a trailing slash
  std::string owner;   // the instance tag
  uint64_t document = 0;
  std::string Id() const { return owner + "-" + std::to_string(document); }
  bool operator<(const TJournalId& o) const {
    return folder != o.folder ? folder < o.folder : owner != o.owner ? owner < o.owner
                                                                      : document < o.document;
  }
};

constexpr int kJournalSlots = 4;
std::string JournalSlotPath(const TJournalId& id, int slot);  // slot 0 .. kJournalSlots - 1

// The file operations a journal needs, so that a test can stand a model of the page cache (what
// a power cut keeps of unsynced writes) in for the real disk. Errors are errno values, 0 is done.
class TJournalDisk {
 public:
  virtual ~TJournalDisk() = default;
  // Writes `bytes` over the file from its start (creating it when missing) and cuts it to
  // their length, without syncing. Writing over the blocks a file has, rather than emptying
  // it or renaming another over it, keeps the file system from writing it out at once.
  virtual int Overwrite(const std::string& path, std::string_view bytes) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Sync(const std::string& path) = 0;          // the file's contents
  virtual int SyncFolder(const std::string& folder) = 0;  // the names in it
  virtual std::string Read(const std::string& path) = 0;  // "" when missing or unreadable
  virtual int64_t Size(const std::string& path) = 0;      // bytes; -1 when missing
  virtual void Remove(const std::string& path) = 0;
};
TJournalDisk& SystemJournalDisk();

// Writes the journal durably and at once (new file, fsync, rename, folder fsync) into the
// slot after the newest. Raises std::runtime_error when the file cannot be written; the slots
// then stay as they were. Documents write through a TJournalWriter instead.
void WriteJournal(const TJournalId& id, const TJournal& journal,
                  TJournalDisk& disk = SystemJournalDisk());
// The whole journal with the highest sequence number of the document's slots whose sample
// files are all there. (A power cut can bring back a journal newer than the durable one after
// the sample files it named were removed; the durable one's files are never removed.)
std::optional<TJournal> ReadJournal(const TJournalId& id, TJournalDisk& disk = SystemJournalDisk());
// Removes the document's journal files (every slot and any half-written one).
void RemoveJournal(const TJournalId& id, TJournalDisk& disk = SystemJournalDisk());

// The documents with journal files of `owner` in `folder`, whole or not.
std::vector<TJournalId> JournalsOf(const std::string& folder, const std::string& owner);
// The names (no folder) of the sample files that any whole journal of `owner` in `folder`
// names, in any slot.
std::set<std::string> JournalledFiles(const std::string& folder, const std::string& owner);
// Whether `name` is a journal file (or a half-written one) of `owner`.
bool IsJournalFileOf(const std::string& name, const std::string& owner);
