/*
 * Stores each document's journal as a binary record: magic text, LEB128 numbers (signed ones
 * zigzagged), length-prefixed strings and a trailing little-endian CRC-32. Several slot files per
 * document are kept, so a write never replaces the newest whole journal. EncodeJournal and
 * DecodeJournal turn a TJournal into these bytes and back. Decoding accepts only a record whose
 * checksum matches, whose numbers are in their shortest form and in range, and which ends exactly
 * after its last segment. WriteJournal, ReadJournal and RemoveJournal reach files only through a
 * TJournalDisk, of which TSystemDisk is the POSIX one, and JournalsOf and JournalledFiles read
 * owners' documents back from a folder listing.
 */
#include "base/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

const char kMagic[] = "corvalent journal 2\n";
// sizeof counts the terminating NUL, which is neither written nor compared.
constexpr size_t kMagicBytes = sizeof kMagic - 1;
const std::string kPrefix = "corvalent-";
const std::string kSuffix = ".journal";
const std::string kNewSuffix = ".journal.new";
// Read stops collecting bytes once this many are in, so an oversized file is never held whole.
constexpr size_t kMostJournalBytes = size_t{1} << 30;
constexpr size_t kMostVarint = 10;  // bytes of a 64-bit LEB128 number

// CRC-32 (the zlib/PNG polynomial), eight bytes a step: the journal is checked on every write.
uint32_t Crc32(std::string_view bytes) {
  // Built once on first call: tables[0] is the bytewise table, and tables[k][i] is entry i carried
  // through k more zero bytes, which lets the loop below fold eight input bytes per step.
  static const auto tables = [] {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
  }();
  // Starting from all ones and inverting at the end gives the standard CRC-32 value for the same
  // bytes.
  uint32_t crc = 0xFFFFFFFFu;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  for (; n >= 8; p += 8, n -= 8) {
    // The first four bytes are folded into the running CRC as a little-endian word; the last four
    // enter alone, each through the table for its distance from the end.
    const uint32_t low = crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                uint32_t{p[3]} << 24);
    crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^
          tables[4][low >> 24] ^ tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^
          tables[0][p[7]];
  }
  // Fewer than eight remaining bytes go one at a time through the bytewise table.
  for (; n > 0; ++p, --n) crc = tables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Maps signed to unsigned so small magnitudes stay short: 0→0, -1→1, 1→2, -2→3; v >> 63 is all
// ones for a negative v and zero otherwise.
uint64_t ZigZag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
// The low bit gives the sign: 3 becomes 1 ^ -1 = -2.
int64_t UnZigZag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

// Writes into a buffer sized beforehand for the worst case, so that no append reallocates.
class TWriter {
 public:
  explicit TWriter(char* at) : at_(at) {}
  // Seven bits a byte, low bits first, the high bit set on every byte but the last; 300 becomes
  // 0xAC 0x02.
  void Unsigned(uint64_t v) {
    while (v >= 0x80) {
      *at_++ = static_cast<char>(v | 0x80);
      v >>= 7;
    }
    *at_++ = static_cast<char>(v);
  }
  void Signed(int64_t v) { Unsigned(ZigZag(v)); }
  // The size comes first and no terminator follows, so a string may hold any byte.
  void String(const std::string& s) {
    Unsigned(s.size());
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
  }
  // How far the writer got; EncodeJournal takes the body length from it.
  char* At() const { return at_; }

 private:
  char* at_;
};

// Reads what TWriter wrote; any surprise (a number written longer than needed, one too large
// for its field, the end reached early) makes the reader fail for good.
class TReader {
 public:
  explicit TReader(std::string_view bytes) : bytes_(bytes) {}
  // Cleared by the first failure; later reads then return zero or empty values, so callers check
  // it once after a group of fields.
  bool ok = true;

