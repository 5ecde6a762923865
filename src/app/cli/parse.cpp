// Reading a command line into steps, and the texts that explain it.
#include <algorithm>
#include <charconv>
#include <sstream>

#include "app/cli/cli.h"
#include "engine/cache.h"
#include "export/manager.h"

namespace {
// The word of a synopsis at `index` without brackets: "FIRST LAST", 1 -> "LAST".
std::string ArgumentName(std::string_view synopsis, int index) {
  // Brackets are removed after reading, e.g. ("[FRAMES]", 0) gives "FRAMES".
  std::istringstream words{std::string(synopsis)};
  std::string word;
  for (int i = 0; i <= index && words >> word; ++i) {
  }
  word.erase(std::remove_if(word.begin(), word.end(), [](char c) { return c == '[' || c == ']'; }),
             word.end());
  return word;
}

bool ValidKey(std::string_view key) {
  // Keys may use only ASCII letters, digits, '_' and '-', and must not be empty.
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

// A token that is a setting rather than an argument or a step.
bool IsSetting(const std::string& token) {
  // A token holding '=' counts as a setting unless it is also a step name.
  return token.find('=') != std::string::npos && FindStep(token) == nullptr;
}

// key=value; a value in double quotes (as written for a shell) loses them.
std::pair<std::string, std::string> SplitSetting(const std::string& token, const TStepDef* step) {
  // The token is split at the first '=', so the value may contain more, e.g. title=a=b gives value
  // "a=b".
  const size_t eq = token.find('=');
  std::string key = token.substr(0, eq);
  std::string value = token.substr(eq + 1);
  if (!ValidKey(key))
    throw EUsageError("malformed setting '" + token + "' (expected key=value)", step);
  // Quotes are removed only when they enclose the whole value; a lone quote is kept.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return {key, value};
}

// `head` followed by `body`, broken into lines of at most 94 characters that are indented
// under the body's start.
std::string WrappedItem(const std::string& head, const std::string& body) {
  // Continuation lines start with a 10-space indent, and no line grows beyond 94 characters unless
  // a single word is longer.
  constexpr size_t kWidth = 94;
  const std::string indent(10, ' ');
  std::string text = head, line;
  size_t column = head.size();
  std::istringstream words(body);
  std::string word;
  bool first = true;
  while (words >> word) {
    // The first word on a line is never moved, so a word longer than the width stays on a line of
    // its own.
    if (!first && column + 1 + word.size() > kWidth) {
      text += "\n" + indent;
      column = indent.size();
      first = true;
    }
    if (!first) {
      text += " ";
      ++column;
    }
    text += word;
    column += word.size();
    first = false;
  }
  return text + "\n";
}

std::string Synopsis(const TStepDef& def) {
  std::string text(def.name);
  if (!def.args.empty()) text += " " + std::string(def.args);
  if (!def.settings.empty()) text += " " + std::string(def.settings);
  return text;
}
}  // namespace

const std::vector<TStepGroup>& StepGroups() {
  // The groups are built once; their order is the order of --help and of FindStep's search, where
  // the first matching name wins.
  static const std::vector<TStepGroup> groups = {DocumentSteps(), SelectionSteps(), EditSteps(),
                                                 EffectSteps(), AnalysisSteps(), PlaybackSteps(),
                                                 RecordingSteps(), RecoverySteps()};
  return groups;
}

const TStepDef* FindStep(std::string_view name) {
  for (const TStepGroup& group : StepGroups())
    for (const TStepDef& def : group.steps)
      if (def.name == name) return &def;
  return nullptr;
}

std::vector<TStep> ParseSteps(const std::vector<std::string>& args) {
  std::vector<TStep> steps;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& token = args[i];
    const TStepDef* def = FindStep(token);
    if (!def) {
      // Settings after a step are taken below, so one here comes before the first step.
      if (IsSetting(token)) throw EUsageError("setting '" + token + "' comes before any step");
      throw EUsageError("unknown step '" + token + "'");
    }
    TStep step;
    step.def = def;
    ++i;
    // Required arguments are taken as they come, even when they look like a step or a setting,
    // e.g. `open save` opens a file named save.
    for (int r = 0; r < def->required; ++r, ++i) {
      if (i >= args.size())
        throw EUsageError("missing argument " + ArgumentName(def->args, r), def);
      step.args.push_back(args[i]);
    }
    // Optional arguments stop at the first step name or setting, so they never swallow the next
    // step.
    for (int o = 0; o < def->optional && i < args.size(); ++o, ++i) {
      if (FindStep(args[i]) || IsSetting(args[i])) break;
      step.args.push_back(args[i]);
    }
    // Every following setting belongs to this step, and a repeated key is rejected rather than
    // overwritten.
    for (; i < args.size() && IsSetting(args[i]); ++i) {
      if (def->settings.empty())
        throw EUsageError("takes no settings (got '" + args[i] + "')", def);
      auto [key, value] = SplitSetting(args[i], def);
      if (!step.params.emplace(key, value).second)
        throw EUsageError("setting '" + key + "' given twice", def);
    }
    // A prepare hook may rewrite the step; its errors are reported with this step's name unless
    // they already carry one.
    if (def->prepare) {
      try {
        def->prepare(step);
      } catch (const EParamError& e) {
        throw EUsageError(e.what(), def);
      } catch (const EUsageError& e) {
        if (e.step) throw;
        throw EUsageError(e.what(), def);
      }
    }
    steps.push_back(std::move(step));
  }

