// Temporary files of corvalent-cli processes that died: real processes, killed with SIGKILL in
// the middle of a load, and the instances that run beside them.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "support/testfiles.h"
#include "support/testpaths.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

constexpr int kRate = 44100;
constexpr int64_t kFrames = int64_t{kRate} * 300;  // five minutes: a load that takes a while

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Reclaim : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    tmp_ = Path("tmp");
    folder_ = tmp_ + "/tnsession/";
    fs::create_directories(folder_);
  }
  void TearDown() override {
    for (const pid_t pid : running_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    TempFolderTest::TearDown();
  }

  // A 16-bit four-channel WAV of kFrames zero frames, written sparse so that it costs no disk.
  // Four channels are mixed to two, so the load decodes into a temporary file (a stereo WAV
  // would be read where it lies, leaving nothing to reclaim).
  std::string LongWav() {
    const std::string path = Path("long.wav");
    const uint32_t dataBytes = static_cast<uint32_t>(kFrames * 8);
    std::string header = "RIFF";
    auto put = [&](uint32_t value, int size) {
      for (int i = 0; i < size; ++i) header += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(36 + dataBytes, 4);
    header += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(4, 2);
    put(kRate, 4);
    put(kRate * 8, 4);
    put(8, 2);
    put(16, 2);
    header += "data";
    put(dataBytes, 4);
    std::ofstream(path, std::ios::binary)
        .write(header.data(), static_cast<std::streamsize>(header.size()));
    fs::resize_file(path, header.size() + dataBytes);
    return path;
  }

  // Starts corvalent-cli with TMPDIR in the test folder; its output goes to out-<pid>/err-<pid>.
  // A file size limit, when given, applies to the child alone.
  pid_t Start(const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY) {
    std::vector<std::string> command = {CliPath()};
    command.insert(command.end(), args.begin(), args.end());
    return Spawn(command, {}, fileSizeLimit);
  }

  pid_t Spawn(std::vector<std::string> command, std::vector<std::string> environment,
              rlim_t fileSizeLimit = RLIM_INFINITY) {
    std::vector<char*> argv;
    for (std::string& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    environment.push_back("TMPDIR=" + tmp_);
    environment.push_back(std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin"));
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string out = Path("out"), err = Path("err");
    const pid_t pid = fork();
    if (pid == 0) {
      const std::string suffix = "-" + std::to_string(getpid());
      const int outFd = open((out + suffix).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int errFd = open((err + suffix).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (outFd < 0 || errFd < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0) _exit(120);
      if (stdout_ >= 0 && dup2(stdout_, 1) < 0) _exit(120);
      // The program's own handling is under test, not what the test process happens to ignore.
      signal(SIGXFSZ, SIG_DFL);
      signal(SIGPIPE, SIG_DFL);
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      if (fileSizeLimit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
      execve(argv[0], argv.data(), envp.data());
      _exit(122);
    }
    if (pid > 0) running_.push_back(pid);
    return pid;
  }

  // Waits for the process to end; returns its exit status, or 128 + the signal that ended it.
  int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    running_.erase(std::remove(running_.begin(), running_.end(), pid), running_.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Err(pid_t pid) { return ReadText(Path("err-" + std::to_string(pid))); }
  std::string Out(pid_t pid) { return ReadText(Path("out-" + std::to_string(pid))); }

  // Sample files of the process `pid` in the temporary folder, and their sizes.
  std::vector<std::pair<std::string, uintmax_t>> FilesOf(pid_t pid) {
    std::vector<std::pair<std::string, uintmax_t>> files;
    const std::string prefix = "~vq" + std::to_string(pid) + "-";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) files.emplace_back(name, fs::file_size(entry.path(), ec));
    }
    return files;
  }
  bool HasLockFile(pid_t pid) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec))
      if (entry.path().filename().string().rfind("corvalent-" + std::to_string(pid) + "-", 0) == 0)
        return true;
    return false;
  }
  std::vector<std::string> AllFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Stops the processes, each as soon as it has written samples into a temporary file: each is
  // then in the middle of its load. False when one ended first.
  bool StopWhileLoading(const std::vector<pid_t>& pids) {
    std::vector<pid_t> waiting = pids;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!waiting.empty() && std::chrono::steady_clock::now() < deadline) {
      for (size_t i = 0; i < waiting.size();) {
        const pid_t pid = waiting[i];
        if (Loading(pid)) {
          if (!Stop(pid)) return false;
          waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        if (Ended(pid)) return false;
        ++i;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return waiting.empty();
  }
  bool StopWhileLoading(pid_t pid) { return StopWhileLoading(std::vector<pid_t>{pid}); }
  // Polls until `ready` holds; false when the process ended first or a minute went by.
  bool WaitFor(pid_t pid, const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ready()) return true;
      if (Ended(pid)) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }
  // Stops the process as soon as `ready` holds; false when it ended first.
  bool StopWhen(pid_t pid, const std::function<bool()>& ready) {
    return WaitFor(pid, ready) && Stop(pid);
  }
  // The process has written samples into a temporary file: it is in the middle of its load.
  bool Loading(pid_t pid) {
    for (const auto& [name, size] : FilesOf(pid))
      if (size > 0) return true;
    return false;
  }
  // Starts the window program offscreen, its settings in the test folder.
  pid_t SpawnWindowProgram(const std::vector<std::string>& args) {
    fs::create_directories(Path("config/Brindlecap"));
    // No update check: a test reaches no address but its own.
    if (!fs::exists(Path("config/Brindlecap/Corvalent.conf")))
      std::ofstream(Path("config/Brindlecap/Corvalent.conf")) << "[Settings]\nupdates=false\n";
    std::vector<std::string> command = {GuiPath()};
    command.insert(command.end(), args.begin(), args.end());
    return Spawn(command, {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + Path("config"),
                           "XDG_RUNTIME_DIR=" + Path("config"), "HOME=" + Path("config")});
  }
  // Stopped for certain before anyone looks: a signal takes effect a little later.
  bool Stop(pid_t pid) {
    kill(pid, SIGSTOP);
    int status = 0;
    if (waitpid(pid, &status, WUNTRACED) != pid) return false;
    if (WIFSTOPPED(status)) return true;
    running_.erase(std::remove(running_.begin(), running_.end(), pid), running_.end());
    return false;
  }
  bool Ended(pid_t pid) {
    if (waitpid(pid, nullptr, WNOHANG) != pid) return false;
    running_.erase(std::remove(running_.begin(), running_.end(), pid), running_.end());
    return true;
  }
  // The hidden files of saves in progress in the test folder, and their sizes.
  std::vector<std::pair<std::string, uintmax_t>> HiddenSaveFiles() {
    std::vector<std::pair<std::string, uintmax_t>> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_, ec))
      if (entry.path().filename().string().find(".~vq") != std::string::npos)
        files.emplace_back(entry.path().string(), fs::file_size(entry.path(), ec));
    return files;
  }

  std::string tmp_, folder_;
  std::vector<pid_t> running_;
  int stdout_ = -1;  // replaces the children's standard output when set
};

// A process killed with SIGKILL in the middle of a load leaves its files behind; the next
// instance to start removes them, but not those of an instance that is still running (which
// then finishes its work normally), and nothing that is not named as ours.
TEST_F(Reclaim, OrphansOfAKilledInstanceGoAtTheNextStart) {
  const std::string wav = LongWav();
  // Files that only look alike, or have no living-or-dead owner on record, stay.
  const std::vector<std::string> strangers = {"~vqAbC123", "~vq99999999-0123abcd-Xy12z9",
                                              "corvalent-notes.txt", "~vq1-2-3"};
  for (const std::string& name : strangers) std::ofstream(folder_ + name) << "keep";

  const pid_t survivor = Start({"open", wav, "info"});
  ASSERT_TRUE(StopWhileLoading(survivor)) << Err(survivor);
  const pid_t victim = Start({"open", wav, "info"});
  ASSERT_TRUE(StopWhileLoading(victim)) << Err(victim);
  const auto orphans = FilesOf(victim);
  ASSERT_FALSE(orphans.empty());
  EXPECT_LT(orphans[0].second, static_cast<uintmax_t>(kFrames * 2 * 4)) << "killed after its load";
  kill(victim, SIGKILL);
  EXPECT_EQ(Wait(victim), 128 + SIGKILL);
  EXPECT_EQ(FilesOf(victim), orphans);  // what the crash left, as it was
  EXPECT_TRUE(HasLockFile(victim));
  const auto survivorFiles = FilesOf(survivor);

  const pid_t next = Start({"new", "44100", "1", "info"});
  EXPECT_EQ(Wait(next), 0) << Err(next);
  EXPECT_TRUE(FilesOf(victim).empty());
  EXPECT_FALSE(HasLockFile(victim));
  EXPECT_TRUE(HasLockFile(survivor));
  std::vector<std::string> survivorNames;
  for (const auto& [name, size] : FilesOf(survivor)) survivorNames.push_back(name);
  for (const auto& [name, size] : survivorFiles)
    EXPECT_THAT(survivorNames, ::testing::Contains(name)) << "a running instance lost a file";

  kill(survivor, SIGCONT);
  EXPECT_EQ(Wait(survivor), 0) << Err(survivor);
  EXPECT_THAT(Out(survivor), HasSubstr("\"length\":" + std::to_string(kFrames) + ","));
  // Each ends by removing its own: only the strangers are left.
  std::vector<std::string> expected = strangers;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(AllFiles(), expected);
  for (const std::string& name : strangers) fs::remove(folder_ + name);
}

// Instances that start at the same moment claim the folder in turn: none takes another's lock
// file for a dead one, so every one keeps its files and finishes.
TEST_F(Reclaim, InstancesStartingTogetherKeepTheirFiles) {
  const std::string wav = LongWav();
  std::vector<pid_t> pids;
  for (int i = 0; i < 3; ++i) pids.push_back(Start({"open", wav, "info"}));
  ASSERT_TRUE(StopWhileLoading(pids));
  for (const pid_t pid : pids) {
    EXPECT_TRUE(HasLockFile(pid)) << pid;
    EXPECT_FALSE(FilesOf(pid).empty()) << pid;
  }
  for (const pid_t pid : pids) kill(pid, SIGCONT);
  for (const pid_t pid : pids) {
    EXPECT_EQ(Wait(pid), 0) << Err(pid);
    EXPECT_THAT(Out(pid), HasSubstr("\"length\":" + std::to_string(kFrames) + ","));
  }
  EXPECT_TRUE(AllFiles().empty());
}

// Under a file size limit the program is not killed (which would leave its temporary files):
// the write fails, the operation rolls back and the message names the file being written.
TEST_F(Reclaim, AFileSizeLimitFailsTheWriteInsteadOfKilling) {
  const std::string wav = LongWav();
  const std::string target = Path("out.wav");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      // The save's own temporary file beside the target hits the limit.
      {{"new", "44100", "2", "insert-silence", "441000", "save-as", target},
       "Error: Could not write " + target + ": "},
      // The load's sample file in the temporary folder hits it.
      {{"open", wav, "info"},
       "File Loading Error!: The temporary folder " + folder_ + " cannot be used: File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const pid_t pid = Start(c.args, 256 * 1024);
    EXPECT_EQ(Wait(pid), 1);
    EXPECT_THAT(Err(pid), HasSubstr(c.message));
    EXPECT_TRUE(AllFiles().empty());
    for (const auto& entry : fs::directory_iterator(root_))
      EXPECT_EQ(entry.path().filename().string().find(".~vq"), std::string::npos) << entry.path();
    EXPECT_FALSE(fs::exists(target));
  }
}

// A save killed halfway leaves its hidden file beside the target as well; the next start
// removes it with the sample files, and the file that was there before is untouched.
TEST_F(Reclaim, TheHiddenFileOfAKilledSaveGoesToo) {
  const std::string wav = LongWav();
  const std::string target = Path("target.wav");
  std::ofstream(target) << "the earlier version";
  const pid_t victim = Start({"open", wav, "save-as", target, "codec=pcm16"});
  ASSERT_TRUE(StopWhen(victim, [&] {
    const auto hidden = HiddenSaveFiles();
    return !hidden.empty() && hidden[0].second > 0;
  })) << Err(victim);
  kill(victim, SIGKILL);
  EXPECT_EQ(Wait(victim), 128 + SIGKILL);
  ASSERT_EQ(HiddenSaveFiles().size(), 1u);
  EXPECT_FALSE(FilesOf(victim).empty());

  const pid_t next = Start({"new", "44100", "1", "info"});
  EXPECT_EQ(Wait(next), 0) << Err(next);
  EXPECT_TRUE(HiddenSaveFiles().empty());
  EXPECT_TRUE(AllFiles().empty());
  EXPECT_EQ(ReadText(target), "the earlier version");
}

// Output into a pipe nobody reads any more does not kill the program either: the run stops
// as if interrupted, and its temporary files go.
TEST_F(Reclaim, AClosedOutputPipeEndsTheRunCleanly) {
  WriteSoundFile(Path("short.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100,
                 Sine(440, 44100));
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  stdout_ = ends[1];
  const pid_t pid = Start({"open", Path("short.wav"), "info", "normalize", "info"});
  close(ends[1]);
  stdout_ = -1;
  EXPECT_EQ(Wait(pid), 128 + SIGPIPE);
  EXPECT_THAT(Err(pid), HasSubstr("interrupted"));
  EXPECT_TRUE(AllFiles().empty());
}

// The window program reclaims at its start too, and claims the folder while it runs.
TEST_F(Reclaim, TheWindowProgramReclaimsAtStart) {
  if (!*GuiPath()) GTEST_SKIP() << "the window program is not built";
  const std::vector<std::string> orphans = {"corvalent-4242-0badcafe.lock",
                                            "~vq4242-0badcafe-AbCd12", "~vq4242-0badcafe-xy34Zw"};
  for (const std::string& name : orphans) std::ofstream(folder_ + name).close();
  const pid_t pid = SpawnWindowProgram({});
  EXPECT_TRUE(WaitFor(pid, [&] { return HasLockFile(pid); })) << Err(pid);
  // The lock file appears before the orphans go; the claim holds the folder's own lock until
  // it has removed them.
  const int folderFd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  flock(folderFd, LOCK_EX);
  close(folderFd);
  for (const std::string& name : orphans) EXPECT_FALSE(fs::exists(folder_ + name)) << name;
  kill(pid, SIGKILL);
  Wait(pid);
  for (const std::string& name : AllFiles()) fs::remove(folder_ + name);
}

// A termination signal (logout, kill, Ctrl+C) ends the window program in the middle of a load
// as before, but its sample files go at once; only the lock file waits for the next start.
TEST_F(Reclaim, TheWindowProgramRemovesItsFilesOnATerminationSignal) {
  if (!*GuiPath()) GTEST_SKIP() << "the window program is not built";
  const std::string wav = LongWav();
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t pid = SpawnWindowProgram({wav});
    ASSERT_TRUE(WaitFor(pid, [&] { return Loading(pid); })) << Err(pid);
    kill(pid, signal);
    EXPECT_EQ(Wait(pid), 128 + signal) << Err(pid);
    EXPECT_TRUE(FilesOf(pid).empty());
    EXPECT_TRUE(HasLockFile(pid));
    for (const std::string& name : AllFiles()) fs::remove(folder_ + name);
  }
}

}  // namespace
