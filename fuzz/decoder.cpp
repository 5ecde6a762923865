// Arbitrary bytes as an audio file, read from memory: the decoder either refuses them with a
// reason or delivers blocks of finite samples in the format it announced.
#include <cmath>
#include <vector>

#include "import/ffdecoder.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFFDecoder decoder("input", data, size);
  if (!decoder.Ok()) {
    FUZZ_CHECK(!decoder.LastError().empty());
    return 0;
  }
  const int channels = decoder.Channels();
  FUZZ_CHECK(channels == 1 || channels == 2);
  FUZZ_CHECK(decoder.SampleRate() > 0 && decoder.SampleRate() <= 192000);
  FUZZ_CHECK(decoder.Length() >= 1);

  // A few bytes may legitimately stand for hours of audio; past this much the input has shown
  // what it can.
  constexpr int64_t kMostFrames = int64_t{1} << 22;
  std::vector<float> block(static_cast<size_t>(TFFDecoder::kBlockFrames) * channels);
  int64_t frames = 0;
  int n = 0;
  while (frames < kMostFrames) {
    int permille = -1;
    n = decoder.ReadBlock(block.data(), TFFDecoder::kBlockFrames, &permille);
    if (n <= 0) break;
    FUZZ_CHECK(n <= TFFDecoder::kBlockFrames);
    FUZZ_CHECK(permille >= 0);
    for (int i = 0; i < n * channels; ++i) FUZZ_CHECK(std::isfinite(block[i]));
    frames += n;
  }
  FUZZ_CHECK(frames == decoder.Position());
  if (n < 0) FUZZ_CHECK(!decoder.LastError().empty());
  (void)decoder.Damage();
  return 0;
}
