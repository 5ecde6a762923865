// Crash recovery: the journal's format and its two slots, and documents of a process killed with
// SIGKILL brought back bit for bit (a forked child stands for the dead program).
#include "engine/recovery.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/instance.h"
#include "base/journal.h"
#include "engine/document.h"
#include "engine/effect.h"

namespace fs = std::filesystem;

namespace {

TJournal SampleJournal() {
  TJournal j;
  j.sequence = 7;
  j.changedAt = 1700000000;
  j.channels = 2;
  j.sampleRate = 48000;
  j.bitDepth = 24;
  j.modified = true;
  j.fileName = "/music/a b\nc.flac";
  j.tags = {"3", "Night: Walk ", "", "Album", "Genre", "2024"};
  j.sources = {{TJournalSourceKind::File, 2, 1000, "~vq1-0000000a-abcdef"},
               {TJournalSourceKind::Silence, 1, 50, ""},
               {TJournalSourceKind::InPlace, 1, 400, "/music/x.wav", 2049, 77, 123456, 42}};
  j.segments = {{{0, 0, 0, 500}, {1, 0, 0, 50}, {2, 0, 100, 300}},
                {{0, 1, 500, 500}, {1, 0, 0, 50}, {2, 0, 0, 300}}};
  return j;
}

TEST(Journal, RoundTripsAndRefusesEveryTruncationOrDamage) {
  const TJournal j = SampleJournal();
  const std::string bytes = EncodeJournal(j);
  ASSERT_EQ(DecodeJournal(bytes), j);
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(DecodeJournal(std::string_view(bytes).substr(0, n))) << "cut at " << n;
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string damaged = bytes;
    damaged[at] ^= static_cast<char>(1 << (at % 8));
    EXPECT_FALSE(DecodeJournal(damaged)) << "damaged at " << at;
  }
  // The first, textual format is refused like damage.
  EXPECT_FALSE(DecodeJournal("corvalent journal 1\n7 1700000000 2 48000 1 0: 0 \n0 \ncrc 00000000\n"));
  // A segment reaching past its source is refused even with a right checksum.
  TJournal beyond = j;
  beyond.segments[0][0].length = 1001;
  EXPECT_FALSE(DecodeJournal(EncodeJournal(beyond)));
  TJournal outside = j;
  outside.sources[0].file = "../x";
  EXPECT_FALSE(DecodeJournal(EncodeJournal(outside)));
}

class Recovery : public TempFolderTest {
 protected:
  void TearDown() override {
    SetJournalling(false);
    ReleaseRecoverable();
    TempFolderTest::TearDown();
  }
  TJournalId Id(uint64_t document) const { return {engineFolder_, "9-0000000f", document}; }

  // Runs `work` in a child process holding an instance claim with journalling on; the child
  // kills itself with SIGKILL when `work` returns, as a crash would end it.
  static void RunAndKill(const std::function<void()>& work) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      {
        TInstanceClaim claim;
        SetJournalling(true);
        work();
        ::kill(::getpid(), SIGKILL);
      }
      _exit(3);  // only reached when the claim ended normally, which the test must not see
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }

  static void SaveFloats(const std::string& path, const std::vector<float>& samples) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(float)));
  }
  static std::vector<float> LoadFloats(const std::string& path) {
    std::vector<float> samples(fs::file_size(path) / sizeof(float));
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
  }
};

TEST_F(Recovery, ADamagedNewestJournalLeavesThePreviousStanding) {
  TJournal first = SampleJournal();
  TJournal second = first;
  second.sequence = 8;
  second.fileName = "second";
  WriteJournal(Id(1), first);
  WriteJournal(Id(1), second);
  ASSERT_EQ(ReadJournal(Id(1)), second);
  // The newest sits in the other slot; cut it anywhere and the first one counts.
  const std::string newest = JournalSlotPath(Id(1), 1);
  const std::string bytes = EncodeJournal(second);
  for (size_t n = 0; n < bytes.size(); n += 7) {
    fs::resize_file(newest, n);
    EXPECT_EQ(ReadJournal(Id(1)), first) << "cut at " << n;
  }
  // The next write goes over the damaged slot, not the standing one.
  WriteJournal(Id(1), second);
  EXPECT_EQ(ReadJournal(Id(1)), second);
  RemoveJournal(Id(1));
  EXPECT_TRUE(EngineTempFiles().empty());
}

TEST_F(Recovery, ARecoveredDocumentKeepsItsBitDepth) {
  TJournal j;
  j.sequence = 1;
  j.channels = 1;
  j.sampleRate = 22050;
  j.bitDepth = 24;
  j.modified = true;
  j.fileName = Path("quiet.wav");
  j.sources = {{TJournalSourceKind::Silence, 1, 500, ""}};
  j.segments = {{{0, 0, 0, 500}}};
  const TRecoverable r{Id(3), j, ""};
  TestDocument t;
  std::string why;
  ASSERT_TRUE(Recover(r, t.doc, &why)) << why;
  EXPECT_EQ(t.doc.Bits(), 24);
  EXPECT_EQ(t.doc.SampleRate(), 22050u);
  EXPECT_EQ(t.doc.Length(), 500);
}

