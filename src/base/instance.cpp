#include "base/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "base/journal.h"
#include "base/tempfiles.h"

namespace fs = std::filesystem;

namespace {

const std::string kLockPrefix = "corvalent-";
const std::string kLockSuffix = ".lock";
const std::string kFilePrefix = "~vq";

struct TClaimedFolder {
  std::string folder;
  std::string lockPath;
  int fd;  // -1 when the folder's lock file is held under another name of the same folder
};

std::mutex g_tagMutex;
std::string g_tag;
pid_t g_tagPid = 0;

std::mutex g_claimMutex;
bool g_claiming = false;
pid_t g_claimPid = 0;
std::vector<TClaimedFolder> g_claims;
std::vector<std::string> g_ownFiles;

// A dead instance this process holds, so that no other instance handles its documents too.
struct TDeadClaim {
  std::string folder;
  std::string owner;
  int fd;     // the open lock file whose lock is held
  pid_t pid;  // the process that took it
};
std::mutex g_deadMutex;
std::vector<TDeadClaim> g_deadClaims;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "<digits>-<8 hex digits>"
bool IsTag(const std::string& tag) {
  const size_t dash = tag.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 10 || tag.size() != dash + 9) return false;
  for (size_t i = 0; i < dash; ++i)
    if (!IsDigit(tag[i])) return false;
  for (size_t i = dash + 1; i < tag.size(); ++i)
    if (!IsHex(tag[i])) return false;
  return true;
}

