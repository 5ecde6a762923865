#include "base/tempfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "base/instance.h"

namespace fs = std::filesystem;

namespace {
std::mutex g_folderMutex;
std::string g_folder;

std::string DefaultFolder() { return RunTempFolder(SystemTempFolder()); }
}  // namespace

std::string SystemTempFolder() {
  // An empty TMPDIR means "not set" to most programs; taken literally it would be the current
  // folder, and the standard library refuses it outright.
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

std::string RunTempFolder(const std::string& base) {
  std::string folder = base;
  if (folder.empty() || folder.back() != '/') folder += '/';
  folder += "tnsession/";
  std::error_code ec;
  fs::create_directory(folder, ec);
  return folder;
}

std::string TempFolder() {
  std::lock_guard lock(g_folderMutex);
  if (g_folder.empty()) g_folder = DefaultFolder();
  return g_folder;
}

void SetTempFolder(const std::string& folder) {
  std::error_code ec;
  std::string value = folder;
  if (value.empty() || !fs::is_directory(value, ec)) value = DefaultFolder();
  if (value.back() != '/') value += '/';
  {
    std::lock_guard lock(g_folderMutex);
    g_folder = value;
  }
  ClaimTempFolder(value);
}

std::string NewTempFileName() {
  std::string folder = TempFolder();
  std::error_code ec;
  fs::create_directory(folder, ec);  // the folder may have been removed since it was chosen
  ClaimTempFolder(folder);
  // The owner's tag in the name lets the next instance tell an orphan from a file in use.
  std::string pattern = folder + "~vq" + InstanceTag() + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());  // mkstemp creates the file 0600
  if (fd < 0) throw std::runtime_error(TempFolderProblem(std::strerror(errno)));
  ::close(fd);
  return std::string(name.data());
}

std::string TempFolderProblem(const std::string& reason) {
  return "The temporary folder " + TempFolder() + " cannot be used: " + reason;
}
