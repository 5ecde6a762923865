// The AAC/M4A writer: AAC-LC from FFmpeg's own encoder, stored in an MP4 (".m4a") file by
// FFmpeg's muxer, which records the encoder delay and the padding of the last frame so that
// players give back exactly the saved length. Its dialog ("AAC Encoder Settings") chooses the
// bit rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/ffencoder.h"
#include "export/maker.h"
#include "export/writerutil.h"

// The settings block (12 bytes).
struct TAacSettings {
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int32_t bitrate = 4;  // index into the bit-rate list
};

// The "AACEncoderForm" dialog; one instance for the whole run (AacSettings()).
class TAacSettingsRequest : public TDialogRequest {
 public:
  static const std::vector<int>& Bitrates();  // kbps, by list index
  std::string DialogName() const override { return "AACEncoderForm"; }
  // bitrate=KBPS (one of the list).
  void ApplyParams(const TParams& params) override;

  int bitrate = 4;  // "128"
};

TAacSettingsRequest& AacSettings();

class TAACwriter : public TAudioWriter {
 public:
  explicit TAACwriter(std::string fileName);
  ~TAACwriter() override;
  static std::string Extension() { return "m4a"; }
  static std::string Filter() { return "MPEG4 AAC Audio (*.m4a)|*.m4a"; }
  static std::string SettingsHelp();

  int64_t Write(const float* buffer, int64_t byteCount, int channels) override;
  bool Open(const TWaveFormat& format, TSettingsSlot& slot) override;
  void Finish() override;

  // Samples (all channels) per encoder frame.
  int SamplesPerCall() const { return samplesPerCall_; }

 private:
  void CreateFile(const TAacSettings& settings);
  void Complete();

  TFFEncoder encoder_;
  std::vector<int16_t> pcm_;
  int samplesPerCall_ = 0;
  int channels_ = 0;
};