// The owner's tag of a lock file name, or "" for any other name.
std::string LockOwner(const std::string& name) {
  if (name.size() <= kLockPrefix.size() + kLockSuffix.size()) return {};
  if (name.compare(0, kLockPrefix.size(), kLockPrefix) != 0) return {};
  if (name.compare(name.size() - kLockSuffix.size(), kLockSuffix.size(), kLockSuffix) != 0)
    return {};
  std::string tag =
      name.substr(kLockPrefix.size(), name.size() - kLockPrefix.size() - kLockSuffix.size());
  return IsTag(tag) ? tag : std::string();
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

int LockFile(int fd, int operation) {
  int result;
  do result = flock(fd, operation);
  while (result != 0 && errno == EINTR);
  return result;
}

// Instances take turns in a folder: while one holds the folder's own lock, no other judges,
// claims or reclaims a lock file there, so a lock file is never seen between its creation and
// its lock, nor a dead instance's lock taken for a moment by a reclaim mistaken for a claim.
class TFolderTurn {
 public:
  explicit TFolderTurn(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) LockFile(fd_, LOCK_EX);
  }
  ~TFolderTurn() {
    if (fd_ < 0) return;
    LockFile(fd_, LOCK_UN);
    ::close(fd_);
  }
  TFolderTurn(const TFolderTurn&) = delete;
  TFolderTurn& operator=(const TFolderTurn&) = delete;
  bool Taken() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A child forked without exec shares its parent's claims on dead instances: they stay the
// parent's. Closing the child's copies leaves the parent's locks in place (the caller holds
// g_deadMutex).
void ForgetInheritedDeadClaims() {
  const pid_t pid = getpid();
  std::erase_if(g_deadClaims, [pid](const TDeadClaim& claim) {
    if (claim.pid == pid) return false;
    ::close(claim.fd);
    return true;
  });
}

std::vector<TDeadClaim>::iterator HeldDeadClaim(const std::string& folder,
                                                const std::string& owner) {
  return std::find_if(g_deadClaims.begin(), g_deadClaims.end(), [&](const TDeadClaim& claim) {
    return claim.folder == folder && claim.owner == owner;
  });
}

// "/dir/.name.~vqXXXXXX[.ext]": the hidden file a save writes beside its target.
bool IsHiddenSaveFile(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  const std::string name = fs::path(path).filename().string();
  if (name.size() < 2 || name.front() != '.') return false;
  for (size_t at = name.find(".~vq"); at != std::string::npos; at = name.find(".~vq", at + 1)) {
    const size_t start = at + 4;
    if (start + 6 > name.size()) break;
    bool random = true;
    for (size_t i = start; i < start + 6; ++i) random = random && IsAlnum(name[i]);
    if (random && (start + 6 == name.size() || name[start + 6] == '.')) return true;
  }
  return false;
}

// Removes a listed file when it is one of ours: a plain file of this user with the hidden name.
int RemoveListedFile(const std::string& path) {
  if (!IsHiddenSaveFile(path)) return 0;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
    return 0;
  return ::unlink(path.c_str()) == 0 ? 1 : 0;
}

// Rewrites the list of own files in every lock file of this process (the caller holds
// g_claimMutex).
void WriteOwnFiles() {
  std::string list;
  for (const std::string& path : g_ownFiles) list += path + "\n";
  for (const TClaimedFolder& claimed : g_claims) {
    if (claimed.fd < 0 || ::ftruncate(claimed.fd, 0) != 0) continue;
    if (::pwrite(claimed.fd, list.data(), list.size(), 0) < 0) continue;
  }
}

// The files a dead owner's lock file lists (one path a line).
std::vector<std::string> ListedFiles(int fd) {
  std::vector<std::string> paths;
  struct stat info {};
  // A list planted by another user is no reason to delete anything.
  if (fstat(fd, &info) != 0 || info.st_uid != geteuid()) return paths;
  std::string text;
  char buffer[4096];
  ssize_t n;
  off_t offset = 0;
  while (text.size() < (1 << 20) && (n = ::pread(fd, buffer, sizeof buffer, offset)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    paths.push_back(text.substr(start, end - start));
  return paths;
}

// Removes the regular files of `tag` in `folder` but those in `keep`; returns how many.
int RemoveFilesOf(const std::string& folder, const std::string& tag,
                  const std::set<std::string>& keep = {}) {
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!IsTaggedTempFile(name, tag) || keep.count(name)) continue;
    std::error_code typeError;
    if (!entry.is_regular_file(typeError) || entry.is_symlink(typeError)) continue;
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

// The lock of the file at `path` could be taken: its owner is gone. A lock file that cannot be
// opened (someone else's) or is not a plain file proves nothing.
bool OwnerIsGone(const std::string& path, int* fd) {
  *fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (*fd < 0) return false;
  struct stat info {};
  if (fstat(*fd, &info) != 0 || !S_ISREG(info.st_mode) || LockFile(*fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(*fd);
    *fd = -1;
    return false;
  }
  return true;
}

// Removes what the dead `owner` left in `folder` but the documents its journals can bring back:
// their journals and the sample files they name stay, and so does the lock file that vouches
// for them, until the documents are recovered or discarded. The caller holds the owner's lock.
int ReclaimDeadOwner(const std::string& folder, const std::string& owner,
                     const std::string& lockPath) {
  const std::set<std::string> keep = JournalledFiles(folder, owner);
  int removed = RemoveFilesOf(folder, owner, keep);
  {
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      for (const std::string& path : ListedFiles(fd)) removed += RemoveListedFile(path);
      ::close(fd);
    }
  }
  // Journals that prove nothing (damaged in both slots) go with the rest.
  bool recoverable = false;
  for (const TJournalId& id : JournalsOf(folder, owner)) {
    if (ReadJournal(id)) recoverable = true;
    else RemoveJournal(id);
  }
  // The lock file goes last: while it exists, the files it vouches for are found again.
  if (!recoverable) ::unlink(lockPath.c_str());
  return removed;
}

// Removes the files of every owner in `folder` whose lock is free, and their lock files.
int ReclaimOrphans(const std::string& folder, const std::string& ownTag) {
  std::vector<std::string> owners;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string owner = LockOwner(entry.path().filename().string());
    if (!owner.empty() && owner != ownTag) owners.push_back(owner);
  }
  int removed = 0;
  for (const std::string& owner : owners) {
    const std::string lockPath = folder + kLockPrefix + owner + kLockSuffix;
    int fd = -1;
    if (!OwnerIsGone(lockPath, &fd)) continue;
    removed += ReclaimDeadOwner(folder, owner, lockPath);
    ::close(fd);
  }
  return removed;
}

}  // namespace

std::string InstanceTag() {
  std::lock_guard lock(g_tagMutex);
  const pid_t pid = getpid();
  if (g_tag.empty() || g_tagPid != pid) {
    std::random_device random;
    char text[32];
    std::snprintf(text, sizeof text, "%ld-%08x", static_cast<long>(pid),
                  static_cast<unsigned>(random()));
    g_tag = text;
    g_tagPid = pid;
  }
  return g_tag;
}

bool IsTaggedTempFile(const std::string& name, const std::string& tag) {
  // mkstemp's six characters follow the tag and its dash.
  const std::string prefix = kFilePrefix + tag + "-";
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i)
    if (!IsAlnum(name[i])) return false;
  return true;
}

