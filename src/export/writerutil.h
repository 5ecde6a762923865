// What the encoder writers share: an output file whose every failure is an exception, the
// settings block kept in the document's slot, and the reading of key=value dialog settings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/host.h"
#include "export/maker.h"

// The message of every failed write, seek or close of an output file.
inline constexpr const char* kDiskWriteError = "Can not write data to the disk!";

// A binary output file. Write, Seek and Close raise std::runtime_error(kDiskWriteError) when
// the system refuses; the destructor closes quietly (a save that already failed).
class TOutputFile {
 public:
  TOutputFile() = default;
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Creates or truncates the file; raises std::runtime_error with the system's reason.
  void Create(const std::string& fileName);
  void Write(const void* data, size_t bytes);
  void Seek(int64_t offset, int whence = SEEK_SET);
  int64_t Tell() const;
  // Flushes and closes; raises when the buffered end does not reach the disk.
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  FILE* file_ = nullptr;
};

// A settings record kept as the bytes of the document's slot. `size` may exceed the record
// (a block allocated larger than its fields); the extra bytes are zero.
template <class TRecord>
void StoreSettings(TSettingsSlot& slot, const TRecord& record, size_t size = sizeof(TRecord)) {
  slot.assign(size, 0);
  std::memcpy(slot.data(), &record, sizeof record);
}

// The record in the slot, when the slot holds one of `size` bytes.
template <class TRecord>
bool LoadSettings(const TSettingsSlot& slot, TRecord& record, size_t size = sizeof(TRecord)) {
  if (slot.size() != size) return false;
  std::memcpy(&record, slot.data(), sizeof record);
  return true;
}

// Refuses any key not in `known`, naming the dialog and the keys it takes.
void CheckParamKeys(const TParams& params, std::string_view dialog,
                    std::initializer_list<std::string_view> known);
// The position of `value` among `allowed` (ASCII case ignored); otherwise EParamError naming the
// key and the allowed values.
int ListParam(const std::string& key, const std::string& value,
              const std::vector<std::string>& allowed);
// A whole number from `low` to `high`; otherwise EParamError naming the key and the range.
int RangeParam(const std::string& key, const std::string& value, int low, int high);
// 1/0, yes/no, on/off, true/false.
bool OnOffParam(const std::string& key, const std::string& value);
// Whole numbers as text, e.g. {320, 256} -> {"320", "256"}.
std::vector<std::string> NumberTexts(const std::vector<int>& numbers);
// "a, b or c".
std::string JoinChoices(const std::vector<std::string>& choices);

// The non-empty tags of a document as (Vorbis comment name, value) pairs in a fixed order:
// TITLE, ARTIST, ALBUM, GENRE, TRACKNUMBER, DATE.
std::vector<std::pair<std::string, std::string>> VorbisComments(const TMetadata& metadata);