// A processing effect that scales, or kills its process in the middle of the run.
class TKillingEffect : public TEffect {
 public:
  TKillingEffect(Twavefile& document, bool kill) : TEffect(document), kill_(kill) {}
  bool Configure(bool) override { return true; }
  int32_t Analyze(const float*, int32_t) override { return 0; }
  int32_t Process(float* src, float* dst, int32_t frames) override {
    if (kill_ && ++blocks_ == 2) ::kill(::getpid(), SIGKILL);
    for (int32_t i = 0; i < frames * Channels(); ++i) dst[i] = src[i] * 0.5f;
    return frames;
  }

 private:
  bool kill_;
  int blocks_ = 0;
};

const Twavefile::TEffectEntry kProcess{"Testing...", okProcess, true, false};

TEST_F(Recovery, KilledProgramsDocumentsComeBackBitForBit) {
  const std::string flac = Path("in.flac");
  WriteSoundFile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 2, 50000, Sine(440, 44100), "T");
  const std::string expected[2] = {Path("expected0"), Path("expected1")};
  // Two programs die: one after edits, an effect, undo, redo and a tag change; the other while
  // an effect runs, after which its document is the version before the effect.
  for (int run = 0; run < 2; ++run) {
    RunAndKill([&] {
      TestDocument& t = *new TestDocument;  // still open when the process dies
      t.doc.LoadFile(flac);
      t.doc.DeleteRange(1000 + run * 500, 2999 + run * 500);
      t.doc.RunEffect(std::make_unique<TKillingEffect>(t.doc, false), kProcess, true, 0, 9999);
      t.doc.InsertSilenceFrames(20000, 777);
      t.doc.Undo();
      t.doc.Redo();
      TMetadata tags = t.doc.Metadata();
      tags.artist = "Someone";
      t.doc.SetTags(tags);
      NewTempFileName();  // a file no journal names: the reclaim takes it
      SaveFloats(expected[run], t.Samples());
      if (run == 1)
        t.doc.RunEffect(std::make_unique<TKillingEffect>(t.doc, true), kProcess, false, 0, 0);
    });
  }
  std::vector<TRecoverable> found = FindRecoverable();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NE(found[0].id.owner, found[1].id.owner);
  // The reclaim of the dead programs keeps exactly what their journals need.
  for (const TRecoverable& r : found) ReclaimOwner(engineFolder_, r.id.owner);
  ASSERT_EQ(FindRecoverable().size(), 2u);
  size_t tagged = 0;
  for (const std::string& name : EngineTempFiles()) tagged += name.rfind("~vq", 0) == 0;
  EXPECT_EQ(tagged, 4u) << "the decoded file and the effect's output of each";

  std::vector<std::vector<float>> recovered;
  for (const TRecoverable& r : found) {
    TestDocument t;
    std::string why;
    ASSERT_TRUE(Recover(r, t.doc, &why)) << why;
    EXPECT_TRUE(t.doc.Modified());
    EXPECT_FALSE(t.doc.CanUndo());
    EXPECT_EQ(t.doc.FileName(), flac);
    EXPECT_EQ(t.doc.SampleRate(), 44100u);
    EXPECT_EQ(t.doc.Channels(), 2);
    EXPECT_EQ(t.doc.Metadata().artist, "Someone");
    EXPECT_EQ(t.doc.Metadata().title, "T");
    EXPECT_EQ(t.doc.Length(), 50000 - 2000 + 777);
    recovered.push_back(t.Samples());
    Discard(r);
  }
  const std::vector<float> want[2] = {LoadFloats(expected[0]), LoadFloats(expected[1])};
  for (const auto& samples : recovered)
    EXPECT_TRUE(samples == want[0] || samples == want[1]) << "bit-equal to a killed version";
  EXPECT_NE(recovered[0], recovered[1]);
  EXPECT_TRUE(FindRecoverable().empty());
  EXPECT_TRUE(EngineTempFiles().empty());
}

