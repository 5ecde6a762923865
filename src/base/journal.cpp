#include "base/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

const char kMagic[] = "corvalent journal 1\n";
const std::string kPrefix = "corvalent-";
const std::string kSuffix = ".journal";
const std::string kNewSuffix = ".journal.new";
constexpr size_t kMostJournalBytes = size_t{1} << 30;

uint32_t Crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

template <typename T>
void Put(std::string& out, T value) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
  out += ' ';
}

// Strings go as "<bytes>:<text> ", so any byte (a newline in a tag) survives.
void PutString(std::string& out, const std::string& value) {
  Put(out, value.size());
  out.back() = ':';
  out += value;
  out += ' ';
}

// Reads what Put and PutString wrote; any surprise makes the reader fail for good.
class TReader {
 public:
  explicit TReader(std::string_view text) : text_(text) {}
  bool ok = true;

  template <typename T>
  T Number() {
    T value{};
    if (!ok) return value;
    const char* begin = text_.data() + at_;
    const char* end = text_.data() + text_.size();
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr == end || *result.ptr != ' ') {
      ok = false;
      return T{};
    }
    at_ = static_cast<size_t>(result.ptr - text_.data()) + 1;
    return value;
  }
  std::string String() {
    const size_t size = Colon();
    if (!ok || text_.size() - at_ < size + 1 || text_[at_ + size] != ' ') {
      ok = false;
      return {};
    }
    std::string value(text_.substr(at_, size));
    at_ += size + 1;
    return value;
  }
  bool Word(std::string_view word) {
    if (!ok || text_.substr(at_, word.size()) != word) return ok = false;
    at_ += word.size();
    return true;
  }
  bool AtEnd() const { return at_ == text_.size(); }
  // How many more items of at least `bytes` each can remain.
  size_t Room(size_t bytes) const { return (text_.size() - at_) / bytes; }

 private:
  size_t Colon() {
    size_t value = 0;
    if (!ok) return 0;
    const char* begin = text_.data() + at_;
    const char* end = text_.data() + text_.size();
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr == end || *result.ptr != ':') {
      ok = false;
      return 0;
    }
    at_ = static_cast<size_t>(result.ptr - text_.data()) + 1;
    return value;
  }
  std::string_view text_;
  size_t at_ = 0;
};

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string ReadWhole(const std::string& path) {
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
  if (rest.size() > kNewSuffix.size() && rest.substr(rest.size() - kNewSuffix.size()) == kNewSuffix)
    rest.remove_suffix(kNewSuffix.size());
  else if (rest.size() > kSuffix.size() && rest.substr(rest.size() - kSuffix.size()) == kSuffix)
    rest.remove_suffix(kSuffix.size());
  else
    return std::nullopt;
  if (rest.size() < 3 || rest[rest.size() - 2] != '-') return std::nullopt;
  if (rest.back() != 'a' && rest.back() != 'b') return std::nullopt;
  rest.remove_suffix(2);
  if (!IsDecimal(rest)) return std::nullopt;
  uint64_t document = 0;
  std::from_chars(rest.data(), rest.data() + rest.size(), document);
  return document;
}

}  // namespace

int64_t TJournal::Length() const {
  int64_t longest = 0;
  for (const auto& list : segments) {
    int64_t frames = 0;
    for (const TJournalSegment& s : list) frames += s.length;
    longest = std::max(longest, frames);
  }
  return longest;
}

std::string EncodeJournal(const TJournal& j) {
  std::string out = kMagic;
  out.reserve(256 + j.sources.size() * 64 + j.Length() / (1 << 20));
  Put(out, j.sequence);
  Put(out, j.changedAt);
  Put(out, j.channels);
  Put(out, j.sampleRate);
  Put(out, j.modified ? 1 : 0);
  PutString(out, j.fileName);
  Put(out, j.tags.size());
  for (const std::string& tag : j.tags) PutString(out, tag);
  out += '\n';
  Put(out, j.sources.size());
  out += '\n';
  for (const TJournalSource& s : j.sources) {
    Put(out, static_cast<int>(s.kind));
    Put(out, s.channels);
    Put(out, s.length);
    PutString(out, s.file);
    Put(out, s.device);
    Put(out, s.inode);
    Put(out, s.size);
    Put(out, s.mtimeNs);
    out += '\n';
  }
  for (const auto& list : j.segments) {
    Put(out, list.size());
    out += '\n';
    for (const TJournalSegment& s : list) {
      Put(out, s.source);
      Put(out, s.sourceChannel);
      Put(out, s.offset);
      Put(out, s.length);
      out += '\n';
    }
  }
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x\n", Crc32(out));
  out += "crc ";
  out += crc;
  return out;
}

