// Which files an instance takes for orphans when it claims its temporary folder. The living
// owner here is a lock held by this process through a file of its own: a lock conflicts with
// every other open file, so the claim sees it as another program's.
#include "base/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/tempfiles.h"
#include "support/testfiles.h"

namespace fs = std::filesystem;

namespace {

class InstanceClaim : public TempFolderTest {
 protected:
  void TearDown() override {
    std::signal(SIGXFSZ, SIG_DFL);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(engineFolder_, ec)) fs::remove(entry.path());
    TempFolderTest::TearDown();
  }
  std::string Engine(const std::string& name) const { return engineFolder_ + name; }
  static void Touch(const std::string& path) { std::ofstream(path) << "x"; }
  static std::string Text(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }
};

TEST_F(InstanceClaim, TakesOnlyWhatDeadOwnersLeft) {
  // A dead owner: its lock file is free. It lists the hidden files of its saves.
  const std::string hiddenSave = Path(".song.wav.~vqAbC123.wav");
  const std::string userFile = Path("song.wav");
  const std::string hiddenLink = Path(".link.wav.~vqBbBbBb.wav");
  Touch(hiddenSave);
  Touch(userFile);
  fs::create_symlink(userFile, hiddenLink);
  std::ofstream(Engine("corvalent-11-0000000a.lock")) << hiddenSave << "\n"
                                                      << userFile << "\n"
                                                      << hiddenLink << "\n.x.~vqCcCcCc\n";
  const std::vector<std::string> deadFiles = {"~vq11-0000000a-abc123", "~vq11-0000000a-ZZZZZZ"};
  // A living owner: its lock is held.
  const std::string livingLock = Engine("corvalent-22-0000000b.lock");
  Touch(livingLock);
  const int held = open(livingLock.c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  // Kept: a living owner's files, files of an owner without a lock file here, names that only
  // look alike.
  const std::vector<std::string> kept = {"~vq22-0000000b-xyz789",    "~vq33-0000000c-qwe456",
                                         "~vq11-0000000a-abc12",     "~vq11-0000000a-abc1234",
                                         "~vq11-0000000a-abc12!",    "~vqAbC123",
                                         "corvalent-11-0000000a.txt"};
  for (const std::string& name : deadFiles) Touch(Engine(name));
  for (const std::string& name : kept) Touch(Engine(name));

  std::string ownFile, ownLock;
  {
    TInstanceClaim claim;
    for (const std::string& name : deadFiles) EXPECT_FALSE(fs::exists(Engine(name))) << name;
    EXPECT_FALSE(fs::exists(Engine("corvalent-11-0000000a.lock")));
    EXPECT_FALSE(fs::exists(hiddenSave));
    EXPECT_TRUE(fs::exists(userFile));
    EXPECT_TRUE(fs::is_symlink(hiddenLink));
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(Engine(name))) << name;
    EXPECT_TRUE(fs::exists(livingLock));

    // Our own: a lock file that lists the hidden files of our saves while they exist, and
    // temporary files that carry our tag.
    ownLock = Engine("corvalent-" + InstanceTag() + ".lock");
    EXPECT_TRUE(fs::exists(ownLock));
    ownFile = NewTempFileName();
    EXPECT_TRUE(IsTaggedTempFile(fs::path(ownFile).filename().string(), InstanceTag()));
    const std::string saving = Path(".out.wav.~vqDdDdDd.wav");
    RecordOwnFile(saving);
    EXPECT_EQ(Text(ownLock), saving + "\n");
    ForgetOwnFile(saving);
    EXPECT_EQ(Text(ownLock), "");
  }
  // Ending the claim takes our lock file and whatever we left.
  EXPECT_FALSE(fs::exists(ownLock));
  EXPECT_FALSE(fs::exists(ownFile));
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(Engine(name))) << name;
  close(held);
}

}  // namespace
