// What every output format implements, so that the save routine streams any of them alike. One
// writer object serves one save. Open runs on the main thread because it may have to ask for
// settings; Write then gets float blocks on the worker; destroying the object finishes the file,
// which closes it the same way whether the save completed, was cancelled or failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The input format handed to Open: the fields of a wave format header. The document always
// delivers 32-bit IEEE float frames.
struct TWaveFormat {
  uint16_t wFormatTag = 3;  // IEEE float
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;  // rate × block align
  uint16_t nBlockAlign = 0;      // channels × 4
  uint16_t wBitsPerSample = 32;
  uint16_t cbSize = 0;
};

// The format record the document builds for every save.
TWaveFormat MakeFloatFormat(int channels, uint32_t rate);

// The document's writer-settings slot. Each writer defines the layout of the block it keeps
// there; an empty slot means no block. The slot is cleared whenever the target name changes,
// so a block is only offered again to a writer of the same extension.
using TSettingsSlot = std::vector<uint8_t>;

// The document's descriptive texts; writers store the non-empty ones as the format's tags.
struct TMetadata {
  std::string track, title, artist, album, genre, date;
  bool Empty() const {
    return track.empty() && title.empty() && artist.empty() && album.empty() && genre.empty() &&
           date.empty();
  }
  bool operator==(const TMetadata&) const = default;
};

class TAudioWriter {
 public:
  // Stores the name; creates no file.
  explicit TAudioWriter(std::string fileName);
  // Completes and closes the output file; harmless after a failed or missing Open.
  virtual ~TAudioWriter();
  TAudioWriter(const TAudioWriter&) = delete;
  TAudioWriter& operator=(const TAudioWriter&) = delete;

  // `buffer` holds byteCount / 4 interleaved floats (whole frames of `channels`). Returns the
  // amount written in the writer's own units; raises std::runtime_error on failure.
  virtual int64_t Write(const float* buffer, int64_t byteCount, int channels) = 0;
  // Shows the settings dialog when the block in `slot` is missing or does not fit `format`,
  // stores the confirmed settings in `slot`, then creates the output file. False when the
  // person cancels or the file cannot be created (the writer has already told the person).
  virtual bool Open(const TWaveFormat& format, TSettingsSlot& slot) = 0;
  // Completes the output file after the last block (flushes the encoder, writes trailing
  // headers, closes the file) and raises std::runtime_error when that fails, so a save whose
  // end did not reach the disk is not taken for a complete file. The destructor completes a
  // file that was not finished this way and swallows its errors (a cancelled or failed save).
  virtual void Finish() {}
  // The tags to write; set before Open.
  void SetMetadata(const TMetadata& metadata) { metadata_ = metadata; }

  // After a successful Open: why the file cannot hold `frames` frames of the document (the
  // warning shown instead of saving), or "" when it can.
  virtual std::string SizeProblem(int64_t frames) const { return {}; }
  // When SizeProblem found one: the question that offers a container without the limit, or ""
  // when this format has none. UseLargeContainer makes the file anew in that container; false
  // when it cannot (the writer has told the person).
  virtual std::string LargeContainerOffer() const { return {}; }
  virtual bool UseLargeContainer() { return false; }

  // The output file name (a writer may correct its extension in Open).
  const std::string& FileName() const { return fileName_; }
  // The name the person chose, when the writer works on another file (a save writes a hidden
  // file beside its target); messages then name this one.
  void ShowAs(const std::string& name) { shownName_ = name; }
  // `text` with FileName() replaced by the name set with ShowAs.
  std::string AsShown(std::string text) const;

 protected:
  // The "Error" message box with an OK button that reports a file that could not be created.
  void ReportCreateFailure(const std::string& text) const;
  // The same with the reason after the text, as the library or the system gave it.
  void ReportCreateFailure(const std::string& text, const std::exception& reason) const;

  std::string fileName_;
  std::string shownName_;
  bool opened_ = false;
  TMetadata metadata_;
};

// The extension of a file name, dot included and lower-cased ASCII; "" when the last path
// component has no dot.
std::string LowerFileExt(const std::string& fileName);
// The name with its extension (if any) replaced by `ext` (dot included).
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
