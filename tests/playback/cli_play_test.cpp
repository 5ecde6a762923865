// corvalent-cli's playback steps where there is no sound output, and a hang-up during a load.
#include <gmock/gmock.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "playback/processes.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

namespace fs = std::filesystem;

namespace {

// An absent or unreadable file gives an empty string, which several checks below compare against
// directly.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each run's standard output and error are read back from "out" and "out.err" in the test's
// temporary folder once the process has finished.
class CliPlay : public TempFolderTest {
 protected:
  // status is the exit code, or -1 when the process did not exit normally, so a crash never
  // matches an expected 0, 1 or 2.
  struct TRun {
    int status;
    std::string out, err;
  };

  // Runs corvalent-cli with PulseAudio pointed at nothing, so only sound hardware would give
  // it an output device.
  TRun Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{CliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = Spawn(argv, Path("out"), Environment());
    // The 0 here sends no signal before waiting, where the hang-up test passes SIGHUP; the result
    // is a wait status decoded by WIFEXITED and WEXITSTATUS.
    const int status = Finish(pid, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(Path("out")),
            ReadText(Path("out.err"))};
  }

  // TMPDIR moves the session's temporary files into the test's own tmp folder, where the hang-up
  // test looks for them; create_directories does nothing when the folder is already there.
  std::vector<std::pair<std::string, std::string>> Environment() {
    fs::create_directories(Path("tmp"));
    return {{"TMPDIR", Path("tmp")}, {"PULSE_SERVER", "unix:" + Path("no-server")}};
  }

