// Running a piece of a test in a child process, for what the test process itself must not
// suffer: a file size limit that plays a full disk, an address-space limit. The child lists the
// checks that failed; they come back to the parent as the result.
#pragma once

#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

using Failures = std::vector<std::string>;

// Adds `what` to the failures unless `ok`.
void Check(Failures& failures, bool ok, const std::string& what);
// From now on this process cannot make a file grow beyond `bytes` (writes fail with EFBIG
// instead of killing the process).
void LimitFileSize(rlim_t bytes);
// Runs `body` in a child process; the failed checks it lists (or how it died) come back.
Failures InChild(const std::function<void(Failures&)>& body);
