// The MP3 writer: float blocks become 16-bit PCM for the LAME stream interface. Its settings
// block is LAME's configuration record; its dialog ("MPEG Layer3 Settings") chooses the mode,
// the bit rates from the table of the document's sample rate, the VBR quality and the checksum.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "export/lameenc.h"
#include "export/maker.h"
#include "export/writerutil.h"

// The settings block: the configuration record in a block of this many bytes.
constexpr size_t kMp3SettingsBytes = 349;

// The "mpegsettings" dialog. One instance lives for the whole run (MpegSettings()), so its
// choices and the rate its lists were built for carry over from one save to the next.
class TMpegSettingsRequest : public TDialogRequest {
 public:
  enum TMode { kCbr = 0, kVbr = 1, kAbr = 2 };
  static const std::vector<std::string>& ModeNames();
  // The rate's bit-rate table (kbps), or nullptr for a rate without one.
  static const std::vector<int>* TableFor(uint32_t rate);
  // The kbps that list position `position` stands for at `rate` (128 for a rate without table).
  static int BitrateAt(uint32_t rate, int position);

  std::string DialogName() const override { return "mpegsettings"; }
  // mode=cbr|vbr|abr, bitrate=, maxbitrate=, avgbitrate= (kbps, one of the lists' entries),
  // quality=0..8 (the slider: 8 is the best), crc=0|1. Absent keys keep their choice.
  void ApplyParams(const TParams& params) override;
  // The dialog's activation: refills the lists for `rate` when it has a table and differs from
  // the rate they were built for, selecting their first entries.
  void Activate(uint32_t rate);
  // The notebook page and the maximum bit rate follow the mode.
  bool MaxBitrateVisible() const { return vbrmode != kCbr; }
  // The configuration record for a document of `rate` and `channels`.
  BE_CONFIG Config(uint32_t rate, int channels) const;

  int vbrmode = kCbr;
  std::vector<int> items;  // the entries of the three bit-rate lists (kbps)
  int bitrate = 0, maxbitrate = 0, avgbitrate = 0;  // list positions
  // Slider position 0..8, LAME's V8 (smallest) to V0 (best); it starts at LAME's own default,
  // V4: the lowest ones make LAME resample a 44.1 kHz document to 24 kHz or less.
  int vbrquality = 4;
  bool crc = false;
  uint32_t listRate = 0;    // the rate the lists were built for; 0 before the first
  uint32_t sampleRate = 0;  // the document's rate, as Open tells it

  TMpegSettingsRequest();
};

TMpegSettingsRequest& MpegSettings();

class TMP3Writer : public TAudioWriter {
 public:
  explicit TMP3Writer(std::string fileName);
  ~TMP3Writer() override;
  static std::string Extension() { return "mp3"; }
  static std::string Filter() { return "MP3 files (*.mp3)|*.mp3"; }
  static std::string SettingsHelp();

  int64_t Write(const float* buffer, int64_t byteCount, int channels) override;
  bool Open(const TWaveFormat& format, TSettingsSlot& slot) override;
  void Finish() override;

 private:
  void CreateFile(const BE_CONFIG& config, uint32_t rate);
  void Complete();

  TOutputFile file_;
  HBE_STREAM stream_ = 0;
  uint32_t samplesPerChunk_ = 0;
  uint32_t minOutputBytes_ = 0;
  BE_ERR lastResult_ = BE_ERR_SUCCESSFUL;
  std::vector<uint8_t> mp3_;
  std::vector<int16_t> pcm_;
  int64_t audioStart_ = 0;  // where the first MP3 frame begins (after the ID3v2 tag)
  uint32_t flushBytes_ = 0, chunkBytes_ = 0, writtenBytes_ = 0;
};
