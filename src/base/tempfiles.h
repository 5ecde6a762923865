// Where the engine keeps its temporary sample and snapshot files.
#pragma once

#include <string>

// base + "/tnsession/", created when missing.
std::string RunTempFolder(const std::string& base);
// The process-wide temporary folder (the `tempfolder` setting); defaults to
// RunTempFolder(system temporary path).
std::string TempFolder();
// Changes the folder; a folder that does not exist falls back to the default.
void SetTempFolder(const std::string& folder);
// A new, empty, unique file "~vqXXXXXX" in TempFolder(), created with mode 0600.
std::string NewTempFileName();
