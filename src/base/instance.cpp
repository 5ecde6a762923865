#include "base/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

#include "base/tempfiles.h"

namespace fs = std::filesystem;

namespace {

const std::string kLockPrefix = "corvalent-";
const std::string kLockSuffix = ".lock";
const std::string kFilePrefix = "~vq";

struct TClaimedFolder {
  std::string folder;
  std::string lockPath;
  int fd;
};

std::mutex g_tagMutex;
std::string g_tag;
pid_t g_tagPid = 0;

std::mutex g_claimMutex;
bool g_claiming = false;
pid_t g_claimPid = 0;
std::vector<TClaimedFolder> g_claims;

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

// Removes the regular files of `tag` in `folder`; returns how many.
int RemoveFilesOf(const std::string& folder, const std::string& tag) {
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!IsTaggedTempFile(name, tag)) continue;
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
    removed += RemoveFilesOf(folder, owner);
    // The lock file goes last: while it exists, the files it vouches for are found again.
    ::unlink(lockPath.c_str());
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

  // Instances starting together take turns: the folder's own lock keeps anyone from judging a
  // lock file in the moment between its creation and its lock.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return 0;
  LockFile(folderFd, LOCK_EX);
  const std::string tag = InstanceTag();
  const std::string lockPath = folder + kLockPrefix + tag + kLockSuffix;
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  int removed = 0;
  if (fd >= 0) {
    if (LockFile(fd, LOCK_EX | LOCK_NB) == 0) {
      g_claims.push_back({folder, lockPath, fd});
      removed = ReclaimOrphans(folder, tag);
    } else {
      ::unlink(lockPath.c_str());
      ::close(fd);
    }
  }
  LockFile(folderFd, LOCK_UN);
  ::close(folderFd);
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

TInstanceClaim::~TInstanceClaim() {
  std::lock_guard lock(g_claimMutex);
  // A child forked without exec shares the claim but must not end its parent's.
  if (getpid() != g_claimPid) return;
  const std::string tag = InstanceTag();
  for (const TClaimedFolder& claimed : g_claims) {
    // Whatever is still there belongs to nobody once this process ends.
    RemoveFilesOf(claimed.folder, tag);
    ::unlink(claimed.lockPath.c_str());
    ::close(claimed.fd);
  }
  g_claims.clear();
  g_claiming = false;
}
