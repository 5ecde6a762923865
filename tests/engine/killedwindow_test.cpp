// The window program itself killed with SIGKILL (scripted/scriptedwindow.cpp: the real main
// window on the offscreen platform, driven through its own actions) after edits and effects on
// a real file, during an effect, and at random moments: what this process then recovers with
// the engine is, bit for bit, the version after the last operation the window completed.
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/recovery.h"
#include "support/documentdigest.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

namespace {

// One run of the scripted window, its report read line by line as it comes.
class TScriptedWindow {
 public:
  TScriptedWindow(const std::string& root, const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      const std::string err = root + "/window-stderr";
      std::freopen(err.c_str(), "a", stderr);
      ::setenv("TMPDIR", (root + "/engine").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      std::vector<char*> argv = {const_cast<char*>(ScriptedWindowPath())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      _exit(127);
    }
    ::close(out[1]);
    report_ = fdopen(out[0], "r");
  }
  ~TScriptedWindow() {
    if (pid_ > 0) Kill();
    if (report_) std::fclose(report_);
  }

  // The next line of its report without the newline; "" once it ended.
  std::string Next() {
    char line[4096];
    if (!report_ || !std::fgets(line, sizeof line, report_)) return {};
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.rfind("done ", 0) == 0) {
      // "done I OP DIGEST"
      const size_t op = text.find(' ', 5);
      lastDone = std::stoi(text.substr(5, op - 5));
      digests.push_back(text.substr(text.find(' ', op + 1) + 1));
    }
    return text;
  }
  // Reads on until a line that starts with `prefix`; false when the report ends first (or the
  // script, waiting to be killed).
  bool ReadUntil(const std::string& prefix) {
    for (std::string line; !(line = Next()).empty();) {
      if (line.rfind(prefix, 0) == 0) return true;
      if (line == "idle") return false;
    }
    return false;
  }

  // Kills it (when it has not killed itself) and says whether SIGKILL ended it.
  bool Kill() {
    if (pid_ <= 0) return false;
    ::kill(pid_, SIGKILL);
    int status = 0;
    const bool waited = waitpid(pid_, &status, 0) == pid_;
    pid_ = 0;
    return waited && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  int lastDone = -1;
  std::vector<std::string> digests;  // after each completed operation, in order

 private:
  pid_t pid_ = -1;
  FILE* report_ = nullptr;
};

class KilledWindow : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    if (!*ScriptedWindowPath()) GTEST_SKIP() << "the window program is not built";
    take_ = Path("take.flac");
    WriteSoundFile(take_, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 10 * 44100,
                   Sine(440, 44100), "Take");
  }

  // The killed window's only document, recovered here, as its digest; it is discarded then.
  // Without unsaved changes nothing is kept, and the file itself holds the version: `loaded`.
  std::string Recovered(const std::string& loaded) {
    std::vector<TRecoverable> found = FindRecoverable();
    if (found.empty()) return loaded;
    if (found.size() != 1u) return "found " + std::to_string(found.size()) + " documents";
    TestDocument t;
    std::string why;
    std::string digest = Recover(found[0], t.doc, &why) ? DocumentDigest(t.doc) : why;
    EXPECT_TRUE(t.doc.Modified());
    EXPECT_EQ(t.doc.FileName(), take_) << "saved where it came from";
    Discard(found[0]);
    return digest;
  }

  std::string take_;
};

TEST_F(KilledWindow, EditsEffectsUndoAndTagsComeBackBitForBit) {
  TScriptedWindow window(root_, {take_, "0", "13"});
  ASSERT_TRUE(window.ReadUntil("idle"));
  ASSERT_EQ(window.lastDone, 13);
  ASSERT_TRUE(window.Kill());
  // Length, format, tags and every sample as the window last had them.
  EXPECT_EQ(Recovered(""), window.digests.back());
  EXPECT_NE(window.digests.back(), window.digests.front());
  EXPECT_TRUE(EngineTempFiles().empty());
}

TEST_F(KilledWindow, KilledDuringAnEffectTheVersionBeforeComesBack) {
  // The tenth operation of the sequence is a normalization.
  TScriptedWindow window(root_, {take_, "0", "13", "10"});
  ASSERT_TRUE(window.ReadUntil("killing 10"));
  EXPECT_TRUE(window.Kill());
  ASSERT_EQ(window.lastDone, 9);
  EXPECT_EQ(Recovered(""), window.digests.back());
  EXPECT_TRUE(EngineTempFiles().empty());
}

// Killed at random moments of random editing: what comes back is the version after the last
// operation reported complete, or after the one that was running when it had completed
// unreported; never an older one, never one that did not exist (the same script's whole run
// gives every version that existed).
TEST_F(KilledWindow, RandomKillsLoseNoCompletedOperation) {
  std::mt19937 random(20260213);
  for (int run = 0; run < 4; ++run) {
    const std::string seed = std::to_string(run + 1);
    std::vector<std::string> versions;
    {
      TScriptedWindow whole(root_, {take_, seed, "30"});
      ASSERT_TRUE(whole.ReadUntil("idle"));
      versions = whole.digests;
    }
    std::vector<TRecoverable> left = FindRecoverable();
    for (const TRecoverable& r : left) Discard(r);

    TScriptedWindow window(root_, {take_, seed, "30"});
    ASSERT_TRUE(window.ReadUntil("done 0"));
    usleep(std::uniform_int_distribution<useconds_t>(0, 600000)(random));
    ASSERT_TRUE(window.Kill());
    while (!window.Next().empty()) {
    }
    const std::string recovered = Recovered(window.digests.front());
    std::vector<std::string> acceptable = {window.digests.back()};
    if (window.digests.size() < versions.size())
      acceptable.push_back(versions[window.digests.size()]);
    EXPECT_TRUE(recovered == acceptable.front() || recovered == acceptable.back())
        << "seed " << seed << ", killed after operation " << window.lastDone << ": "
        << recovered;
    EXPECT_TRUE(EngineTempFiles().empty());
  }
}

}  // namespace
