// Where the engine keeps its temporary sample files.
#pragma once

#include <string>

// The system's temporary folder: $TMPDIR, or /tmp when it is unset or empty.
std::string SystemTempFolder();
// base + "/tnsession/"; the subfolder is created when missing (the base itself is not).
std::string RunTempFolder(const std::string& base);
// The process-wide temporary folder (the `tempfolder` setting); defaults to
// RunTempFolder(SystemTempFolder()).
std::string TempFolder();
// Changes the folder; a folder that does not exist falls back to the default. A program holding
// a TInstanceClaim claims the new folder at once.
void SetTempFolder(const std::string& folder);
// A new, empty, unique file "~vq<tag>-XXXXXX" in TempFolder() (the tag names this process, see
// base/instance.h), created with mode 0600. Raises
// std::runtime_error with TempFolderProblem's text when the folder cannot take it.
std::string NewTempFileName();
// "The temporary folder F cannot be used: REASON": what a person is told when the temporary
// folder is missing, not writable or full.
std::string TempFolderProblem(const std::string& reason);
