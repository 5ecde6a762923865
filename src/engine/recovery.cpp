/*
 * Turns a document's piece table into a journal — each distinct sample source listed once,
 * per-channel segment lists naming sources by index — writes it through a TJournalWriter, and
 * rebuilds documents from the journals of dead instances. Every live TDocumentJournal sits in a
 * process-wide set under LiveJournalsMutex, so that JournalCopiedFile, run on the lease watcher's
 * thread, can rewrite the journals naming an in-place file that was copied out; it takes the
 * registry lock first, then each journal's mutex_. Recovery runs FindRecoverable, which claims
 * dead owners and notes problems, then Recover, which checks again and hard-links the dead
 * instance's sample files, then Discard.
 */
#include "engine/recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <unordered_map>

#include "base/instance.h"
#include "base/tempfiles.h"
#include "engine/pcmsource.h"
#include "engine/wavfile.h"

namespace fs = std::filesystem;

namespace {

// Set by the program and read by documents, possibly on different threads.
std::atomic<bool> g_journalling{false};
// Document numbers start at 1; each journal takes the next one, so ids are unique within the
// process.
std::atomic<uint64_t> g_nextDocument{1};

// An empty folder becomes "/".
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Splits a temporary file's path into its folder (with the slash) and name.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  // "/tmp/a.raw" gives "/tmp/" and "a.raw"; a path without a slash gives an empty folder and the
  // whole path as name.
  const size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

int64_t MtimeNs(const struct stat& info) {
  // 12 seconds and 5 nanoseconds give 12000000005, compared exactly against the value journalled.
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// Why the journal's version cannot be rebuilt exactly from what is on disk now; "" when it can.
std::string ProblemOf(const TJournal& journal, const std::string& folder) {
  // Returns the first problem found. A sample file must be a regular file (lstat, so a symbolic
  // link fails) at least as long as its frames need; an in-place file must have the same device,
  // inode, size and modification time as when journalled. Silence needs nothing.
  for (const TJournalSource& s : journal.sources) {
    struct stat info {};
    if (s.kind == TJournalSourceKind::File) {
      if (::lstat((folder + s.file).c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
          info.st_size < s.SampleFileBytes())
        return "Some of its audio is missing from the temporary folder " + folder +
               "; it cannot be recovered.";
    } else if (s.kind == TJournalSourceKind::InPlace) {
      if (::stat(s.file.c_str(), &info) != 0 || info.st_dev != s.device || info.st_ino != s.inode ||
          info.st_size != s.size || MtimeNs(info) != s.mtimeNs)
        return "The file " + s.file +
               " has changed since the program ended, so the document cannot be recovered "
               "exactly.";
    }
  }
  return {};
}

// Opens the sources of a journal as this process's own; on failure releases what it made.
bool OpenSources(const TRecoverable& r, std::vector<TSampleSource*>& sources, std::string* why) {
  // Releases every source made so far, so a failure leaves nothing behind.
  auto fail = [&](const std::string& text) {
    for (TSampleSource* s : sources) ReleaseSource(s);
    sources.clear();
    if (why) *why = text;
    return false;
  };
  for (const TJournalSource& s : r.journal.sources) {
    if (s.kind == TJournalSourceKind::Silence) {
      sources.push_back(NewSilenceSource(s.length));
      continue;
    }
    if (s.kind == TJournalSourceKind::InPlace) {
      std::string reason;
      // The in-place file is opened again with a new lease; it must have the journalled channel
      // count and at least the journalled frames.
      auto file = TPcmFile::Open(s.file, &reason);
      if (!file || file->Layout().channels != static_cast<int>(s.channels) ||
          file->Frames() < s.length)
        return fail("The file " + s.file + " cannot be read where it lies (" +
                    (file ? std::string("its format changed") : reason) +
                    "), so the document cannot be recovered exactly.");
      sources.push_back(NewPcmSource(std::move(file)));
      continue;
    }
    // The dead instance's sample file gets a second name of this process, so that it is ours
    // (kept while we run, removed when we end) before the old journal goes.
    std::string name;
    try {
      name = NewTempFileName();
    } catch (const std::exception& e) {
      return fail(e.what());
    }
    ::unlink(name.c_str());
    if (::link((r.id.folder + s.file).c_str(), name.c_str()) != 0)
      return fail("The audio file " + r.id.folder + s.file +
                  " cannot be taken over: " + std::strerror(errno));
    auto* source = new TSampleSource;
    source->kind = skFile;
    source->channels = s.channels;
    source->length = s.length;
    source->fileName = name;
    try {
      // If the stream cannot be opened, the second name is removed again and the source deleted.
      source->stream = new TSampleStream(name);
    } catch (const std::exception& e) {
      ::unlink(name.c_str());
      delete source;
      return fail(e.what());
    }
    sources.push_back(source);
  }
  return true;
}

}  // namespace

void SetJournalling(bool on) { g_journalling = on; }
bool Journalling() { return g_journalling; }

// The journals of this process's documents, for a file read in place that was copied out.
std::mutex& LiveJournalsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::set<TDocumentJournal*>& LiveJournals() {
  static std::set<TDocumentJournal*> journals;
  return journals;
}

TDocumentJournal::TDocumentJournal() {
  id_.folder = WithSlash(TempFolder());
  id_.owner = InstanceTag();
  id_.document = g_nextDocument++;
  // Registered under the registry lock so that JournalCopiedFile sees either all of a journal or
  // none.
  const std::lock_guard lock(LiveJournalsMutex());
  LiveJournals().insert(this);
}

TDocumentJournal::~TDocumentJournal() {
  const std::lock_guard lock(LiveJournalsMutex());
  // Once erased, JournalCopiedFile can no longer reach this journal.
  LiveJournals().erase(this);
}

TJournal JournalOf(const Twavefile& document, std::vector<const TPcmFile*>* inPlace) {
  TJournal journal;
  const TLargeFile& table = *document.Table();
  journal.changedAt = static_cast<int64_t>(std::time(nullptr));
  journal.channels = table.Channels();
  journal.sampleRate = table.SampleRate();
  journal.bitDepth = document.Bits();
  journal.modified = document.Modified();
  journal.fileName = document.FileName();
  const TMetadata& m = document.Metadata();
  journal.tags = {m.track, m.title, m.artist, m.album, m.genre, m.date};
  // Maps each source to its index in journal.sources; indices follow the order in which sources
  // are first met, channel by channel.
  std::unordered_map<const TSampleSource*, uint32_t> indices;
  journal.segments.resize(static_cast<size_t>(table.Channels()));
  // Neighbouring segments mostly share a source: the last one found is asked first.
  const TSampleSource* lastSource = nullptr;
  uint32_t lastIndex = 0;
  for (int c = 0; c < table.Channels(); ++c) {
    auto& list = journal.segments[static_cast<size_t>(c)];
    list.reserve(table.Segments(c).size());
    for (const TSegment& segment : table.Segments(c)) {
      if (segment.source != lastSource) {
        auto [at, added] =
            indices.emplace(segment.source, static_cast<uint32_t>(journal.sources.size()));
        if (added) {
          const TSampleSource& from = *segment.source;
          TJournalSource s;
          s.channels = from.channels;
          s.length = from.length;
          std::string folder;
          if (from.kind == skSilence) {
            s.kind = TJournalSourceKind::Silence;
          } else if (from.kind == skFile) {
            // Only the name is kept; WriteLast and OpenSources join it to the journal's own
            // folder.
            SplitPath(from.fileName, folder, s.file);
          } else {
            // A file read in place is named by its temporary copy once copied; otherwise its
            // absolute path and identity are recorded for ProblemOf to compare.
            const std::string copy = from.pcm->CopyName();
            struct stat info {};
            if (!copy.empty()) {
              SplitPath(copy, folder, s.file);
            } else {
              // fstat on the open descriptor, not the path, so the identity is that of the file
              // actually read.
              if (::fstat(from.pcm->Descriptor(), &info) != 0)
                throw std::runtime_error("The file " + from.pcm->Path() +
                                         " read in place is gone.");
              s.kind = TJournalSourceKind::InPlace;
              std::error_code ec;
              s.file = fs::absolute(from.pcm->Path(), ec).lexically_normal().string();
              s.device = info.st_dev;
              s.inode = info.st_ino;
              s.size = info.st_size;
              s.mtimeNs = MtimeNs(info);
            }
          }
          journal.sources.push_back(s);
          // inPlace stays parallel to journal.sources: one entry per source, null unless read in
          // place.
          if (inPlace)
            inPlace->push_back(s.kind == TJournalSourceKind::InPlace ? from.pcm : nullptr);
        }
        lastSource = segment.source;
        lastIndex = at->second;
      }
      list.push_back(
          {lastIndex, segment.sourceChannel, segment.offset, static_cast<int64_t>(segment.length)});
    }
  }
  return journal;
}

bool TDocumentJournal::Write(const Twavefile& document) {
  const std::lock_guard lock(mutex_);
  try {
    inPlace_.clear();
    // On an exception last_ keeps the previous version and error_ holds the reason.
    last_ = JournalOf(document, &inPlace_);
  } catch (const std::exception& e) {
    error_ = e.what();
    return false;
  }
  return WriteLast();
}

bool TDocumentJournal::WriteLast() {
  try {
    // The sequence grows on every attempt, failed ones included.
    last_.sequence = ++sequence_;
    std::vector<std::string> samples;
    for (const TJournalSource& s : last_.sources)
      if (s.kind == TJournalSourceKind::File) samples.push_back(id_.folder + s.file);
    // The writer is made on the first write and dropped by Remove.
    if (!writer_) writer_ = std::make_unique<TJournalWriter>(id_);
    if (!writer_->Write(last_, samples)) throw std::runtime_error(writer_->Error());
    error_.clear();
    return true;
  } catch (const std::exception& e) {
    error_ = e.what();
    return false;
  }
}

void TDocumentJournal::Remove() {
  const std::lock_guard lock(mutex_);
  if (writer_) writer_->Remove();
  writer_.reset();
  last_ = {};
  inPlace_.clear();
}

void JournalCopiedFile(const TPcmFile* file, const std::string& copy) {
  std::string folder, name;
  SplitPath(copy, folder, name);
  const std::lock_guard registry(LiveJournalsMutex());
  for (TDocumentJournal* journal : LiveJournals()) {
    const std::lock_guard lock(journal->mutex_);
    // Journals without a writer have nothing on disk to rewrite.
    if (!journal->writer_) continue;
    bool named = false;
    for (size_t i = 0; i < journal->inPlace_.size(); ++i) {
      if (journal->inPlace_[i] != file) continue;
      // The copy holds the same frames from the same first frame: only the source changes.
      TJournalSource& s = journal->last_.sources[i];
      s = {TJournalSourceKind::File, s.channels, s.length, name};
      // Cleared, so a later copy-out of the same file no longer matches this source.
      journal->inPlace_[i] = nullptr;
      named = true;
    }
    // A failure is only printed; the watcher goes on giving the lease back.
    if (named && !journal->WriteLast())
      std::fprintf(stderr, "corvalent: %s\n", journal->error_.c_str());
  }
}

void TDocumentJournal::Flush() {
  const std::lock_guard lock(mutex_);
  if (writer_) writer_->Flush();
}

std::string TRecoverable::Name() const {
  return journal.fileName.empty() ? std::string("Untitled") : journal.fileName;
}

std::vector<TRecoverable> FindRecoverable() {
  std::vector<TRecoverable> found;
  const std::string folder = WithSlash(TempFolder());
  // Sources that cannot be read are skipped; an owner none of whose journals was read is released
  // at once.
  for (const std::string& owner : ClaimDeadOwners(folder)) {
    const size_t before = found.size();
    for (const TJournalId& id : JournalsOf(folder, owner)) {
      std::optional<TJournal> journal = ReadJournal(id);
      if (!journal) continue;
      TRecoverable r{id, std::move(*journal), {}};
      // A document with a problem is still listed, with the reason kept.
      r.problem = ProblemOf(r.journal, folder);
      found.push_back(std::move(r));
    }
    // Nothing to hold it for.
    if (found.size() == before) ReleaseDeadOwner(folder, owner);
  }
  return found;
}

std::unique_ptr<TRecoverable> FindRecoverable(const std::string& id) {
  // Runs the whole search, so it claims every dead owner as FindRecoverable does.
  for (TRecoverable& r : FindRecoverable())
    if (r.id.Id() == id) return std::make_unique<TRecoverable>(std::move(r));
  return nullptr;
}

void ReleaseRecoverable(const std::vector<std::string>& keepOwners) {
  ReleaseDeadOwners(keepOwners);
}

bool Recover(const TRecoverable& r, Twavefile& document, std::string* why) {
  // Checked again because the disk may have changed since FindRecoverable.
  const std::string problem = ProblemOf(r.journal, r.id.folder);
  if (!problem.empty()) {
    if (why) *why = problem;
    return false;
  }
  std::vector<TSampleSource*> sources;
  if (!OpenSources(r, sources, why)) return false;
  auto table = std::make_unique<TLargeFile>(r.journal.channels, r.journal.sampleRate);
  for (size_t c = 0; c < r.journal.segments.size(); ++c)
    for (const TJournalSegment& s : r.journal.segments[c])
      table->AppendSegment(static_cast<int>(c), TSegment{static_cast<uint64_t>(s.length), s.offset,
                                                         s.sourceChannel, sources[s.source]});
  for (TSampleSource* s : sources) ReleaseSource(s);  // only those no segment names
  TMetadata tags;
  std::string* fields[] = {&tags.track, &tags.title, &tags.artist,
                           &tags.album, &tags.genre, &tags.date};
  // Tags are read in JournalOf's fixed order; a journal with fewer leaves the rest empty.
  for (size_t i = 0; i < 6 && i < r.journal.tags.size(); ++i) *fields[i] = r.journal.tags[i];
  document.RestoreVersion(std::move(table), r.journal.fileName, tags, r.journal.bitDepth);
  return true;
}

void Discard(const TRecoverable& r) {
  RemoveJournal(r.id);
  ReclaimOwner(r.id.folder, r.id.owner);
}

// ---- The document's side

void Twavefile::RestoreVersion(std::unique_ptr<TLargeFile> table, const std::string& name,
                               const TMetadata& tags, int bits) {
  // The history is not journalled, so undo and redo start empty.
  undo_.Clear();
  redo_.Clear();
  table->UpdateSize();
  table_ = std::move(table);
  TakeFormat();
  fileName_ = name;
  metadata_ = tags;
  bits_ = bits;
  // The peak blocks are not journalled: each source builds its own again on first use.
  RecomputeLevels();
  Built();
}

void Twavefile::Journal() {
  // Nothing is journalled while an operation or recording runs.
  if (!Journalling() || busy_) return;
  // Only unsaved changes can be lost; an empty document has nothing to bring back.
  if (!table_ || !modified_ || length_ == 0) {
    if (journal_) journal_->Remove();
    return;
  }
  // The journal, and with it a document number, is made on the first write.
  if (!journal_) journal_ = std::make_unique<TDocumentJournal>();
  if (!journal_->Write(*this))
    std::fprintf(stderr, "corvalent: %s\n", journal_->LastError().c_str());
}