int ClaimTempFolder(const std::string& folderName) {
  const std::string folder = WithSlash(folderName);
  std::lock_guard lock(g_claimMutex);
  if (!g_claiming || getpid() != g_claimPid) return 0;
  for (const TClaimedFolder& claimed : g_claims)
    if (claimed.folder == folder) return 0;

  const TFolderTurn turn(folder);
  if (!turn.Taken()) return 0;
  const std::string tag = InstanceTag();
  const std::string lockPath = folder + kLockPrefix + tag + kLockSuffix;
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  int removed = 0;
  if (fd >= 0) {
    if (LockFile(fd, LOCK_EX | LOCK_NB) == 0) {
      g_claims.push_back({folder, lockPath, fd});
      if (!g_ownFiles.empty()) WriteOwnFiles();
      removed = ReclaimOrphans(folder, tag);
    } else {
      ::unlink(lockPath.c_str());
      ::close(fd);
    }
  } else if (errno == EEXIST) {
    // Already claimed under another spelling of the folder's name.
    g_claims.push_back({folder, std::string(), -1});
  }
  return removed;
}

TInstanceClaim::TInstanceClaim() {
  std::signal(SIGXFSZ, SIG_IGN);
  {
    std::lock_guard lock(g_claimMutex);
    g_claiming = true;
    g_claimPid = getpid();
  }
  ClaimTempFolder(TempFolder());
}

namespace {
// Removes every temporary file of this process and the files its lock files list; the caller
// holds g_claimMutex.
void RemoveOwnFiles(bool keepJournalled) {
  const std::string tag = InstanceTag();
  for (const TClaimedFolder& claimed : g_claims) {
    if (keepJournalled) {
      RemoveFilesOf(claimed.folder, tag, JournalledFiles(claimed.folder, tag));
      continue;
    }
    RemoveFilesOf(claimed.folder, tag);
    for (const TJournalId& id : JournalsOf(claimed.folder, tag)) RemoveJournal(id);
  }
  for (const std::string& path : g_ownFiles) RemoveListedFile(path);
}
}  // namespace

TInstanceClaim::~TInstanceClaim() {
  std::lock_guard lock(g_claimMutex);
  // A child forked without exec shares the claim but must not end its parent's.
  if (getpid() != g_claimPid) return;
  // Whatever is still there belongs to nobody once this process ends; the lock files go last,
  // as they vouch for the files until then.
  RemoveOwnFiles(false);
  for (const TClaimedFolder& claimed : g_claims) {
    if (claimed.fd < 0) continue;
    ::unlink(claimed.lockPath.c_str());
    ::close(claimed.fd);
  }
  g_claims.clear();
  g_ownFiles.clear();
  g_claiming = false;
}

