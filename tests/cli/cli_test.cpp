// corvalent-cli end to end: the real binary on real files.
#include <gmock/gmock.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "support/testfiles.h"
#include "support/testpaths.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {
// Float WAV keeps each sample as written, so saved and reread files can be compared with
// EXPECT_EQ.
constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Wraps arg in single quotes for the shell and turns each quote inside into '\'' (close, escaped
// quote, reopen): it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Reads the whole file as text; an empty capture file gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The raw text of a JSON member: a number, true/false or a quoted string.
std::string Field(const std::string& json, const std::string& key) {
  // Takes the first match only: the quoted key, a colon, then a quoted string with no quote inside
  // or everything up to the next comma, brace or bracket; from {"length":1000,"active":true} the
  // length field is 1000. A missing key returns a marker, so EXPECT_EQ shows what was absent.
  std::smatch match;
  const std::regex pattern("\"" + key + "\":(\"[^\"]*\"|[^,}\\]]+)");
  return std::regex_search(json, match, pattern) ? match[1].str() : "<no " + key + ">";
}

// On the missing-key marker std::stoll throws, failing the test.
int64_t IntField(const std::string& json, const std::string& key) {
  return std::stoll(Field(json, key));
}
}  // namespace

class Cli : public TempFolderTest {
 protected:
  // status is what RunCommand returns; out and err are the two streams, captured separately
  // through files.
  struct TRun {
    int status;
    std::string out, err;
  };

  // Runs the binary in the test folder with TMPDIR inside it; the engine must leave no
  // temporary file there, and a save no half-written sibling beside its target.
  // `tmpdir` replaces the test's own TMPDIR when given.
  TRun Run(const std::vector<std::string>& args, const std::string* tmpdir = nullptr) {
    // The tnsession check below always looks in this folder, even when tmpdir points the binary
    // elsewhere.
    const std::string tmp = Path("tmp");
    fs::create_directories(tmp);
    // cd into root_ so relative paths such as in.wav and out.wav resolve in the test folder.
    std::string command = "cd " + Quote(root_) + " && TMPDIR=" + Quote(tmpdir ? *tmpdir : tmp) +
                          " " + Quote(CliPath());
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >" + Quote(Path("stdout")) + " 2>" + Quote(Path("stderr"));
    // Braced initialisers run left to right, so the command finishes before stdout and stderr are
    // read back.
    TRun run{RunCommand(command), ReadText(Path("stdout")), ReadText(Path("stderr"))};
    std::error_code ec;
    // With ec, a tnsession folder that was never created gives an empty loop instead of an
    // exception; any entry still in it is a failure.
    for (const auto& entry : fs::directory_iterator(tmp + "/tnsession", ec))
      ADD_FAILURE() << "engine temporary file left: " << entry.path();
    // Any name containing .~vq in the test folder counts as a save's temporary file left behind.
    for (const auto& entry : fs::directory_iterator(root_))
      if (entry.path().filename().string().find(".~vq") != std::string::npos)
        ADD_FAILURE() << "save temporary file left: " << entry.path();
    return run;
  }

  // A mono float WAV whose frame i holds value(i).
  std::string Ramp(const std::string& name, int64_t frames, float offset = 0) {
    // Frame f holds offset + f/100000, so every frame differs and a shift of one frame shows in
    // comparisons; frame 150 of b.wav holds 0.5015.
    WriteSoundFile(Path(name), kFloatWav, 44100, 1, frames,
                   [=](int64_t f, int) { return offset + static_cast<float>(f) / 100000.0f; });
    return Path(name);
  }
};

