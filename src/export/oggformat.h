// The Ogg Vorbis writer: libvorbis in quality mode, packed into Ogg pages by libogg and written
// by this class itself. Its dialog ("OGG Settings") chooses the quality.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <string>

#include "export/maker.h"
#include "export/writerutil.h"

// The settings block (12 bytes).
struct TOggSettings {
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int32_t quality = 5;  // slider position 0..10; the encoder gets position / 10
};

// The "oggsettings" dialog; one instance for the whole run (OggSettings()).
class TOggSettingsRequest : public TDialogRequest {
 public:
  std::string DialogName() const override { return "oggsettings"; }
  // quality=0..10.
  void ApplyParams(const TParams& params) override;

  int qualityBar = 5;
};

TOggSettingsRequest& OggSettings();

class TOGGWriter : public TAudioWriter {
 public:
  explicit TOGGWriter(std::string fileName);
  ~TOGGWriter() override;
  static std::string Extension() { return "ogg"; }
  static std::string Filter() { return "Ogg Vorbis files (*.ogg)|*.ogg"; }
  static std::string SettingsHelp();

  int64_t Write(const float* buffer, int64_t byteCount, int channels) override;
  bool Open(const TWaveFormat& format, TSettingsSlot& slot) override;
  void Finish() override;

  // The stream serial number of the file being written.
  int SerialNumber() const { return serial_; }

 private:
  void StartStream();
  // Encodes what the analysis buffer holds and writes the pages that fill up.
  int64_t Drain();
  int64_t WritePage(const ogg_page& page);
  void Complete();
  void Clear();

  TOutputFile file_;
  ogg_stream_state stream_{};
  ogg_page page_{};
  ogg_packet packet_{};
  vorbis_info info_{};
  vorbis_comment comment_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  ogg_packet header_{}, headerComment_{}, headerCode_{};
  bool started_ = false;  // the structures above need clearing
  int64_t written_ = 0;
  int channels_ = 0;
  uint32_t sampleRate_ = 0;
  int quality_ = 5;
  int serial_ = 0;
};