std::optional<TJournal> DecodeJournal(std::string_view bytes) {
  // "crc XXXXXXXX\n" closes the journal and covers everything before it.
  constexpr size_t kTrailer = 13;
  if (bytes.size() < kTrailer + sizeof kMagic - 1) return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - kTrailer);
  const std::string_view trailer = bytes.substr(bytes.size() - kTrailer);
  if (trailer.substr(0, 4) != "crc " || trailer.back() != '\n') return std::nullopt;
  // Only the form the writer produces (lower-case hex), so a journal reads back to its own bytes.
  for (const char c : trailer.substr(4, 8))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  uint32_t stored = 0;
  const auto parsed = std::from_chars(trailer.data() + 4, trailer.data() + 12, stored, 16);
  if (parsed.ec != std::errc() || parsed.ptr != trailer.data() + 12) return std::nullopt;
  if (stored != Crc32(body)) return std::nullopt;

  TReader in(body);
  TJournal j;
  in.Word(kMagic);
  j.sequence = in.Number<uint64_t>();
  j.changedAt = in.Number<int64_t>();
  j.channels = in.Number<int>();
  j.sampleRate = in.Number<uint32_t>();
  const int modified = in.Number<int>();
  j.fileName = in.String();
  const size_t tagCount = in.Number<size_t>();
  if (!in.ok || j.channels < 1 || j.channels > 2 || j.sampleRate == 0 || modified < 0 ||
      modified > 1 || tagCount > in.Room(2))
    return std::nullopt;
  j.modified = modified == 1;
  for (size_t i = 0; i < tagCount; ++i) j.tags.push_back(in.String());
  in.Word("\n");
  const size_t sourceCount = in.Number<size_t>();
  in.Word("\n");
  if (!in.ok || sourceCount > in.Room(18)) return std::nullopt;
  j.sources.resize(sourceCount);
  for (TJournalSource& s : j.sources) {
    const int kind = in.Number<int>();
    s.kind = static_cast<TJournalSourceKind>(kind);
    s.channels = in.Number<uint32_t>();
    s.length = in.Number<int64_t>();
    s.file = in.String();
    s.device = in.Number<uint64_t>();
    s.inode = in.Number<uint64_t>();
    s.size = in.Number<int64_t>();
    s.mtimeNs = in.Number<int64_t>();
    in.Word("\n");
    if (!in.ok || kind < 1 || kind > 3 || s.channels < 1 || s.channels > 2 || s.length < 0)
      return std::nullopt;
    // A sample file lies beside the journal: a name with a folder in it is no journal of ours.
    if (s.kind == TJournalSourceKind::File &&
        (s.file.empty() || s.file.find('/') != std::string::npos || s.file[0] == '.'))
      return std::nullopt;
    if (s.kind == TJournalSourceKind::InPlace && (s.file.empty() || s.file[0] != '/'))
      return std::nullopt;
  }
  j.segments.resize(static_cast<size_t>(j.channels));
  for (auto& list : j.segments) {
    const size_t count = in.Number<size_t>();
    in.Word("\n");
    if (!in.ok || count > in.Room(9)) return std::nullopt;
    list.resize(count);
    for (TJournalSegment& s : list) {
      s.source = in.Number<uint32_t>();
      s.sourceChannel = in.Number<uint32_t>();
      s.offset = in.Number<int64_t>();
      s.length = in.Number<int64_t>();
      in.Word("\n");
      if (!in.ok || s.source >= j.sources.size()) return std::nullopt;
      const TJournalSource& from = j.sources[s.source];
      if (s.offset < 0 || s.length <= 0) return std::nullopt;
      // Silence reads as zeros wherever a segment says it starts, on any channel.
      if (from.kind != TJournalSourceKind::Silence &&
          (s.sourceChannel >= from.channels || s.offset > from.length ||
           s.length > from.length - s.offset))
        return std::nullopt;
    }
  }
  if (!in.ok || !in.AtEnd()) return std::nullopt;
  return j;
}

std::string JournalSlotPath(const TJournalId& id, int slot) {
  return id.folder + kPrefix + id.owner + "-" + std::to_string(id.document) + "-" +
         (slot == 0 ? "a" : "b") + kSuffix;
}

void WriteJournal(const TJournalId& id, const TJournal& journal) {
  // The slot that does not hold the newest whole journal is overwritten.
  std::optional<TJournal> slots[2] = {DecodeJournal(ReadWhole(JournalSlotPath(id, 0))),
                                      DecodeJournal(ReadWhole(JournalSlotPath(id, 1)))};
  int slot = 0;
  if (slots[0] && (!slots[1] || slots[0]->sequence > slots[1]->sequence)) slot = 1;
  const std::string target = JournalSlotPath(id, slot);
  const std::string temporary = target + ".new";
  const std::string bytes = EncodeJournal(journal);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    throw std::runtime_error("The journal " + temporary + " cannot be made: " + std::strerror(errno));
  size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    throw std::runtime_error("The journal " + target + " cannot be written: " +
                             std::strerror(error));
  }
  SyncFolder(id.folder);
}

std::optional<TJournal> ReadJournal(const TJournalId& id) {
  std::optional<TJournal> a = DecodeJournal(ReadWhole(JournalSlotPath(id, 0)));
  std::optional<TJournal> b = DecodeJournal(ReadWhole(JournalSlotPath(id, 1)));
  if (a && b) return a->sequence >= b->sequence ? a : b;
  return a ? a : b;
}

void RemoveJournal(const TJournalId& id) {
  for (int slot = 0; slot < 2; ++slot) {
    const std::string path = JournalSlotPath(id, slot);
    ::unlink((path + ".new").c_str());
    ::unlink(path.c_str());
  }
  SyncFolder(id.folder);
}

bool IsJournalFileOf(const std::string& name, const std::string& owner) {
  return DocumentOf(name, owner).has_value();
}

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

std::set<std::string> JournalledFiles(const std::string& folder, const std::string& owner) {
  std::set<std::string> names;
  for (const TJournalId& id : JournalsOf(folder, owner))
    for (int slot = 0; slot < 2; ++slot)
      if (auto journal = DecodeJournal(ReadWhole(JournalSlotPath(id, slot))))
        for (const TJournalSource& s : journal->sources)
          if (s.kind == TJournalSourceKind::File) names.insert(s.file);
  return names;
}