// Two instances start at once over the same dead programs' documents, both recovering, or one
// recovering while the other discards: every document is handled by exactly one of them.
TEST_F(Recovery, InstancesStartingTogetherNeverHandleTheSameDocument) {
  const std::string flac = Path("in.flac");
  WriteSoundFile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 20000, Sine(440, 44100));
  for (int round = 0; round < 6; ++round) {
    for (int dead = 0; dead < 2; ++dead)
      RunAndKill([&] {
        for (int document = 0; document < 2; ++document) {
          TestDocument& t = *new TestDocument;  // still open when the process dies
          t.doc.LoadFile(flac);
          t.doc.DeleteRange(document * 100, document * 100 + 999);
        }
      });
    ASSERT_EQ(FindRecoverable().size(), 4u);
    ReleaseRecoverable();

    const bool oneDiscards = round % 2 == 1;
    int start[2], report[2];
    ASSERT_EQ(pipe(start), 0);
    ASSERT_EQ(pipe(report), 0);
    pid_t racers[2];
    for (int racer = 0; racer < 2; ++racer) {
      racers[racer] = fork();
      ASSERT_GE(racers[racer], 0);
      if (racers[racer] != 0) continue;
      ::close(start[1]);
      ::close(report[0]);
      char go;
      [[maybe_unused]] const ssize_t got = read(start[0], &go, 1);  // both go at once
      {
        TInstanceClaim claim;  // a program's start, with its reclaim of dead instances
        const std::vector<TRecoverable> found = FindRecoverable();
        usleep(50000);  // a person reading the question, time for the other to look too
        std::string handled;
        for (const TRecoverable& r : found) {
          if (oneDiscards && racer == 1) {
            handled += "discarded " + r.id.Id() + "\n";
          } else {
            TestDocument t;
            std::string why;
            handled += (Recover(r, t.doc, &why) && t.doc.Length() == 19000 ? "recovered "
                                                                            : "failed ") +
                       r.id.Id() + "\n";
          }
          Discard(r);
        }
        [[maybe_unused]] const ssize_t put = write(report[1], handled.data(), handled.size());
      }
      _exit(0);
    }
    ::close(start[0]);
    ::close(report[1]);
    ::close(start[1]);  // go
    std::string handled;
    char buffer[256];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) handled.append(buffer, n);
    ::close(report[0]);
    for (const pid_t racer : racers) {
      int status = 0;
      ASSERT_EQ(waitpid(racer, &status, 0), racer);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::vector<std::string> lines;
    std::set<std::string> ids;
    for (size_t at = 0, end; (end = handled.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(handled.substr(at, end - at));
      ids.insert(lines.back().substr(lines.back().find(' ') + 1));
      EXPECT_NE(lines.back().rfind("failed", 0), 0u) << handled;
    }
    EXPECT_EQ(lines.size(), 4u) << "round " << round << ":\n" << handled;
    EXPECT_EQ(ids.size(), 4u) << "round " << round << ":\n" << handled;
    EXPECT_TRUE(FindRecoverable().empty());
    EXPECT_TRUE(EngineTempFiles().empty());
  }
}

TEST_F(Recovery, AFileReadInPlaceThatChangedIsNotRecoveredSilently) {
  const std::string wav = Path("in.wav");
  WriteSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 30000, Sine(440, 44100));
  RunAndKill([&] {
    TestDocument& t = *new TestDocument;  // still open when the process dies
    t.doc.LoadFile(wav);
    t.doc.DeleteRange(0, 99);
    SaveFloats(Path("expected"), t.Samples());
  });
  std::vector<TRecoverable> found = FindRecoverable();
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].problem, "");
  {
    TestDocument t;
    std::string why;
    ASSERT_TRUE(Recover(found[0], t.doc, &why)) << why;
    EXPECT_EQ(t.Samples(), LoadFloats(Path("expected")));
  }
  WriteSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 30000, Sine(880, 44100));
  found = FindRecoverable();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].problem.find("has changed"), std::string::npos) << found[0].problem;
  TestDocument t;
  std::string why;
  EXPECT_FALSE(Recover(found[0], t.doc, &why));
  EXPECT_EQ(why, found[0].problem);
  Discard(found[0]);
  EXPECT_TRUE(EngineTempFiles().empty());
}

TEST_F(Recovery, AFileReadInPlaceThatAnotherProgramRewritesComesBackFromItsCopy) {
  const std::string wav = Path("in.wav");
  WriteSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 30000, Sine(440, 44100));
  RunAndKill([&] {
    TestDocument& t = *new TestDocument;  // still open when the process dies
    t.doc.LoadFile(wav);
    t.doc.DeleteRange(0, 99);
    SaveFloats(Path("expected"), t.Samples());
    // Another program rewrites the file: its open waits until the frames are copied out and
    // the journal names the copy.
    const pid_t writer = fork();
    if (writer == 0) {
      WriteSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 30000, Sine(880, 44100));
      _exit(0);
    }
    waitpid(writer, nullptr, 0);
  });
  std::vector<TRecoverable> found = FindRecoverable();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].problem, "");
  ASSERT_EQ(found[0].journal.sources.size(), 1u);
  EXPECT_EQ(found[0].journal.sources[0].kind, TJournalSourceKind::File);
  {
    TestDocument t;
    std::string why;
    ASSERT_TRUE(Recover(found[0], t.doc, &why)) << why;
    EXPECT_EQ(t.Samples(), LoadFloats(Path("expected")));
    EXPECT_EQ(t.doc.Length(), 30000 - 100);
  }
  Discard(found[0]);
  EXPECT_TRUE(EngineTempFiles().empty());
}

}  // namespace
