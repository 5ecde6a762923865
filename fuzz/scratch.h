// Shared by the fuzz targets: a private scratch folder for inputs that the code under test reads
// from a file, removed when the fuzzer exits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/tempfiles.h"

struct TScratchFolder {
  std::string path;
  TScratchFolder() {
    std::string pattern = SystemTempFolder() + "/corvalent-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = pattern + "/";
  }
  ~TScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
};

inline const std::string& ScratchFolder() {
  static const TScratchFolder folder;
  return folder.path;
}

inline std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = ScratchFolder() + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out.flush()) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

// The names of the files in a folder, to see what an operation left behind.
inline std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.insert(entry.path().filename().string());
  return names;
}

// A broken property of the code under test: report it the way a sanitizer would, so the
// fuzzer saves the input.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)
