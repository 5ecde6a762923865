// The FLAC writer: float blocks become 24-, 16- or 8-bit integers for libFLAC's stream
// encoder. Its dialog ("FLAC Settings") chooses the depth, the compression level and whether
// the encoder may leave the streamable subset.
#pragma once

#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <string>
#include <vector>

#include "export/maker.h"
#include "export/writerutil.h"

// The settings block (20 bytes).
struct TFlacSettings {
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int32_t depthIndex = 1;  // 0 = 24 bit, 1 = 16 bit, 2 = 8 bit
  int32_t level = 0;       // 0..8
  int32_t nonSubset = 0;   // allow non-subset files
};
static_assert(sizeof(TFlacSettings) == 20);

// One row of the depth table.
struct TFlacDepth {
  int bits;
  int32_t low, high;  // the integer range
  double scale;       // maps full-scale ±1.0 onto the range
};
const TFlacDepth& FlacDepth(int index);

// The "flacsettings" dialog; one instance for the whole run (FlacSettings()).
class TFlacSettingsRequest : public TDialogRequest {
 public:
  static const std::vector<std::string>& DepthNames();  // "24 bit", "16 bit", "8 bit"
  std::string DialogName() const override { return "flacsettings"; }
  // depth=24|16|8, level=0..8, nonsubset=0|1.
  void ApplyParams(const TParams& params) override;

  int bpsmode = 1;  // "16 bit"
  int levelBar = 0;
  bool subsetBox = false;  // "Allow encoder to generate non-Subset files"
};

TFlacSettingsRequest& FlacSettings();

class TFLACWriter : public TAudioWriter {
 public:
  explicit TFLACWriter(std::string fileName);
  ~TFLACWriter() override;
  static std::string Extension() { return "flac"; }
  static std::string Filter() { return "FLAC files (*.flac)|*.flac"; }
  static std::string SettingsHelp();

  int64_t Write(const float* buffer, int64_t byteCount, int channels) override;
  bool Open(const TWaveFormat& format, TSettingsSlot& slot) override;
  void Finish() override;

 private:
  void CreateFile(const TFlacSettings& settings);
  void Complete();
  static FLAC__StreamEncoderWriteStatus WriteBytes(const FLAC__StreamEncoder*,
                                                   const FLAC__byte buffer[], size_t bytes,
                                                   uint32_t, uint32_t, void* self);
  static FLAC__StreamEncoderSeekStatus SeekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                              void* self);
  static FLAC__StreamEncoderTellStatus TellAt(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                              void* self);

  TOutputFile file_;
  bool fileFailed_ = false;
  int64_t capacity_ = 8192;  // of the integer buffer, in bytes
  int bits_ = 16;
  int bytesPerFrame_ = 0;
  int channels_ = 0;
  double scale_ = -1;
  FLAC__StreamEncoder* encoder_ = nullptr;
  FLAC__StreamMetadata* comments_ = nullptr;
  std::vector<FLAC__int32> integers_;
  int32_t low_ = 0, high_ = 0;
};
