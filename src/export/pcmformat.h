// WAV and AIFF writers on libsndfile. Both share one settings dialog ("wavsettings") that lists
// the sample encodings fitting the document's rate and channel count; libsndfile converts the
// float frames to the chosen encoding itself.
#pragma once

#include <sndfile.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/host.h"
#include "export/maker.h"

// One row of the codec table.
struct TCodec {
  std::string name;    // shown in the dialog
  int32_t sampleRate;  // -1 = any rate
  int32_t channels;    // -1 = any count
  int32_t subtype;     // libsndfile SF_FORMAT_* subformat
  bool operator==(const TCodec&) const = default;
};

// The 26 rows in dialog order. WAV offers them all, AIFF the first 10.
const std::array<TCodec, 26>& CodecTable();

// The block these writers keep in the document's settings slot: three native 32-bit integers
// (12 bytes). It fits a document when its rate and channels equal the document's.
struct TPcmSettings {
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int32_t subtype = 0;
};

// The "wavsettings" dialog: pick one of the offered rows.
class TWavSettingsRequest : public TDialogRequest {
 public:
  std::string caption;       // "WAV Settings" or "AIFF Settings"
  std::vector<TCodec> rows;  // the offered rows, in table order (the list box)
  int selected = -1;         // index into rows; the dialog starts on "PCM signed 16 bit"
  uint32_t sampleRate = 0;   // the document format the rows were offered for
  int channels = 0;

  std::string DialogName() const override { return "wavsettings"; }
  // codec=NAME picks an offered row by its name (case-insensitive, "mu-law" for "μ-law") or by
  // one of the aliases u8, pcm16, pcm24, pcm32, float, ulaw, alaw, ima-adpcm, gsm, ms-adpcm.
  // Without codec= the selection stays. Unknown keys, unknown codecs and codecs not offered
  // for this rate and channel count raise EParamError.
  void ApplyParams(const TParams& params) override;
};

// What WAV and AIFF share; they differ in caption, extension, container and offered rows.
class TSndFileWriter : public TAudioWriter {
 public:
  int64_t Write(const float* buffer, int64_t byteCount, int channels) override;
  bool Open(const TWaveFormat& format, TSettingsSlot& slot) override;
  // Both containers count their sizes in 32 bits: more than 4 GiB of encoded audio wraps them.
  std::string SizeProblem(int64_t frames) const override;
  // WAV's answer to that limit: RF64, whose sizes have 64 bits, for the encodings it takes.
  std::string LargeContainerOffer() const override;
  bool UseLargeContainer() override;
  // The bytes `frames` frames take in the chosen encoding, the header left out.
  long double EncodedBytes(int64_t frames) const;
  void Finish() override;
  static std::string SettingsHelp();
  // The dialog request for `format`: caption, offered rows, "PCM signed 16 bit" selected.
  TWavSettingsRequest SettingsRequest(const TWaveFormat& format) const;

 protected:
  enum class TContainer { Wav, Aiff };
  TSndFileWriter(std::string fileName, TContainer container);

 private:
  struct TCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
  };
  // Whether the slot holds a block this writer can use for `format` without asking.
  bool Fits(const TSettingsSlot& slot, const TWavSettingsRequest& request,
            TPcmSettings& settings) const;
  void CreateFile(const TPcmSettings& settings);

  TContainer container_;
  bool large_ = false;  // written as RF64
  SF_INFO info_{};
  std::vector<int16_t> shorts_;  // 16-bit samples converted here rather than by libsndfile
  std::unique_ptr<SNDFILE, TCloser> handle_;
};

class TWAVWriter : public TSndFileWriter {
 public:
  explicit TWAVWriter(std::string fileName);
  static std::string Extension() { return "wav"; }
  static std::string Filter() { return "WAV files (*.wav)|*.wav"; }
};

class TAIFFWriter : public TSndFileWriter {
 public:
  explicit TAIFFWriter(std::string fileName);
  static std::string Extension() { return "aiff"; }
  static std::string Filter() { return "AIFF files (*.aiff)|*.aiff"; }
};
