// The Opus writer: libopusenc encodes the float frames (mapping family 0) and hands the Ogg
// pages to this class's file. Its dialog ("OPUS Settings") chooses CBR or VBR and the bit rate.
#pragma once

#include <opus/opusenc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "export/maker.h"
#include "export/writerutil.h"

// The settings block (16 bytes).
struct TOpusSettings {
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int32_t mode = 0;     // 0 = CBR, 1 = VBR
  int32_t bitrate = 6;  // index into the bit-rate list
};

// The "opussettings" dialog; one instance for the whole run (OpusSettings()).
class TOpusSettingsRequest : public TDialogRequest {
 public:
  static const std::vector<int>& Bitrates();  // kbps, by list index
  static const std::vector<std::string>& ModeNames();
  std::string DialogName() const override { return "opussettings"; }
  // mode=cbr|vbr, bitrate=KBPS (one of the list).
  void ApplyParams(const TParams& params) override;

  int vbrmode = 0;
  int bitrate = 6;  // "128"
};

TOpusSettingsRequest& OpusSettings();

class TOPUSWriter : public TAudioWriter {
 public:
  explicit TOPUSWriter(std::string fileName);
  ~TOPUSWriter() override;
  static std::string Extension() { return "opus"; }
  static std::string Filter() { return "Ogg Opus files (*.opus)|*.opus"; }
  static std::string SettingsHelp();

  int64_t Write(const float* buffer, int64_t byteCount, int channels) override;
  bool Open(const TWaveFormat& format, TSettingsSlot& slot) override;
  void Finish() override;

 private:
  void CreateFile(const TOpusSettings& settings);
  void Complete();
  static int WriteBytes(void* self, const unsigned char* data, opus_int32 length);
  static int CloseFile(void* self);

  int result_ = OPE_OK;
  int bytesPerFrame_ = 0;
  TOutputFile file_;
  bool fileFailed_ = false;
  OggOpusEnc* encoder_ = nullptr;
  OggOpusComments* comments_ = nullptr;
};
