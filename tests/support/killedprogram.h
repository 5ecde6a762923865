// A program that dies with unsaved changes: a forked child holding an instance claim, with
// journalling on, opens a file, deletes frames and is killed with SIGKILL with the document open.
// Header only: the test programs that use it link the engine.
#pragma once

#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/instance.h"
#include "base/synchost.h"
#include "engine/recovery.h"
#include "engine/wavfile.h"
#include "support/testfiles.h"

// Returns the samples the document had when it died; `expected` is where the child stores them.
inline std::vector<float> KilledEditing(const std::string& path, int64_t first, int64_t last,
                                        const std::string& expected) {
  const pid_t child = fork();
  if (child == 0) {
    TInstanceClaim claim;
    SetJournalling(true);
    auto* host = new TSyncHost;
    new TScopedHost(*host);
    auto* doc = new Twavefile;  // still open when the process dies
    doc->LoadFile(path);
    doc->DeleteRange(first, last);
    const int channels = doc->Channels();
    std::vector<float> samples(static_cast<size_t>(doc->Length()) * channels);
    doc->Table()->ReadFrames(0xFFFF, samples.data(), 0, doc->Length());
    WriteSoundFile(expected, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, channels, doc->Length(),
                   [&](int64_t f, int c) { return samples[static_cast<size_t>(f * channels + c)]; });
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  return ReadSoundFile(expected);
}