  // Steps are checked in order, so a new or open later on does not help a kNeeds step that comes
  // before it.
  bool haveDocument = false;
  for (const TStep& step : steps) {
    if (step.def->document == TDocumentUse::kNeeds && !haveDocument)
      throw EUsageError("needs a document: begin with 'open PATH' or 'new RATE CHANNELS'",
                        step.def);
    if (step.def->document == TDocumentUse::kCreates) haveDocument = true;
  }
  return steps;
}

std::string UsageLine(const TStepDef* step) {
  if (step)
    return "usage: corvalent-cli ... " + Synopsis(*step) + " ...  (--help lists every step)";
  return "usage: corvalent-cli STEP [ARGS] [key=value ...] STEP ...  (--help lists every step)";
}

std::string HelpText() {
  std::string text =
      "usage: corvalent-cli STEP [ARGS] [key=value ...] STEP ...\n"
      "\n"
      "Runs the steps in order on one current document. Settings (key=value) after a step fill\n"
      "that step's dialog; without them the dialog's current values apply.\n"
      "A document holds at most " + std::to_string(kMaxDocumentFrames) +
      " frames (about 9 days at 44100 Hz); longer results are refused.\n"
      "Times (time=, ms=, keep=) reach at most 999:59:59.999.\n";
  for (const TStepGroup& group : StepGroups()) {
    text += "\n" + std::string(group.title) + ":\n";
    for (const TStepDef& def : group.steps) {
      const std::string synopsis = Synopsis(def);
      text += "  " + synopsis;
      // Short synopses are padded to column 40; longer ones put their help on the next line, 42
      // spaces in, which lines up with the padded ones.
      if (synopsis.size() < 40)
        text += std::string(40 - synopsis.size(), ' ');
      else
        text += "\n" + std::string(42, ' ');
      text += std::string(def.help) + "\n";
    }
  }
  text +=
      "\n"
      "RATE is one of 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000,\n"
      "11025, 8000 (the format dialog's list); CHANNELS is 1 or 2.\n"
      "Fade curves (curve=): linear, quarter-of-sine-wave, exponential-sine-wave,\n"
      "half-of-sine-wave, logarithmic, inverted-parabola, quadratic, cubic, square-root,\n"
      "cubic-root, parabola, exponential, inverted-quarter-of-sine-wave,\n"
      "inverted-half-of-sine-wave, double-exponential-seat, double-exponential-sigmoid (or 0..15).\n"
      "Filter types (type=): low-pass, high-pass, band-pass, band-stop, peak, low-shelf,\n"
      "high-shelf (or 0..6); q= applies to the first five, gain= to the last three.\n"
      "Spectrum windows (window=): rectangular, hamming, hanning, blackman, bartlett,\n"
      "bartletthann, blackmanharris, cosine, flattop, gaussian, nuttall (or 0..10).\n"
      "Writer settings, by the extension of the file saved (defaults in parentheses; a\n"
      "save whose settings from the last save still fit the document asks for none):\n";
  // Each writer's settings help is wrapped under its extension.
  for (const TWriterClass& writer : EncManager().Classes())
    text += WrappedItem("  ." + writer.extension + ": ", writer.settingsHelp);
  text +=
      "Messages the program would show in a box go to standard error as CAPTION: TEXT.\n"
      "\n"
      "Exit status: 0 every step ran; 1 a step was refused or failed (the run stops there);\n"
      "2 the command line is not usable; 128 + the signal number when interrupted (the running\n"
      "operation is cancelled and its temporary files are removed).\n";
  return text;
}

// A missing key returns the fallback without the range check; a given value must be entirely
// digits within [low, high].
int64_t WholeSetting(const TParams& params, const std::string& key, int64_t fallback, int64_t low,
                     int64_t high, const char* what) {
  const auto found = params.find(key);
  if (found == params.end()) return fallback;
  const std::string& text = found->second;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text is rejected, e.g. "12x" stops at 'x', so end is not the text's end.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high)
    throw EUsageError(key + " must be " + what + ", not '" + text + "'");
  return value;
}

int64_t FrameArgument(const std::string& text, std::string_view name) {
  // from_chars accepts no leading '+' or spaces; "-5" parses but is rejected as below 0.
  int64_t value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || text.empty())
    throw EUsageError(std::string(name) + " must be a whole number of frames, not '" + text + "'");
  return value;
}

uint16_t MaskArgument(const std::string& text, std::string_view name) {
  // Hex needs the 0x prefix and at least one digit after it; "0x" alone is read as decimal and
  // fails at the 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* first = text.data() + (hex ? 2 : 0);
  const char* last = text.data() + text.size();
  unsigned value = 0;
  // Parsing into an unsigned rejects a minus sign, and values above 0xFFFF are rejected before the
  // narrowing cast.
  const auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
  if (text.empty() || error != std::errc() || end != last || value > 0xFFFF)
    throw EUsageError(std::string(name) +
                      " must be a channel mask from 0 to 0xFFFF (decimal or 0x...), not '" + text +
                      "'");
  return static_cast<uint16_t>(value);
}

void CheckWritable(const std::string& path, const TStepDef* step) {
  // When no writer fits, the error lists every extension the writers know.
  if (EncManager().CanWrite(path)) return;
  std::string known;
  for (const TWriterClass& writer : EncManager().Classes())
    known += (known.empty() ? "" : ", ") + writer.extension;
  throw EUsageError("no writer for '" + path + "' (file types: " + known + ")", step);
}

std::string SettingsText(const TParams& params) {
  std::string text;
  // Settings are joined as key=value pairs separated by single spaces; an empty map gives an empty
  // string.
  for (const auto& [key, value] : params) text += (text.empty() ? "" : " ") + key + "=" + value;
  return text;
}
