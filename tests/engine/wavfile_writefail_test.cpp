// Loads and saves whose files cannot be written. A full disk is played by a child process whose
// files may not grow past a limit (support/childprocess.h).
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/document.h"
#include "support/childprocess.h"

namespace fs = std::filesystem;

namespace {

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}


class DocumentWriteFailure : public TempFolderTest {};

// The decoded samples do not fit into the temporary folder: the load fails with the system's
// reason, and the half-written sample file is gone.
TEST_F(DocumentWriteFailure, LoadThatCannotStoreItsSamples) {
  // FLAC is decoded into the temporary folder (a WAV would be read where it lies).
  const std::string in = Path("in.flac");
  WriteSoundFile(in, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 44100, Sine(440, 44100));
  const Failures failures = InChild([&](Failures& f) {
    LimitFileSize(64 * 1024);
    TestDocument t;
    std::vector<bool> loaded;
    t.doc.OnLoaded = [&](Twavefile&, bool ok) { loaded.push_back(ok); };
    t.doc.LoadFile(in);
    Check(f,
          t.messages == std::vector<std::string>{"File Loading Error!: The temporary folder " +
                                                 engineFolder_ + " cannot be used: File too large"},
          "message: " + (t.messages.empty() ? std::string("none") : t.messages[0]));
    Check(f, t.exceptions.empty(), "an exception was shown");
    Check(f, !t.doc.Ready(), "document ready");
    Check(f, t.doc.LoadFailed(), "LoadFailed not set");
    Check(f, loaded == std::vector<bool>{false}, "OnLoaded(false) not raised once");
    Check(f, EngineTempFiles().empty(), "temporary file left");
  });
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  EXPECT_TRUE(EngineTempFiles().empty());
}

// The output cannot grow: the save fails with the writer's exception, the file that was there
// keeps its content, and no partial file is left beside it.
TEST_F(DocumentWriteFailure, SaveThatCannotWriteItsFile) {
  const std::string in = Path("in.wav"), target = Path("target.wav");
  WriteSoundFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 5 * 44100, Sine(440, 44100));
  { std::ofstream(target) << "previous content"; }
  const Failures failures = InChild([&](Failures& f) {
    TestDocument t;
    t.doc.LoadFile(in);
    Check(f, t.doc.Ready(), "load failed");
    LimitFileSize(64 * 1024);
    t.doc.SaveAs(target);
    Check(f,
          t.exceptions == std::vector<std::string>{"Could not write " + target +
                                                   ": Can not write data to the disk!"},
          "exception: " + (t.exceptions.empty() ? std::string("none") : t.exceptions[0]));
    Check(f, t.messages.empty(), "a message box was shown");
    Check(f, !t.doc.Saved(), "Saved() after a failed save");
    Check(f, t.doc.Ready() && t.doc.Length() == 5 * 44100, "the document was harmed");
    Check(f, Content(target) == "previous content", "the previous file was changed");
    Check(f, HiddenSiblings(target).empty(), "a partial file was left");
  });
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  EXPECT_EQ(Content(target), "previous content");
}

// The finished file cannot take the target's place (a folder has that name): reported as a
// failed save, and the written file is not left behind.
TEST_F(DocumentWriteFailure, SaveWhoseTargetCannotBeReplaced) {
  const std::string target = Path("taken.wav");
  fs::create_directory(target);
  TestDocument t;
  t.doc.NewDocument("doc", 44100, 1);
  t.doc.InsertSilenceFrames(0, 1000);
  t.doc.SaveAs(target);
  ASSERT_EQ(t.exceptions.size(), 1u);
  EXPECT_EQ(t.exceptions[0].rfind("Could not write " + target + ": ", 0), 0u) << t.exceptions[0];
  EXPECT_FALSE(t.doc.Saved());
  EXPECT_TRUE(t.doc.Modified());
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(HiddenSiblings(target).empty());
}

// The temporary folder has become a file: a load that decodes reports that it cannot store the
// samples; a WAV, read where it lies, needs no temporary folder at all.
TEST_F(DocumentWriteFailure, LoadWithoutAUsableTemporaryFolder) {
  const std::string flac = Path("in.flac"), wav = Path("in.wav");
  WriteSoundFile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 1000, Sine(440, 44100));
  WriteSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000, Sine(440, 44100));
  fs::remove_all(engineFolder_);
  { std::ofstream(fs::path(engineFolder_).parent_path()) << "not a folder"; }
  TestDocument t;
  t.doc.LoadFile(flac);
  ASSERT_EQ(t.messages.size(), 1u);
  EXPECT_EQ(t.messages[0], "File Loading Error!: The temporary folder " + engineFolder_ +
                              " cannot be used: Not a directory");
  EXPECT_TRUE(t.exceptions.empty());
  EXPECT_FALSE(t.doc.Ready());
  EXPECT_TRUE(t.doc.LoadFailed());

  TestDocument inPlace;
  inPlace.doc.LoadFile(wav);
  EXPECT_TRUE(inPlace.messages.empty());
  EXPECT_TRUE(inPlace.doc.Ready());
  EXPECT_EQ(inPlace.doc.Length(), 1000);
}