void TInstanceClaim::RemoveFilesBeforeExit() {
  std::lock_guard lock(g_claimMutex);
  if (getpid() == g_claimPid) RemoveOwnFiles(true);
}

namespace {
// The form a path is listed in; "" for one that cannot be listed (the list is one path a line).
std::string ListedForm(const std::string& path) {
  if (path.empty() || path.find('\n') != std::string::npos) return {};
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? std::string() : absolute.lexically_normal().string();
}
}  // namespace

void RecordOwnFile(const std::string& path) {
  std::lock_guard lock(g_claimMutex);
  const std::string listed = ListedForm(path);
  if (!g_claiming || getpid() != g_claimPid || listed.empty()) return;
  g_ownFiles.push_back(listed);
  WriteOwnFiles();
}

void ForgetOwnFile(const std::string& path) {
  std::lock_guard lock(g_claimMutex);
  const std::string absolute = ListedForm(path);
  if (!g_claiming || getpid() != g_claimPid || absolute.empty()) return;
  const auto found = std::find(g_ownFiles.begin(), g_ownFiles.end(), absolute);
  if (found == g_ownFiles.end()) return;
  g_ownFiles.erase(found);
  WriteOwnFiles();
}

int ReclaimOwner(const std::string& folderName, const std::string& owner) {
  const std::string folder = WithSlash(folderName);
  if (!IsTag(owner) || owner == InstanceTag()) return 0;
  const TFolderTurn turn(folder);
  if (!turn.Taken()) return 0;
  const std::string lockPath = folder + kLockPrefix + owner + kLockSuffix;
  std::lock_guard lock(g_deadMutex);
  ForgetInheritedDeadClaims();
  const auto held = HeldDeadClaim(folder, owner);
  if (held != g_deadClaims.end()) {
    const int removed = ReclaimDeadOwner(folder, owner, lockPath);
    struct stat info {};
    if (::lstat(lockPath.c_str(), &info) != 0) {
      ::close(held->fd);
      g_deadClaims.erase(held);
    }
    return removed;
  }
  int fd = -1;
  if (!OwnerIsGone(lockPath, &fd)) return 0;
  const int removed = ReclaimDeadOwner(folder, owner, lockPath);
  ::close(fd);
  return removed;
}

std::vector<std::string> ClaimDeadOwners(const std::string& folderName) {
  const std::string folder = WithSlash(folderName);
  std::vector<std::string> owners;
  const TFolderTurn turn(folder);
  if (!turn.Taken()) return owners;
  std::lock_guard lock(g_deadMutex);
  ForgetInheritedDeadClaims();
  const std::string ownTag = InstanceTag();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string owner = LockOwner(entry.path().filename().string());
    if (owner.empty() || owner == ownTag) continue;
    if (HeldDeadClaim(folder, owner) == g_deadClaims.end()) {
      int fd = -1;
      if (!OwnerIsGone(folder + kLockPrefix + owner + kLockSuffix, &fd)) continue;
      g_deadClaims.push_back({folder, owner, fd, getpid()});
    }
    owners.push_back(owner);
  }
  std::sort(owners.begin(), owners.end());
  return owners;
}

void ReleaseDeadOwner(const std::string& folder, const std::string& owner) {
  std::lock_guard lock(g_deadMutex);
  ForgetInheritedDeadClaims();
  const auto held = HeldDeadClaim(WithSlash(folder), owner);
  if (held == g_deadClaims.end()) return;
  ::close(held->fd);
  g_deadClaims.erase(held);
}

void ReleaseDeadOwners(const std::vector<std::string>& keep) {
  std::lock_guard lock(g_deadMutex);
  ForgetInheritedDeadClaims();
  std::erase_if(g_deadClaims, [&](const TDeadClaim& claim) {
    if (std::find(keep.begin(), keep.end(), claim.owner) != keep.end()) return false;
    ::close(claim.fd);
    return true;
  });
}
