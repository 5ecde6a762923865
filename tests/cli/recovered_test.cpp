// The command line's steps over documents that a killed program left recoverable: listed as
// JSON, opened as the current document and saved, discarded; the reclaim of a starting
// corvalent-cli keeps them.
#include <gmock/gmock.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "engine/recovery.h"
#include "engine/viewhooks.h"
#include "engine/wavfile.h"
#include "support/killedprogram.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

class RecoveredSteps : public TempFolderTest {
 protected:
  std::vector<float> KilledEditing(const std::string& path, int64_t first, int64_t last) {
    return ::KilledEditing(path, first, last, Path("expected" + std::to_string(first)));
  }
  std::string Cli(const std::string& steps) {
    return CommandOutput("TMPDIR=" + root_ + "/engine " + CliPath() + " " + steps + " 2>" +
                         Path("stderr"));
  }
};

TEST_F(RecoveredSteps, ListOpenSaveAndDiscard) {
  const std::string flac = Path("in.flac");
  WriteSoundFile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 20000, Sine(440, 44100));
  const std::vector<float> first = KilledEditing(flac, 0, 999);
  KilledEditing(flac, 5000, 9999);

  // A corvalent-cli starting now reclaims the dead programs' folders and keeps their documents.
  const std::string listed = Cli("recovered");
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = listed.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(listed.substr(at, end - at));
  ASSERT_EQ(lines.size(), 2u) << listed;
  EXPECT_THAT(lines[0], HasSubstr("\"name\":\"" + flac + "\""));
  EXPECT_THAT(lines[0], HasSubstr("\"rate\":44100,\"channels\":2,\"recoverable\":true"));
  std::vector<std::string> ids;
  for (const std::string& line : lines) {
    const size_t start = line.find("\"id\":\"") + 6;
    ids.push_back(line.substr(start, line.find('"', start) - start));
  }
  // The one with 19000 frames left is the first program's.
  const std::string firstId = lines[0].find("\"frames\":19000") != std::string::npos ? ids[0] : ids[1];
  const std::string secondId = firstId == ids[0] ? ids[1] : ids[0];

  const std::string out = Path("out.wav");
  Cli("open-recovered " + firstId + " info save-as " + out + " codec=float");
  EXPECT_EQ(ReadSoundFile(out), first);
  // Opening does not end the recoverable document; discarding does.
  EXPECT_EQ(Cli("recovered").find(firstId) != std::string::npos, true);
  Cli("discard-recovered " + firstId);
  EXPECT_EQ(Cli("recovered").find(firstId), std::string::npos);
  EXPECT_NE(Cli("recovered").find(secondId), std::string::npos);

  // While another instance holds the dead program's documents (here this test, as a window
  // program asking its question would), the command line takes them for alive: it neither
  // lists nor discards them.
  ASSERT_EQ(FindRecoverable().size(), 1u);
  EXPECT_EQ(Cli("recovered"), "");
  Cli("discard-recovered all");
  EXPECT_NE(RunCommand("TMPDIR=" + root_ + "/engine " + CliPath() + " open-recovered " +
                       secondId + " 2>" + Path("stderr")),
            0);
  ReleaseRecoverable();
  // A run holds what it opened, and lists it still.
  EXPECT_NE(Cli("open-recovered " + secondId + " recovered").find(secondId), std::string::npos);

  EXPECT_NE(RunCommand("TMPDIR=" + root_ + "/engine " + CliPath() +
                       " discard-recovered nosuch-1 2>" + Path("stderr")),
            0);
  Cli("discard-recovered all");
  EXPECT_EQ(Cli("recovered"), "");
  EXPECT_TRUE(EngineTempFiles().empty());
}

}  // namespace
