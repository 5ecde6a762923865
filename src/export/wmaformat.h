// The WMA writer: FFmpeg's Windows Media Audio encoders (version 2 and 1) and its ASF muxer.
// The dialog ("WMA Encoder Settings") lists the codecs that have a format for the document's
// rate and channel count, and for the chosen codec the bit rates it accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/ffencoder.h"
#include "export/maker.h"
#include "export/writerutil.h"

// One format of the list, and the settings block (28 bytes).
struct TWmaFormatEntry {
  int32_t bitrate = 0;  // bits per second
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int32_t formatIndex = 0;  // within the codec's formats
  int32_t codecIndex = 0;
  int32_t vbr = 0;
  int32_t bitsPerSample = 16;
};
static_assert(sizeof(TWmaFormatEntry) == 28);

// The codecs: index, FFmpeg encoder name, name shown.
struct TWmaCodec {
  const char* encoder;
  const char* name;
};
const std::vector<TWmaCodec>& WmaCodecs();
// The formats codec `codecIndex` offers for `rate` and `channels`, in list order.
std::vector<TWmaFormatEntry> WmaFormats(int codecIndex, int rate, int channels);
// "128 kbps, 44 kHz, stereo CBR"
std::string WmaFormatDescription(const TWmaFormatEntry& entry);
// Whether the linked FFmpeg can write WMA at all.
bool WmaAvailable();

// The "WMAEncoderForm" dialog; one instance for the whole run (WmaSettings()).
class TWmaSettingsRequest : public TDialogRequest {
 public:
  std::string DialogName() const override { return "WMAEncoderForm"; }
  // codec=wmav2|wmav1 (or the name shown), format=KBPS or the format's text.
  void ApplyParams(const TParams& params) override;
  // The dialog's showing for a document: codecs refilled, the first codec and its first format
  // selected. False when no codec has a format (Ok is disabled).
  bool Show(int rate, int channels);
  // A codec chosen in the list: its formats, the first one selected.
  void CodecChange(int index);
  const TWmaFormatEntry* Chosen() const;

  int rate = 0, channels = 0;
  std::vector<int> codecs;  // codec indexes in list order
  int codec = -1;           // position in `codecs`
  std::vector<TWmaFormatEntry> formats;
  int format = -1;  // position in `formats`
};

TWmaSettingsRequest& WmaSettings();

class TWMAwriter : public TAudioWriter {
 public:
  explicit TWMAwriter(std::string fileName);
  ~TWMAwriter() override;
  static std::string Extension() { return "wma"; }
  static std::string Filter() { return "Windows Media Audio files (*.wma)|*.wma"; }
  static std::string SettingsHelp();

  int64_t Write(const float* buffer, int64_t byteCount, int channels) override;
  bool Open(const TWaveFormat& format, TSettingsSlot& slot) override;
  void Finish() override;

 private:
  void CreateFile(const TWmaFormatEntry& entry);
  void Complete();

  TFFEncoder encoder_;
  std::vector<int16_t> pcm_;
  int channels_ = 0;
};
