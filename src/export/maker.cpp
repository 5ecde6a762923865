/*
 * Builds the float wave format record, reports file-creation failures under the name the person
 * sees, and finds and replaces file-name extensions.
 */
#include "export/maker.h"

#include <utility>

#include "base/host.h"

TWaveFormat MakeFloatFormat(int channels, uint32_t rate) {
  TWaveFormat format;
  format.nChannels = static_cast<uint16_t>(channels);
  format.nSamplesPerSec = rate;
  // Four bytes for each float sample. For example, two channels at 44100 Hz give a block align of
  // 8 and 352800 bytes per second.
  format.nBlockAlign = static_cast<uint16_t>(channels * 4);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}

TAudioWriter::TAudioWriter(std::string fileName) : fileName_(std::move(fileName)) {}

TAudioWriter::~TAudioWriter() = default;

void TAudioWriter::ReportCreateFailure(const std::string& text) const {
  // Goes through AsShown, so a hidden working file is reported under the target's name.
  OperationHost().MessageBox("Error", AsShown(text), TMsgIcon::Error, mbOK);
}

void TAudioWriter::ReportCreateFailure(const std::string& text,
                                       const std::exception& reason) const {
  // The reason is appended after a colon, as the exception's what() text gives it.
  ReportCreateFailure(text + ": " + reason.what());
}

std::string TAudioWriter::AsShown(std::string text) const {
  // With no shown name there is nothing to substitute; an empty file name would match at every
  // position.
  if (shownName_.empty() || fileName_.empty()) return text;
  // The search resumes after the inserted name, so a shown name that contains the file name is not
  // replaced again.
  for (size_t at = text.find(fileName_); at != std::string::npos;
       at = text.find(fileName_, at + shownName_.size()))
    text.replace(at, fileName_.size(), shownName_);
  return text;
}

namespace {
// Where the extension starts, or npos: the last dot after the last path separator.
size_t ExtensionStart(const std::string& fileName) {
  const size_t dot = fileName.find_last_of('.');
  const size_t slash = fileName.find_last_of('/');
  // A dot before the last slash belongs to a directory: "/a.d/song" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return std::string::npos;
  return dot;
}
}  // namespace

std::string LowerFileExt(const std::string& fileName) {
  const size_t start = ExtensionStart(fileName);
  if (start == std::string::npos) return {};
  std::string ext = fileName.substr(start);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
  // With no extension, substr(0, npos) keeps the whole name, so "song" with ".mp3" becomes
  // "song.mp3".
  return fileName.substr(0, ExtensionStart(fileName)) + ext;
}