TEST_F(Cli, AcceptanceLineEditsUndoesAndSaves) {
  // Three seconds of 16-bit stereo, turned into MP3 by ffmpeg so that open goes through a decoder.
  WriteSoundFile(Path("song.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 3 * 44100,
                 Sine(440, 44100));
  ASSERT_EQ(RunCommand("ffmpeg -loglevel error -y -i " + Quote(Path("song.wav")) + " " +
                       Quote(Path("song.mp3"))),
            0);

  // Only info prints to stdout, hence exactly one line; undo restores the deleted second before
  // the save.
  const TRun run = Run({"open", "song.mp3", "info", "select", "0", "44099", "delete", "undo",
                        "save-as", "out.wav", "codec=pcm16"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  EXPECT_EQ(Field(run.out, "file"), "\"song.mp3\"");
  EXPECT_EQ(Field(run.out, "rate"), "44100");
  EXPECT_EQ(Field(run.out, "channels"), "2");
  EXPECT_NEAR(std::stod(Field(run.out, "peak")), 0.5, 0.05);  // the sine is at half scale
  const int64_t length = IntField(run.out, "length");
  EXPECT_NEAR(length, 3 * 44100, 2000);  // the MP3 decoder's delay and padding
  int rate = 0, channels = 0, format = 0;
  const auto written = ReadSoundFile(Path("out.wav"), &rate, &channels, &format);
  // The saved file is interleaved stereo: 2 samples per frame of the reported length.
  EXPECT_EQ(static_cast<int64_t>(written.size()), 2 * length);
  EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

  // Without the undo the first second is gone, and the view shows the cursor where it was.
  const TRun cut =
      Run({"open", "song.mp3", "select", "0", "44099", "delete", "info", "save-as", "cut.wav"});
  ASSERT_EQ(cut.status, 0) << cut.err;
  // Frames 0 to 44099 are 44100 frames, one second at 44100 Hz.
  EXPECT_EQ(IntField(cut.out, "length"), length - 44100);
  EXPECT_EQ(Field(cut.out, "can_undo"), "true");
  EXPECT_EQ(Field(cut.out, "active"), "false");
  EXPECT_EQ(static_cast<int64_t>(ReadSoundFile(Path("cut.wav")).size()), 2 * (length - 44100));
}

TEST_F(Cli, ExitStatusAndMessages) {
  const std::string in = Ramp("in.wav", 1000);
  WriteSoundFile(Path("mono.wav"), kFloatWav, 44100, 1, 1000, Sine(440, 44100));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Status 2 is a command line refused before anything runs and comes with the usage text; status
  // 1 is a step that failed while running; the last case ends with 0 yet still prints its note.
  const Case cases[] = {
      {{"bogus"}, 2, "unknown step 'bogus'"},
      {{"open"}, 2, "open: missing argument PATH"},
      {{"open", "in.wav", "select", "5"}, 2, "select: missing argument LAST"},
      {{"open", "in.wav", "select", "x", "5"}, 2, "FIRST must be a whole number"},
      {{"open", "in.wav", "channels", "0x10000"}, 2, "MASK must be a channel mask"},
      {{"info"}, 2, "info: needs a document"},
      {{"open", "in.wav", "info", "x=1"}, 2, "info: takes no settings"},
      {{"open", "in.wav", "save-as", "out.wav", "codec=nonsense"}, 2, "Unknown codec \"nonsense\""},
      {{"open", "in.wav", "save-as", "out.xyz"}, 2, "no writer for 'out.xyz'"},
      {{"open", "in.wav", "normalize", "percent=500"}, 2, "normalize: percent"},
      {{"open", "in.wav", "trim-silence", "mode=sideways"}, 2, "mode must be"},
      {{"new", "44100", "3"}, 2, "channels must be 1 (mono) or 2 (stereo)"},
      {{"open", "missing.wav"}, 1, "File Loading Error!: "},
      {{"open", "mono.wav", "swap"}, 1, "Warning: Please select at least two channels to process."},
      {{"open", "in.wav", "delete", "save-as", "out.wav"},
       1,
       "Warning: Please select a range first."},
      {{"open", "in.wav", "paste"}, 1, "Warning: The clipboard is empty"},
      {{"open", "in.wav", "undo"}, 1, "Warning: There is nothing to undo."},
      {{"open", "in.wav", "split", "p{n}.wav", "parts=5000"}, 1, "cannot be split into 5000 parts"},
      {{"open", "in.wav", "select", "0", "1000"}, 1, "reaches past the last frame"},
      {{"open", "in.wav", "channels", "0", "mute"},
       1,
       "Warning: Please select at least one channel to process."},
      {{"new", "8000", "1", "normalize", "info"},
       0,
       "normalize: nothing to do: the document is empty"},
  };
  // All cases share one folder, so the out.wav check also shows that none of the earlier cases
  // wrote it.
  for (const Case& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += arg + " ";
    const TRun run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.message)) << line;
    if (c.status == 2) {
      EXPECT_THAT(run.err, HasSubstr("usage: corvalent-cli")) << line;
    }
    // A refused or unusable command line writes nothing.
    EXPECT_FALSE(fs::exists(Path("out.wav"))) << line;
  }
}

TEST_F(Cli, ClipboardCarriesAcrossDocuments) {
  const auto a = ReadSoundFile(Ramp("a.wav", 1000));
  const auto b = ReadSoundFile(Ramp("b.wav", 500, 0.5f));
  const TRun run = Run({"open", "a.wav", "select", "100", "199", "copy", "open", "b.wav", "cursor",
                        "50", "paste", "info", "save-as", "out.wav", "codec=float"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The 100 copied frames, 100 to 199 of a.wav, become the selection 50 to 149 in b.wav; b's 0.5
  // offset keeps its values apart from a's.
  EXPECT_EQ(Field(run.out, "start"), "50");
  EXPECT_EQ(Field(run.out, "end"), "149");
  EXPECT_EQ(Field(run.out, "active"), "true");
  std::vector<float> expected(b.begin(), b.begin() + 50);
  expected.insert(expected.end(), a.begin() + 100, a.begin() + 200);
  expected.insert(expected.end(), b.begin() + 50, b.end());
  EXPECT_EQ(ReadSoundFile(Path("out.wav")), expected);
}

TEST_F(Cli, SplitWritesEveryPartAndKeepsTheDocument) {
  const auto source = ReadSoundFile(Ramp("in.wav", 1000));
  struct Case {
    std::string setting;
    std::vector<size_t> lengths;
  };
  // length=400 leaves a short last part of 200; parts=3 gives 333 to the first two and the
  // remaining 334 to the last; {n} numbers parts from 0.
  for (const Case& c : {Case{"length=400", {400, 400, 200}}, Case{"parts=3", {333, 333, 334}}}) {
    const TRun run =
        Run({"open", "in.wav", "split", "part-{n}.wav", c.setting, "codec=float", "info"});
    ASSERT_EQ(run.status, 0) << c.setting << "\n" << run.err;
    EXPECT_EQ(Field(run.out, "file"), "\"in.wav\"") << c.setting;
    EXPECT_EQ(Field(run.out, "length"), "1000") << c.setting;
    size_t at = 0;
    for (size_t k = 0; k < c.lengths.size(); ++k) {
      const std::string part = Path("part-" + std::to_string(k) + ".wav");
      const std::vector<float> expected(source.begin() + at, source.begin() + at + c.lengths[k]);
      EXPECT_EQ(ReadSoundFile(part), expected) << c.setting << " part " << k;
      at += c.lengths[k];
      // Removing each part makes the next case's check for one part too many start from a clean
      // folder.
      fs::remove(part);
    }
    EXPECT_FALSE(fs::exists(Path("part-" + std::to_string(c.lengths.size()) + ".wav")));
  }
}

TEST_F(Cli, DuplicateContinuesWithTheCopy) {
  const auto original = ReadSoundFile(Ramp("in.wav", 1000));
  const TRun run = Run({"open", "in.wav", "duplicate", "select", "0", "99", "delete", "info",
                        "save-as", "copy.wav", "codec=float"});
  ASSERT_EQ(run.status, 0) << run.err;
  // After duplicate, the steps act on the copy, named Untitled-0; in.wav stays as it was because
  // only copy.wav is saved.
  EXPECT_EQ(Field(run.out, "file"), "\"Untitled-0\"");
  EXPECT_EQ(Field(run.out, "length"), "900");
  EXPECT_EQ(ReadSoundFile(Path("copy.wav")),
            std::vector<float>(original.begin() + 100, original.end()));
  EXPECT_EQ(ReadSoundFile(Path("in.wav")), original);
}

// tag changes the tags named, as one undoable step; info shows them and the save writes them.
TEST_F(Cli, TagSetsTheTagsTheSaveWrites) {
  Ramp("in.wav", 1000);
  // genre is set and then undone, so the save writes only the first tag step; the non-ASCII artist
  // bytes come back unchanged in info.
  const TRun run = Run({"open", "in.wav", "tag", "title=Night Walk", "artist=\xC3\x81na", "track=3",
                        "info", "tag", "genre=Jazz", "undo", "save-as", "out.flac", "info"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\"title\":\"Night Walk\",\"artist\":\"\xC3\x81na\""));
  const TRun back = Run({"open", "out.flac", "info"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_THAT(back.out, HasSubstr("\"title\":\"Night Walk\""));
  EXPECT_THAT(back.out, HasSubstr("\"track\":\"3\""));
  EXPECT_THAT(back.out, HasSubstr("\"genre\":\"\"")) << "undone before the save";

  // tag with no settings and tag with a year key are both refused with status 2.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"open", "in.wav", "tag"},
        std::vector<std::string>{"open", "in.wav", "tag", "year=1990"}}) {
    const TRun bad = Run(args);
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(bad.err, HasSubstr("tag: "));
  }
}

TEST_F(Cli, WriterSettingsApplyWhereTheDialogShows) {
  Ramp("in.wav", 1000);
  // A codec by its row name; the second save finds fitting settings and shows no dialog.
  const TRun run = Run(
      {"open", "in.wav", "save-as", "out.wav", "codec=PCM signed 24 bit", "save", "codec=pcm16"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The ignored codec is named on stderr, and the file stays 24-bit.
  EXPECT_THAT(run.err, HasSubstr("save: the writer settings of the last save fit and were used "
                                 "again; ignored: codec=pcm16"));
  int format = 0;
  ReadSoundFile(Path("out.wav"), nullptr, nullptr, &format);
  // SF_FORMAT_SUBMASK keeps only the sample encoding, dropping the WAV container bits.
  EXPECT_EQ(format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
}

TEST_F(Cli, EditsAndEffectsTakeTheSelectionOrTheWholeDocument) {
  WriteSoundFile(Path("in.wav"), kFloatWav, 44100, 1, 1000, Sine(441, 44100, 0.8f));
  const auto in = ReadSoundFile(Path("in.wav"));
  // What the step does to frame f of [first, last] (the selection, or the whole document).
  using Change =
      std::function<float(const std::vector<float>& x, size_t f, size_t first, size_t last)>;
  // Each Change gets the whole input so that reverse can read the mirrored frame.
  const Change half = [](const auto& x, size_t f, size_t, size_t) { return x[f] * 0.5f; };
  // The sine peaks at 0.8, so normalising to 50 % scales by 0.5/0.8 = 0.625; one 441 Hz period at
  // 44100 Hz is 100 frames, so frames 0 to 499 reach the same peak and the selection case scales
  // alike.
  const Change scaled = [](const auto& x, size_t f, size_t, size_t) { return x[f] * 0.5f / 0.8f; };
  struct Case {
    std::vector<std::string> steps;
    size_t first, last;
    Change change;
  };
  const Case cases[] = {
      {{"normalize", "percent=50"}, 0, 999, scaled},
      {{"select", "0", "499", "normalize", "percent=50"}, 0, 499, scaled},
      {{"amplify", "percent=50"}, 0, 999, half},
      {{"select", "500", "999", "mute"},
       500,
       999,
       [](auto&, size_t, size_t, size_t) { return 0.0f; }},
      {{"select", "0", "499", "invert"},
       0,
       499,
       [](const auto& x, size_t f, size_t, size_t) { return -x[f]; }},
      {{"select", "100", "299", "reverse"},
       100,
       299,
       [](const auto& x, size_t f, size_t first, size_t last) { return x[first + last - f]; }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"open", "in.wav"};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    args.insert(args.end(), {"save-as", "out.wav", "codec=float"});
    const TRun run = Run(args);
    // The last step names the case in messages.
    const std::string name = c.steps[c.steps.size() - 1];
    ASSERT_EQ(run.status, 0) << name << "\n" << run.err;
    const auto out = ReadSoundFile(Path("out.wav"));
    ASSERT_EQ(out.size(), in.size()) << name;
    for (size_t f = 0; f < in.size(); ++f) {
      // Frames outside [first, last] must come back untouched; reverse maps f to first + last − f,
      // so frame 100 takes input 299.
      const float expected = f >= c.first && f <= c.last ? c.change(in, f, c.first, c.last) : in[f];
      ASSERT_NEAR(out[f], expected, 1e-5) << name << " frame " << f;
    }
    // Removing out.wav keeps one case from passing on a file saved by the case before.
    fs::remove(Path("out.wav"));
  }
}

TEST_F(Cli, TrimSilenceInsertSilenceAndConvert) {
  // 1000 silent frames, 1000 frames at 0.5, 1000 silent frames.
  WriteSoundFile(Path("in.wav"), kFloatWav, 44100, 2, 3000,
                 [](int64_t f, int) { return f >= 1000 && f < 2000 ? 0.5f : 0.0f; });
  struct Case {
    std::vector<std::string> steps;
    std::string rate, channels, length;
  };
  // keep=0 leaves only the 1000 loud frames; mode=leading drops just the first 1000;
  // insert-silence adds 250 frames, then 10 ms = 441 frames, so 3000 + 691 = 3691; converting to
  // 22050 Hz halves 3000 to 1500.
  const Case cases[] = {
      {{"trim-silence", "keep=0"}, "44100", "2", "1000"},
      {{"trim-silence", "keep=0", "mode=leading"}, "44100", "2", "2000"},
      {{"cursor", "10", "insert-silence", "250", "insert-silence", "ms=10"}, "44100", "2", "3691"},
      {{"convert", "22050", "1"}, "22050", "1", "1500"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"open", "in.wav"};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    args.push_back("info");
    const TRun run = Run(args);
    ASSERT_EQ(run.status, 0) << c.steps[0] << "\n" << run.err;
    EXPECT_EQ(Field(run.out, "rate"), c.rate) << c.steps[0];
    EXPECT_EQ(Field(run.out, "channels"), c.channels) << c.steps[0];
    EXPECT_EQ(Field(run.out, "length"), c.length) << c.steps[0];
  }
}

TEST_F(Cli, InfoEscapesStrings) {
  // The quote and backslash must be escaped in the JSON, while the multibyte UTF-8 bytes pass
  // through as they are.
  const std::string name = "say \"hi\"\\ and \xC3\xA9t\xC3\xA9.wav";
  Ramp(name, 10);
  const TRun run = Run({"open", name, "info"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\"file\":\"say \\\"hi\\\"\\\\ and \xC3\xA9t\xC3\xA9.wav\""));
}

// Both programs print the one version of the build.
TEST_F(Cli, VersionOfBothPrograms) {
  const TRun cli = Run({"--version"});
  EXPECT_EQ(cli.status, 0);
  EXPECT_THAT(cli.out, MatchesRegex("corvalent-cli [0-9]+\\.[0-9]+\\.[0-9]+\n"));
  // GuiPath() is an empty string when the window program was not built; the CLI check above still
  // counts.
  if (!*GuiPath()) return;
  const std::string out = Path("gui-version");
  ASSERT_EQ(RunCommand(Quote(GuiPath()) + " --version >" + Quote(out)), 0);
  // Both print the same x.y.z after their own name.
  EXPECT_EQ(ReadText(out), "corvalent " + cli.out.substr(std::string("corvalent-cli ").size()));
}

// The window program answers --help in the terminal, with no display to open a window on.
TEST_F(Cli, WindowProgramHelpWithoutADisplay) {
  if (!*GuiPath()) GTEST_SKIP() << "built without the window program";
  const std::string out = Path("gui-help");
  // env -u removes the display variables, so the program has no display to use.
  ASSERT_EQ(RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Quote(GuiPath()) +
                       " --help >" + Quote(out)),
            0);
  const std::string help = ReadText(out);
  EXPECT_THAT(help, HasSubstr("Usage: corvalent [FILE...]"));
  EXPECT_THAT(help, HasSubstr("--version"));
}

TEST_F(Cli, HelpListsEveryStep) {
  const TRun run = Run({"--help"});
  ASSERT_EQ(run.status, 0);
  // Each step is matched after a newline and two spaces and before a space, so save does not match
  // inside save-as.
  for (const char* step : {"open PATH",
                           "new RATE CHANNELS",
                           "select FIRST LAST",
                           "select-all",
                           "deselect",
                           "cursor FRAME",
                           "channels MASK",
                           "info",
                           "tag",
                           "save",
                           "save-as PATH",
                           "save-selection PATH",
                           "undo",
                           "redo",
                           "insert-silence [FRAMES]",
                           "delete",
                           "trim",
                           "mute",
                           "cut",
                           "copy",
                           "paste",
                           "paste-begin",
                           "paste-end",
                           "paste-replace",
                           "paste-overwrite",
                           "paste-mix",
                           "swap",
                           "convert RATE CHANNELS",
                           "normalize",
                           "amplify",
                           "invert",
                           "reverse",
                           "trim-silence",
                           "split PATTERN",
                           "duplicate"})
    EXPECT_THAT(run.out, HasSubstr("\n  " + std::string(step) + " ")) << step;
}

// Times and frame counts are 64-bit throughout; what is negative, not a number or beyond what
// the dialogs and the document hold is refused, naming the setting.
TEST_F(Cli, NumbersAndLimits) {
  WriteSoundFile(Path("in.wav"), kFloatWav, 44100, 1, 3000, [](int64_t, int) { return 0.0f; });
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // on standard error; for status 0 the document's length
  };
  // 600 hours at 8000 Hz is 600·3600·8000 = 17280000000 frames; keep=4294967296 is 2^32 and
  // refused, while 3000000000 passes; 999999999999999999 frames plus the 3000 present give the
  // length in the warning; 100 hours at 96000 Hz is 34560000000 frames, past 34359738368.
  const Case cases[] = {
      // 600 hours is more milliseconds than 32 bits hold.
      {{"new", "8000", "1", "insert-silence", "time=600:00:00.000"}, 0, "17280000000"},
      // A keep time past 2^31 ms keeps the whole silent document.
      {{"open", "in.wav", "trim-silence", "keep=3000000000"}, 0, "3000"},
      {{"open", "in.wav", "insert-silence", "time=0:00:-1.000"}, 2, "insert-silence: time must be"},
      {{"open", "in.wav", "insert-silence", "time=1000:00:00.000"}, 2, "time must be"},
      {{"open", "in.wav", "insert-silence", "ms=1e300"}, 2, "ms must be a number of milliseconds"},
      {{"open", "in.wav", "insert-silence", "ms=nan"}, 2, "ms must be"},
      {{"open", "in.wav", "insert-silence", "ms=-5"}, 2, "ms must be"},
      {{"open", "in.wav", "trim-silence", "threshold=nan"}, 2, "threshold must be"},
      {{"open", "in.wav", "trim-silence", "threshold=-inf"}, 2, "threshold must be"},
      {{"open", "in.wav", "trim-silence", "keep=4294967296"}, 2, "keep must be"},
      {{"open", "in.wav", "split", "p{n}.wav", "ms=-5"}, 2, "ms must be"},
      {{"open", "in.wav", "insert-silence", "999999999999999999"},
       1,
       "Warning: The document would be 1000000000000002999 frames long; a document holds at most "
       "34359738368 frames."},
      {{"new", "96000", "1", "insert-silence", "time=100:00:00.000"}, 1, "holds at most"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += arg + " ";
    std::vector<std::string> args = c.args;
    args.push_back("info");
    const TRun run = Run(args);
    EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
    // For status 0 the message column holds the expected length.
    if (c.status == 0) {
      EXPECT_EQ(Field(run.out, "length"), c.message) << line;
    } else {
      EXPECT_THAT(run.err, HasSubstr(c.message)) << line;
    }
  }
  EXPECT_THAT(Run({"--help"}).out, HasSubstr("at most 34359738368 frames"));
}

// An empty TMPDIR means the system's default; a folder that cannot be used is named with the
// reason when a load needs it (a FLAC is decoded into it; a WAV is read where it lies).
TEST_F(Cli, TemporaryFolderFromTheEnvironment) {
  Ramp("in.wav", 1000);
  WriteSoundFile(Path("in.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 1000,
                 Sine(440, 44100));
  // With an empty TMPDIR a WAV still opens and takes the insert: 1000 + 10 = 1010 frames.
  const std::string empty;
  TRun run = Run({"open", "in.wav", "insert-silence", "10", "info"}, &empty);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(IntField(run.out, "length"), 1010);
  const std::string missing = Path("missing");
  run = Run({"open", "in.wav", "info"}, &missing);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(IntField(run.out, "length"), 1000);
  // Only the FLAC load needs the folder, so it alone fails with status 1, naming the folder with
  // /tnsession/ appended; the folder is not created.
  run = Run({"open", Path("in.flac")}, &missing);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("File Loading Error!: The temporary folder " + missing +
                                 "/tnsession/ cannot be used: No such file or directory"));
  EXPECT_FALSE(fs::exists(missing));
}

// A damaged file opens with a warning on standard error, and the run goes on with exit 0.
TEST_F(Cli, DamagedFileOpensWithAWarning) {
  // Frame 5 is NaN; the reported peak of 0.5 shows the replacement is no louder than the other
  // samples.
  WriteSoundFile(Path("nan.wav"), kFloatWav, 44100, 1, 100,
                 [](int64_t f, int) { return f == 5 ? std::nanf("") : 0.5f; });
  const TRun run = Run({"open", "nan.wav", "info"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Warning: The file is damaged: 100 frames could be read; 1 sample "
                                 "values that were not numbers replaced."));
  EXPECT_EQ(Field(run.out, "peak"), "0.5");
}
