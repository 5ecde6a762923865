// The WAV and AIFF writers' settings block is stored with a document and comes back at the next
// save; any bytes in it must either fit the document's format and give a file of that format,
// or be set aside for the settings dialog. Nothing in the block may reach the encoder unchecked.
#include <sndfile.h>

#include <cstring>
#include <vector>

#include "base/synchost.h"
#include "export/pcmformat.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  // Input: a container bit and the channel count, the sample rate, then the settings block.
  const bool aiff = data[0] & 1;
  const int channels = (data[0] >> 1 & 1) + 1;
  uint32_t rate = 0;
  std::memcpy(&rate, data + 1, 4);
  rate = rate % 192000 + 1;
  const TSettingsSlot block(data + 5, data + size);

  TSyncHost host;
  TScopedHost scope(host);
  bool asked = false;
  host.onDialog = [&](TDialogRequest&) { return asked = true; };
  host.onMessage = [](const std::string&, const std::string&, TMsgIcon, unsigned) {
    return TMsgResult::OK;
  };
  const std::string path = ScratchFolder() + (aiff ? "out.aiff" : "out.wav");
  TSettingsSlot slot = block;
  bool opened = false;
  {
    std::unique_ptr<TSndFileWriter> writer;
    if (aiff)
      writer = std::make_unique<TAIFFWriter>(path);
    else
      writer = std::make_unique<TWAVWriter>(path);
    opened = writer->Open(MakeFloatFormat(channels, rate), slot);
    if (opened) {
      const std::vector<float> frames(64 * channels, 0.25f);
      FUZZ_CHECK(writer->Write(frames.data(), static_cast<int64_t>(frames.size() * 4), channels) >
                 0);
      writer->Finish();
    }
  }
  // A block that was used as it stands is kept; one that did not fit was replaced by the
  // dialog's choice.
  if (!asked) FUZZ_CHECK(slot == block);
  if (opened) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(info.channels == channels && static_cast<uint32_t>(info.samplerate) == rate);
    FUZZ_CHECK(info.frames >= 64);  // block codecs pad their last block
    sf_close(file);
  }
  std::remove(path.c_str());
  return 0;
}