  // Rewrites one second (44100 frames) of a stereo float 440 Hz sine on every call and returns its
  // path.
  std::string Noise() {
    WriteSoundFile(Path("noise.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 44100, Sine(440, 44100));
    return Path("noise.wav");
  }
};

TEST_F(CliPlay, WithoutAnOutputDevicePlayFailsWithTheLayersMessage) {
  const TRun devices = Run({"devices"});
  ASSERT_EQ(devices.status, 0);
  // "[]\n" is the empty device list; on a machine with an output device play would succeed, so the
  // test is skipped there.
  if (devices.out != "[]\n") GTEST_SKIP() << "this machine has sound output: " << devices.out;
  EXPECT_EQ(devices.err, "") << "the audio system's probing stays off the terminal";

  // The text of the no-driver result, then PortAudio's reason after a space, behind the "Error: "
  // prefix, as the output layer test builds it.
  const std::string noDriver =
      "Error: No sound output device is available. PortAudio lists no output device.\n";
  // The second run shows that a selection and valid loop, device and volume settings get through
  // parsing and fail only at the device.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"open", Noise(), "play"},
        std::vector<std::string>{"open", Noise(), "select", "100", "199", "play", "device=3",
                                 "loop=2", "volume=5000"}}) {
    const TRun run = Run(args);
    // Exit status 1 is a failure while running, distinct from the 2 given for bad arguments.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, noDriver);
  }
  // Steps after the failing one do not run.
  EXPECT_EQ(Run({"open", Noise(), "play", "info"}).out, "");
}

TEST_F(CliPlay, WithoutAnInputDeviceRecordFailsClearly) {
  if (Run({"devices"}).out != "[]\n") GTEST_SKIP() << "this machine has sound devices";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"record", "time=0:00:01.000", "info"},
        std::vector<std::string>{"open", Noise(), "record", "device=1", "info"}}) {
    const TRun run = Run(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Warning: There is no input device to record from.\n");
    EXPECT_EQ(run.out, "") << "the steps after it do not run";
  }
  // Usage errors exit with 2; a bare number of seconds is not the required h:mm:ss.mmm form.
  const TRun usage = Run({"record", "time=90"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_THAT(usage.err, ::testing::HasSubstr("time must be a length like 0:01:30.000"));
  EXPECT_EQ(Run({"record", "rate=12345"}).status, 2);
  EXPECT_EQ(Run({"record", "channels=3"}).status, 2);
}

TEST_F(CliPlay, SettingsAndEmptyDocuments) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Playing an empty document is not an error: it exits 0 and only reports on standard error; the
  // rest are usage errors matched by a part of their text.
  const std::vector<Case> cases = {
      {{"new", "44100", "2", "play"}, 0, "corvalent-cli: play: nothing to play\n"},
      {{"new", "44100", "2", "play", "loop=0"}, 2, "loop must be a number of passes"},
      {{"new", "44100", "2", "play", "volume=10001"}, 2, "volume must be a volume bar position"},
      {{"new", "44100", "2", "play", "device=-1"}, 2, "device must be a device index"},
      {{"new", "44100", "2", "play", "speed=2"}, 2, "unknown setting 'speed'"},
      {{"play"}, 2, "needs a document"},
      {{"devices", "x=1"}, 2, "takes no settings"},
  };
  for (const Case& c : cases) {
    const TRun run = Run(c.args);
    // The last argument names the case in a failure message.
    EXPECT_EQ(run.status, c.status) << c.args.back();
    EXPECT_THAT(run.err, ::testing::HasSubstr(c.err)) << c.args.back();
  }
  const TRun help = Run({"--help"});
  EXPECT_THAT(help.out, ::testing::HasSubstr("  devices "));
  EXPECT_THAT(help.out, ::testing::HasSubstr("  play [loop=N] [device=INDEX] [volume=1..10000]"));
}

// Only the playback steps start the audio system: every other step leaves ALSA's configuration
// and devices unopened (seen through the files the process opens).
TEST_F(CliPlay, StepsThatDoNotPlayLeaveTheAudioSystemAlone) {
  // strace follows forked threads and children (-f), logs only openat calls and discards the
  // program's own output; any opening of ALSA's configuration or a sound device counts as starting
  // the audio system.
  const auto opensAudio = [&](const std::string& steps) {
    const std::string log = Path("strace.log");
    EXPECT_EQ(RunCommand("strace -f -qq -e trace=openat -o " + log + " " + CliPath() +
                         " " + steps + " >/dev/null 2>&1"),
              0)
        << steps;
    const std::string opened = ReadText(log);
    return opened.find("alsa.conf") != std::string::npos ||
           opened.find("/dev/snd") != std::string::npos;
  };
  // The positive control: if listing devices shows no such opening, the false results below would
  // prove nothing, so the test stops.
  ASSERT_TRUE(opensAudio("devices")) << "the probe does not see PortAudio starting";
  EXPECT_FALSE(opensAudio("new 44100 2 insert-silence 4410 select-all normalize info"));
  EXPECT_FALSE(opensAudio("--help"));
}

// A closing terminal cancels a load like Ctrl+C: the temporary sample file goes.
TEST_F(CliPlay, HangUpDuringALoadLeavesNoTemporaryFile) {
  const std::string flac = Path("long.flac");
  // 200 seconds of stereo audio makes the load long enough to be caught while it is writing.
  ASSERT_EQ(RunCommand("sox -n -r 44100 -c 2 " + flac + " synth 200 sine 440 vol 0.5"), 0);
  const pid_t pid = Spawn({CliPath(), "open", flac, "info"}, Path("out"), Environment());
  const std::string session = Path("tmp") + "/tnsession";
  // True once any file in the session folder passes 1 MiB (1 << 20 = 1048576 bytes); the
  // error_code overload turns a folder that does not exist yet into no entries instead of an
  // exception.
  const auto growing = [&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(session, ec))
      if (FileSize(entry.path().string()) > (1 << 20)) return true;
    return false;
  };
  const bool caught = WaitFor(growing, std::chrono::seconds(60));
  // The hang-up is sent whether or not the wait succeeded, so the process never outlives the test.
  const int status = Finish(pid, SIGHUP);
  ASSERT_TRUE(caught) << "the load never wrote its temporary file";
  ASSERT_TRUE(WIFEXITED(status)) << "killed by the hang-up instead of ending the run";
  // 128 plus the signal number, the shell's convention for a run ended by a signal, here given as
  // a normal exit.
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
  EXPECT_THAT(ReadText(Path("out.err")), ::testing::HasSubstr("interrupted"));
  EXPECT_EQ(ReadText(Path("out")), "");
  std::error_code ec;
  // A session folder that is itself gone sets ec and yields no entries, which also passes.
  for (const auto& entry : fs::directory_iterator(session, ec))
    ADD_FAILURE() << "temporary file left: " << entry.path();
}

}  // namespace