  uint64_t Unsigned() {
    uint64_t value = 0;
    // Ten groups of seven bits cover 64 bits, the tenth carrying only bit 63.
    for (size_t i = 0; ok && i < kMostVarint; ++i) {
      if (at_ == bytes_.size()) break;
      const auto b = static_cast<unsigned char>(bytes_[at_++]);
      // Anything above 1 in the tenth byte, a continuation bit included, would not fit in 64 bits.
      if (i == kMostVarint - 1 && b > 1) break;
      value |= uint64_t{b & 0x7Fu} << (7 * i);
      if ((b & 0x80) == 0) {
        // For example 0x80 0x00 spells 0 in two bytes and is refused.
        if (b == 0 && i > 0) break;  // only the shortest form, so a journal writes back to itself
        return value;
      }
    }
    // Running out of bytes, or ten bytes without a final one, lands here.
    ok = false;
    return 0;
  }
  template <typename T>
  T Number(uint64_t most = std::numeric_limits<T>::max()) {
    const uint64_t v = Unsigned();
    if (v > most) ok = false;
    return ok ? static_cast<T>(v) : T{};
  }
  int64_t Signed() { return UnZigZag(Unsigned()); }
  std::string String() {
    const uint64_t size = Unsigned();
    // The stated size is compared with what remains before anything is copied, so a damaged size
    // fails instead of allocating.
    if (!ok || size > bytes_.size() - at_) {
      ok = false;
      return {};
    }
    std::string value(bytes_.substr(at_, size));
    at_ += size;
    return value;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }
  // Whether `count` more items of at least `bytes` each can remain.
  bool Room(uint64_t count, size_t bytes) const {
    // Checked before a vector is resized from a stored count, so a damaged count cannot cause a
    // huge allocation; with 100 bytes left and 8 bytes per source, at most 12 sources pass.
    return ok && count <= (bytes_.size() - at_) / bytes;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// The real disk: plain POSIX calls, retried on EINTR.
class TSystemDisk final : public TJournalDisk {
 public:
  // Opens without O_TRUNC, writes from offset 0 with pwrite, then cuts the file to the written
  // size; returns 0 or an errno value.
  int Overwrite(const std::string& path, std::string_view bytes) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    int error = 0;
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      // A write that makes no progress is reported as ENOSPC, so the loop cannot spin forever.
      if (n <= 0) {
        error = n < 0 ? errno : ENOSPC;
        break;
      }
      done += static_cast<size_t>(n);
    }
    if (error == 0 && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) error = errno;
    // An interrupted close is not counted as a failure, and an earlier error takes precedence over
    // a close error.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
  }
  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  int Sync(const std::string& path) override {
    return SyncOpened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  }
  int SyncFolder(const std::string& folder) override {
    return SyncOpened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  // Any open or read failure yields an empty string, which DecodeJournal refuses as too short.
  std::string Read(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while (bytes.size() < kMostJournalBytes && (n = ::read(fd, buffer, sizeof buffer)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        bytes.clear();
        break;
      }
      bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
  }
  // Errors, a missing file included, are ignored; RemoveJournal relies on this for slots that were
  // never written.
  void Remove(const std::string& path) override { ::unlink(path.c_str()); }
  int64_t Size(const std::string& path) override {
    struct stat info {};
    // lstat, so a missing file, a symlink and any other non-regular file all report -1.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return info.st_size;
  }

 private:
  // Returns the errno of open or fsync, or 0.
  static int SyncOpened(int fd) {
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
  }
};

// At most 19 digits, so from_chars below cannot overflow a uint64_t.
bool IsDecimal(std::string_view text) {
  return !text.empty() && text.size() <= 19 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The document number of a journal file name of `owner`, or nullopt.
std::optional<uint64_t> DocumentOf(const std::string& name, const std::string& owner) {
  const std::string head = kPrefix + owner + "-";
  if (name.compare(0, head.size(), head) != 0) return std::nullopt;
  std::string_view rest(name);
  rest.remove_prefix(head.size());
  // A .new temporary counts too, so JournalsOf finds a document whose only file is an unfinished
  // write, and RemoveJournal can clear it.
  if (rest.size() > kNewSuffix.size() && rest.substr(rest.size() - kNewSuffix.size()) == kNewSuffix)
    rest.remove_suffix(kNewSuffix.size());
  else if (rest.size() > kSuffix.size() && rest.substr(rest.size() - kSuffix.size()) == kSuffix)
    rest.remove_suffix(kSuffix.size());
  else
    return std::nullopt;
  if (rest.size() < 3 || rest[rest.size() - 2] != '-') return std::nullopt;
  // The letter must be a slot WriteJournal could use: 'a' up to 'a' + kJournalSlots - 1.
  if (rest.back() < 'a' || rest.back() >= 'a' + kJournalSlots) return std::nullopt;
  rest.remove_suffix(2);
  if (!IsDecimal(rest)) return std::nullopt;
  uint64_t document = 0;
  std::from_chars(rest.data(), rest.data() + rest.size(), document);
  return document;
}

}  // namespace

// The longest channel's sum of segment lengths; segments of 100 and 50 on one channel and 120 on
// the other give 150.
int64_t TJournal::Length() const {
  int64_t longest = 0;
  for (const auto& list : segments) {
    int64_t frames = 0;
    for (const TJournalSegment& s : list) frames += s.length;
    longest = std::max(longest, frames);
  }
  return longest;
}

// Fills `out` in place, so a caller can keep one buffer across writes.
void EncodeJournal(const TJournal& j, std::string& out) {
  // The most bytes each part can take, so that the writer never checks for room.
  size_t most = kMagicBytes + 12 * kMostVarint + j.fileName.size() + 4;
  for (const std::string& tag : j.tags) most += kMostVarint + tag.size();
  for (const TJournalSource& s : j.sources) most += 9 * kMostVarint + s.file.size();
  for (const auto& list : j.segments) most += kMostVarint + list.size() * 4 * kMostVarint;
  out.resize(most);
  std::memcpy(out.data(), kMagic, kMagicBytes);
  TWriter w(out.data() + kMagicBytes);
  // There are no field tags: this order must match DecodeJournal exactly.
  w.Unsigned(j.sequence);
  w.Signed(j.changedAt);
  w.Signed(j.channels);
  w.Unsigned(j.sampleRate);
  w.Signed(j.bitDepth);
  w.Unsigned(j.modified ? 1 : 0);
  w.String(j.fileName);
  w.Unsigned(j.tags.size());
  for (const std::string& tag : j.tags) w.String(tag);
  w.Unsigned(j.sources.size());
  for (const TJournalSource& s : j.sources) {
    w.Unsigned(static_cast<uint64_t>(s.kind));
    w.Unsigned(s.channels);
    w.Signed(s.length);
    w.String(s.file);
    w.Unsigned(s.device);
    w.Unsigned(s.inode);
    w.Signed(s.size);
    w.Signed(s.mtimeNs);
  }
  // The number of lists is not written, and DecodeJournal reads exactly `channels` lists, so
  // segments must hold one list per channel or the record will not decode.
  for (const auto& list : j.segments) {
    w.Unsigned(list.size());
    for (const TJournalSegment& s : list) {
      w.Unsigned(s.source);
      w.Unsigned(s.sourceChannel);
      w.Signed(s.offset);
      w.Signed(s.length);
    }
  }
  const size_t body = static_cast<size_t>(w.At() - out.data());
  const uint32_t crc = Crc32(std::string_view(out.data(), body));
  // The CRC, covering magic and body, is stored little-endian after the body.
  for (int i = 0; i < 4; ++i) out[body + static_cast<size_t>(i)] = static_cast<char>(crc >> (8 * i));
  out.resize(body + 4);
}

std::string EncodeJournal(const TJournal& journal) {
  std::string out;
  EncodeJournal(journal, out);
  return out;
}

// Anything short of a whole, consistent journal gives nullopt, so callers treat a damaged slot
// like a missing one.
std::optional<TJournal> DecodeJournal(std::string_view bytes) {
  if (bytes.size() < kMagicBytes + 4 || bytes.substr(0, kMagicBytes) != kMagic) return std::nullopt;
  // The last four bytes are the CRC of everything before them, magic included.
  const std::string_view body = bytes.substr(0, bytes.size() - 4);
  uint32_t stored = 0;
  for (int i = 0; i < 4; ++i)
    stored |= uint32_t{static_cast<unsigned char>(bytes[body.size() + static_cast<size_t>(i)])}
              << (8 * i);
  if (stored != Crc32(body)) return std::nullopt;

  TReader in(body.substr(kMagicBytes));
  TJournal j;
  j.sequence = in.Unsigned();
  j.changedAt = in.Signed();
  const int64_t channels = in.Signed();
  j.sampleRate = in.Number<uint32_t>();
  const int64_t bitDepth = in.Signed();
  const uint64_t modified = in.Unsigned();
  j.fileName = in.String();
  const uint64_t tagCount = in.Unsigned();
  // The failure flag covers every read so far; the ranges require 1 or 2 channels, a nonzero rate,
  // a bit depth of at most 64 and modified as 0 or 1.
  if (!in.ok || channels < 1 || channels > 2 || j.sampleRate == 0 || bitDepth < 0 ||
      bitDepth > 64 || modified > 1 || !in.Room(tagCount, 1))
    return std::nullopt;
  j.channels = static_cast<int>(channels);
  j.bitDepth = static_cast<int>(bitDepth);
  j.modified = modified == 1;
  // Room has checked that every tag fits in at least one byte; a tag read past the end clears
  // in.ok, which the next Room call catches.
  for (uint64_t i = 0; i < tagCount; ++i) j.tags.push_back(in.String());
  const uint64_t sourceCount = in.Unsigned();
  // Each source has eight numbers of at least one byte each.
  if (!in.Room(sourceCount, 8)) return std::nullopt;
  j.sources.resize(sourceCount);
  for (TJournalSource& s : j.sources) {
    const uint64_t kind = in.Unsigned();
    s.kind = static_cast<TJournalSourceKind>(kind);
    s.channels = in.Number<uint32_t>();
    s.length = in.Signed();
    s.file = in.String();
    s.device = in.Unsigned();
    s.inode = in.Unsigned();
    s.size = in.Signed();
    s.mtimeNs = in.Signed();
    // Only kinds 1 to 3, one or two channels and a nonnegative length are accepted.
    if (!in.ok || kind < 1 || kind > 3 || s.channels < 1 || s.channels > 2 || s.length < 0)
      return std::nullopt;
    // A sample file lies beside the journal: a name with a folder in it is no journal of ours.
    if (s.kind == TJournalSourceKind::File &&
        (s.file.empty() || s.file.find('/') != std::string::npos || s.file[0] == '.'))
      return std::nullopt;
    // An in-place source must name an absolute path.
    if (s.kind == TJournalSourceKind::InPlace && (s.file.empty() || s.file[0] != '/'))
      return std::nullopt;
  }
  // One segment list per channel, matching EncodeJournal.
  j.segments.resize(static_cast<size_t>(j.channels));
  for (auto& list : j.segments) {
    const uint64_t count = in.Unsigned();
    if (!in.Room(count, 4)) return std::nullopt;
    list.resize(count);
    for (TJournalSegment& s : list) {
      s.source = in.Number<uint32_t>();
      s.sourceChannel = in.Number<uint32_t>();
      s.offset = in.Signed();
      s.length = in.Signed();
      // The index is checked before `from` is taken, so `from` always refers to a decoded source.
      if (!in.ok || s.source >= j.sources.size()) return std::nullopt;
      const TJournalSource& from = j.sources[s.source];
      // Segments are nonempty and start at 0 or later; the range check below compares length with
      // length - offset so it cannot overflow: a source of 1000 admits offset 900 with a length of
      // up to 100.
      if (s.offset < 0 || s.length <= 0) return std::nullopt;
      // Silence reads as zeros wherever a segment says it starts, on any channel.
      if (from.kind != TJournalSourceKind::Silence &&
          (s.sourceChannel >= from.channels || s.offset > from.length ||
           s.length > from.length - s.offset))
        return std::nullopt;
    }
  }
  // Trailing bytes after the last segment make the record invalid.
  if (!in.ok || !in.AtEnd()) return std::nullopt;
  return j;
}

// Slot s is the letter 'a' + s; id.folder is joined without a separator, so it must end in '/'.
std::string JournalSlotPath(const TJournalId& id, int slot) {
  return id.folder + kPrefix + id.owner + "-" + std::to_string(id.document) + "-" +
         static_cast<char>('a' + slot) + kSuffix;
}

// One shared TSystemDisk, made on first use.
TJournalDisk& SystemJournalDisk() {
  static TSystemDisk disk;
  return disk;
}

// Writes the encoded journal as target.new, syncs it, then renames it over the slot, so after a
// crash either the old slot or the new one is whole; the folder sync afterwards makes the rename
// durable.
void WriteJournal(const TJournalId& id, const TJournal& journal, TJournalDisk& disk) {
  // The slot after the one that holds the newest whole journal is overwritten.
  int slot = 0;
  std::optional<uint64_t> newest;
  // Slots that do not decode are ignored; when none decodes, slot 0 is written.
  for (int s = 0; s < kJournalSlots; ++s)
    if (auto j = DecodeJournal(disk.Read(JournalSlotPath(id, s)));
        j && (!newest || j->sequence > *newest)) {
      newest = j->sequence;
      slot = (s + 1) % kJournalSlots;
    }
  const std::string target = JournalSlotPath(id, slot);
  const std::string temporary = target + ".new";
  int error = disk.Overwrite(temporary, EncodeJournal(journal));
  if (error == 0) error = disk.Sync(temporary);
  if (error == 0) error = disk.Rename(temporary, target);
  // On failure the temporary goes and the other slots stay as they were, so ReadJournal still
  // finds the previous journal.
  if (error != 0) {
    disk.Remove(temporary);
    throw std::runtime_error("The journal " + target + " cannot be written: " +
                             std::strerror(error));
  }
  disk.SyncFolder(id.folder);
}

// Returns the newest decodable slot whose sample files are all present; only when none qualifies
// is the newest returned anyway.
std::optional<TJournal> ReadJournal(const TJournalId& id, TJournalDisk& disk) {
  std::vector<TJournal> whole;
  for (int slot = 0; slot < kJournalSlots; ++slot)
    if (auto j = DecodeJournal(disk.Read(JournalSlotPath(id, slot)))) whole.push_back(std::move(*j));
  // Highest sequence first, so the first journal that passes `present` is the newest usable one.
  std::sort(whole.begin(), whole.end(),
            [](const TJournal& a, const TJournal& b) { return a.sequence > b.sequence; });
  // Sample files are synced before any journal names them, so one that is there is whole.
  auto present = [&](const TJournal& j) {
    return std::all_of(j.sources.begin(), j.sources.end(), [&](const TJournalSource& s) {
      // Only File sources need a file beside the journal, and it counts as present when its size
      // reaches SampleFileBytes.
      return s.kind != TJournalSourceKind::File ||
             disk.Size(id.folder + s.file) >= s.SampleFileBytes();
    });
  };
  for (TJournal& j : whole)
    if (present(j)) return std::move(j);
  // None complete: the newest still says what the document was (recovery then explains).
  if (!whole.empty()) return std::move(whole.front());
  return std::nullopt;
}

// Removes each slot's temporary and the slot itself, including ones that do not exist, then syncs
// the folder so the removals persist.
void RemoveJournal(const TJournalId& id, TJournalDisk& disk) {
  for (int slot = 0; slot < kJournalSlots; ++slot) {
    const std::string path = JournalSlotPath(id, slot);
    disk.Remove(path + ".new");
    disk.Remove(path);
  }
  disk.SyncFolder(id.folder);
}

bool IsJournalFileOf(const std::string& name, const std::string& owner) {
  return DocumentOf(name, owner).has_value();
}

// The set merges the slot and .new files of one document into a single id, in ascending document
// order; a folder that cannot be listed yields no ids, since the error_code overload does not
// throw.
std::vector<TJournalId> JournalsOf(const std::string& folder, const std::string& owner) {
  std::set<uint64_t> documents;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (auto document = DocumentOf(entry.path().filename().string(), owner))
      documents.insert(*document);
  std::vector<TJournalId> ids;
  for (uint64_t document : documents) ids.push_back({folder, owner, document});
  return ids;
}

// Collects sample file names from every decodable slot, not only the newest, so a file that an
// older slot still names is kept too.
std::set<std::string> JournalledFiles(const std::string& folder, const std::string& owner) {
  std::set<std::string> names;
  for (const TJournalId& id : JournalsOf(folder, owner))
    for (int slot = 0; slot < kJournalSlots; ++slot)
      if (auto journal = DecodeJournal(SystemJournalDisk().Read(JournalSlotPath(id, slot))))
        for (const TJournalSource& s : journal->sources)
          if (s.kind == TJournalSourceKind::File) names.insert(s.file);
  return names;
}
