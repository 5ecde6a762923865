// Which running program owns a temporary file, so that the files of a program that died (a
// crash, kill -9, a power cut) can be removed by the next one without touching those of a
// program that is still running.
//
// Every temporary file of a process carries its tag: "~vq<tag>-XXXXXX". A program claims each
// temporary folder it uses by holding an exclusive lock on "corvalent-<tag>.lock" there for as
// long as it runs; the system drops the lock when the process ends, however it ends. A lock
// file whose lock can be taken therefore belongs to a process that is gone, and its tagged
// files are orphans, and so are the files its lock file lists (see RecordOwnFile). Files that do
// not follow this naming are never touched, nor tagged files whose folder holds no lock file of
// their owner.
#pragma once

#include <string>
#include <vector>

// This process's tag: "<pid>-<8 hex digits>" (the random part because process ids are reused).
std::string InstanceTag();

// Whether `name` (a file name without folder) is a temporary file of the owner `tag`.
bool IsTaggedTempFile(const std::string& name, const std::string& tag);

// A dead instance's documents that its journals can bring back (base/journal.h) are not
// orphans: their journals, the sample files those name and the instance's lock file stay until
// the documents are recovered or discarded (ReclaimOwner).

// Held by a program's main() for its whole run. Claims the current temporary folder and every
// folder chosen later (SetTempFolder) and removes the orphans found there. Writes beyond a
// file-size limit then fail (EFBIG) instead of killing the process, so that failure handling
// still removes what the failed operation wrote. Ending the claim removes this process's lock
// files and any temporary file of it that is left.
class TInstanceClaim {
 public:
  TInstanceClaim();
  ~TInstanceClaim();
  TInstanceClaim(const TInstanceClaim&) = delete;
  TInstanceClaim& operator=(const TInstanceClaim&) = delete;

  // Removes this process's temporary files now, for a program about to end without unwinding
  // (a termination signal) while another thread may still be writing; the journals of
  // documents with unsaved changes and their sample files stay. The lock files stay:
  // their locks go with the process, and the next start removes them together with anything
  // written after this call.
  void RemoveFilesBeforeExit();
};

// Files this process writes outside the temporary folder, such as a save's hidden file beside
// its target ("dir/.name.~vqXXXXXX.ext"): while recorded, they are listed in this process's lock
// files, so that the next instance removes them too if this one dies. Only names of that hidden
// form are ever removed this way.
void RecordOwnFile(const std::string& path);
void ForgetOwnFile(const std::string& path);

// Claims `folder` for this process, once, when a claim is held (does nothing otherwise), and
// removes the files of the instances whose lock there is free. Returns how many files it
// removed. A folder that cannot be written is left alone.
int ClaimTempFolder(const std::string& folder);

// Reclaims what the instance `owner` left in `folder` when its lock is free or claimed by this
// process, keeping what its remaining journals name (after a recovered or discarded document's
// journal was removed). A claim on an owner with nothing left ends.
int ReclaimOwner(const std::string& folder, const std::string& owner);

// A dead instance's documents are offered and handled by one instance at a time. The first
// to look claims the dead instance by taking the lock of its lock file and keeping it: every
// other instance then takes it for alive and leaves its documents alone, until the claim is
// released or its holder ends (however it ends).
//
// Claims every instance in `folder` whose lock is free and returns the tags of all the dead
// instances there that this process holds, those claimed earlier included, sorted.
std::vector<std::string> ClaimDeadOwners(const std::string& folder);
// Ends this process's claim on the dead instance `owner` in `folder`, if it holds one.
void ReleaseDeadOwner(const std::string& folder, const std::string& owner);
// Ends this process's claims on dead instances in every folder, but those on the owners in
// `keep`.
void ReleaseDeadOwners(const std::vector<std::string>& keep = {});