// Work that writes new temporary files fails on a full disk: an effect's output and a pasted
// clip converted to the document's format. Each is rolled back with a message naming the folder
// and the reason, and leaves no file of its own. History steps write nothing, so they cannot fail
// so.
TEST_F(DocumentWriteFailure, EditsThatCannotStoreTheirResultRollBack) {
  const std::string in = Path("in.wav"), other = Path("other.wav");
  WriteSoundFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 5 * 44100, Sine(440, 44100));
  WriteSoundFile(other, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, 5 * 22050, Sine(440, 22050));
  const std::string full = "The temporary folder " + engineFolder_ + " cannot be used: File too large";
  const Failures failures = InChild([&](Failures& f) {
    {
      TestDocument source;
      source.doc.LoadFile(other);
      source.doc.Copy(0, 5 * 22050 - 1);
    }
    TestDocument t;
    t.doc.LoadFile(in);
    t.doc.InsertSilenceFrames(0, 2000000);
    LimitFileSize(128 * 1024);
    // Each step fails; the document must be exactly as before it.
    auto attempt = [&](const std::string& name, const std::function<void()>& step,
                       const std::string& prefix) {
      const std::vector<float> before = t.Samples();
      const int64_t length = t.doc.Length();
      const int undos = t.doc.UndoCount();
      const size_t files = EngineTempFiles().size();
      t.exceptions.clear();
      step();
      const std::string shown = t.exceptions.empty() ? "none" : t.exceptions[0];
      Check(f, shown.rfind(prefix, 0) == 0 && shown.find(": File too large") != std::string::npos,
            name + ": " + shown);
      Check(f, t.messages.empty(), name + ": a message box was shown");
      Check(f, t.doc.Ready() && t.doc.UndoCount() == undos && !t.doc.CanRedo(), name + ": history");
      Check(f, t.doc.Length() == length && t.doc.SampleRate() == 44100 && t.Samples() == before,
            name + ": the document changed");
      Check(f, EngineTempFiles().size() == files, name + ": a temporary file was left");
    };
    const std::string folder = "The temporary folder " + engineFolder_ + " cannot be used";
    attempt("convert", [&] { t.doc.ConvertFormatTo(48000, 2); }, folder);
    attempt("paste", [&] { t.doc.Paste(0, 0, pvInsert); }, folder);
    InternalClipboard().reset();
    const size_t files = EngineTempFiles().size();
    t.exceptions.clear();
    t.doc.InsertSilenceFrames(0, 20000000);
    t.doc.Mute(false, 0, 0);
    t.doc.Undo();
    t.doc.Undo();
    Check(f, t.exceptions.empty() && t.doc.Ready() && EngineTempFiles().size() == files,
          "edits and history steps wrote to the temporary folder");
  });
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

// A folder that does not exist: the writer cannot create the file and says so before any work.
TEST_F(DocumentWriteFailure, SaveIntoAMissingFolder) {
  const std::string target = Path("missing/out.wav");
  TestDocument t;
  t.doc.NewDocument("doc", 44100, 1);
  t.doc.InsertSilenceFrames(0, 1000);
  t.doc.SaveAs(target);
  EXPECT_EQ(t.messages, std::vector<std::string>{"Error: Could not create WAV file: " + target +
                                                 ": Can not create SNDLIB compressor (System "
                                                 "error : No such file or directory.)"});
  EXPECT_TRUE(t.exceptions.empty());
  EXPECT_EQ(t.doc.FileName(), "doc");
  EXPECT_FALSE(t.doc.Saved());
  EXPECT_FALSE(fs::exists(Path("missing")));
}

// Headers that promise far more audio than the file holds: the load takes what is there without
// setting memory aside for the promise. The child may only grow its address space by 256 MiB.
TEST_F(DocumentWriteFailure, ForgedLengthInTheHeader) {
  const std::string flac = Path("forged.flac"), rf64 = Path("forged.wav");
  WriteSoundFile(rf64, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 44100, 2, 44100, Sine(440, 44100));
  ASSERT_EQ(RunCommand("ffmpeg -nostdin -loglevel error -y -i " + rf64 + " -c:a flac " + flac), 0);
  {
    // RF64: data size and frame count of the ds64 chunk claim 2^40 frames.
    std::fstream file(rf64, std::ios::in | std::ios::out | std::ios::binary);
    auto put64 = [&](std::streamoff at, uint64_t v) {
      file.seekp(at);
      for (int i = 0; i < 8; ++i) file.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put64(0x1C, uint64_t{1} << 42);
    put64(0x24, uint64_t{1} << 40);
    // FLAC: the 36-bit total of STREAMINFO at its maximum.
    std::fstream f(flac, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(21);
    const int low = f.get();
    f.seekp(21);
    f.put(static_cast<char>(low | 0x0F));
    for (int i = 0; i < 4; ++i) f.put(static_cast<char>(0xFF));
  }
  for (const std::string& path : {rf64, flac}) {
    SCOPED_TRACE(path);
    const Failures failures = InChild([&](Failures& f) {
      std::ifstream statm("/proc/self/statm");
      rlim_t pages = 0;
      statm >> pages;
      const rlim_t bytes = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
      const rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
      TestDocument t;
      t.doc.LoadFile(path);
      Check(f, t.exceptions.empty(), "exception: " + (t.exceptions.empty() ? "" : t.exceptions[0]));
      // What the header promised and what was there are told apart.
      Check(f,
            t.messages.size() == 1 &&
                t.messages[0].rfind("Warning: The file is damaged: 44100 frames could be read of the ",
                                    0) == 0,
            "message: " + (t.messages.empty() ? "" : t.messages[0]));
      Check(f, t.doc.Ready() && t.doc.Length() == 44100, "not loaded whole");
    });
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  }
}

}  // namespace
