/*
 * Implements the shared writer helpers: TOutputFile wraps a stdio FILE and turns failed creates,
 * writes, seeks and closes into std::runtime_error. The parameter readers match key=value dialog
 * settings against allowed keys, values or ranges and raise EParamError with a message naming the
 * choices. VorbisComments maps the document's tags to comment names.
 */
#include "export/writerutil.h"

#include <cerrno>
#include <charconv>
#include <stdexcept>

namespace {
// Only A–Z are lowered; every other byte, including UTF-8 sequences, stays as is, so non-ASCII
// letters must match exactly.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
}  // namespace

TOutputFile::~TOutputFile() {
  if (file_) std::fclose(file_);
}

void TOutputFile::Create(const std::string& fileName) {
  // A file still open from an earlier Create is closed first, without checking the result of that
  // close.
  if (file_) std::fclose(file_);
  file_ = std::fopen(fileName.c_str(), "wb");
  if (!file_) throw std::runtime_error(std::strerror(errno));
}

void TOutputFile::Write(const void* data, size_t bytes) {
  // A zero-byte write returns before the open check, so it never throws even with no file.
  if (bytes == 0) return;
  if (!file_ || std::fwrite(data, 1, bytes, file_) != bytes)
    throw std::runtime_error(kDiskWriteError);
}

void TOutputFile::Seek(int64_t offset, int whence) {
  if (!file_ || fseeko(file_, static_cast<off_t>(offset), whence) != 0)
    throw std::runtime_error(kDiskWriteError);
}

int64_t TOutputFile::Tell() const { return file_ ? static_cast<int64_t>(ftello(file_)) : -1; }

void TOutputFile::Close() {
  if (!file_) return;
  // file_ is cleared before flushing, so a Close that throws leaves the object closed and the
  // destructor does not close the FILE again.
  FILE* file = file_;
  file_ = nullptr;
  const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  if (std::fclose(file) != 0 || !flushed) throw std::runtime_error(kDiskWriteError);
}

void CheckParamKeys(const TParams& params, std::string_view dialog,
                    std::initializer_list<std::string_view> known) {
  // The first unknown key in the map's iteration order is the one reported.
  for (const auto& [key, value] : params) {
    bool found = false;
    for (std::string_view k : known) found = found || key == k;
    if (found) continue;
    std::string list;
    for (std::string_view k : known) list += (list.empty() ? "" : ", ") + std::string(k);
    throw EParamError("unknown setting '" + key + "' for " + std::string(dialog) +
                      " (known: " + list + ")");
  }
}

std::string JoinChoices(const std::vector<std::string>& choices) {
  std::string text;
  for (size_t i = 0; i < choices.size(); ++i) {
    // {"a", "b", "c"} gives "a, b or c", two items give "a or b", one item stands alone and an
    // empty list gives "".
    if (i > 0) text += i + 1 == choices.size() ? " or " : ", ";
    text += choices[i];
  }
  return text;
}

int ListParam(const std::string& key, const std::string& value,
              const std::vector<std::string>& allowed) {
  for (size_t i = 0; i < allowed.size(); ++i)
    if (Lower(allowed[i]) == Lower(value)) return static_cast<int>(i);
  // "one of " is added only for more than one choice; an empty allowed list always throws.
  throw EParamError(key + " must be " + (allowed.size() > 1 ? "one of " : "") +
                    JoinChoices(allowed) + " (not '" + value + "')");
}

int RangeParam(const std::string& key, const std::string& value, int low, int high) {
  int number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // from_chars takes a leading minus but no plus sign or spaces, and the end check refuses
  // trailing text, so "12k" fails.
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || number < low ||
      number > high)
    throw EParamError(key + " must be a whole number from " + std::to_string(low) + " to " +
                      std::to_string(high) + " (not '" + value + "')");
  return number;
}

bool OnOffParam(const std::string& key, const std::string& value) {
  const int choice = ListParam(key, value, {"1", "0", "yes", "no", "on", "off", "true", "false"});
  // The list alternates true and false, so even positions mean on: "yes" is position 2 and gives
  // true, "off" is 5 and gives false.
  return choice % 2 == 0;
}

std::vector<std::string> NumberTexts(const std::vector<int>& numbers) {
  std::vector<std::string> texts;
  for (int n : numbers) texts.push_back(std::to_string(n));
  return texts;
}

std::vector<std::pair<std::string, std::string>> VorbisComments(const TMetadata& metadata) {
  std::vector<std::pair<std::string, std::string>> comments;
  const std::pair<const char*, const std::string*> fields[] = {
      {"TITLE", &metadata.title}, {"ARTIST", &metadata.artist},     {"ALBUM", &metadata.album},
      {"GENRE", &metadata.genre}, {"TRACKNUMBER", &metadata.track}, {"DATE", &metadata.date}};
  // Empty tags are skipped; the table's order is the output order.
  for (const auto& [name, value] : fields)
    if (!value->empty()) comments.emplace_back(name, *value);
  return comments;
}
