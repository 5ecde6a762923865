// Inputs found by fuzzing the decoder (fuzz/), cut down to what shows the fault.
#include <sndfile.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "import/ffdecoder.h"
#include "support/testfiles.h"

namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzFoundTest : public TempFolderTest {};

// A header claiming a rate of hundreds of megahertz had the resampler build a filter of
// gigabytes for a minute before the first frame; it is refused at once with its reason. A real
// high rate still comes down to 88200 Hz.
TEST_F(FuzzFoundTest, AbsurdSampleRateIsRefused) {
  struct Case {
    const char* name;
    int format;
    double rate;  // written into the header
    bool ok;
  } cases[] = {
      {"huge.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 524288000.0, false},
      {"prime.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 2147483647.0, false},
      {"huge.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000000007.0, false},
      {"dsd.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 5644800.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    WriteSoundFile(path, c.format, 44100, 1, 20000, Sine(440, 44100));
    std::vector<uint8_t> bytes = FileBytes(path);
    if ((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_CAF) {
      // The description chunk's rate: a big-endian double at byte 20.
      uint64_t bits = 0;
      std::memcpy(&bits, &c.rate, 8);
      for (int i = 0; i < 8; ++i) bytes[20 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    } else {
      // The format chunk's rate and byte rate: little-endian at bytes 24 and 28.
      const auto rate = static_cast<uint32_t>(c.rate), byteRate = rate * 2;
      std::memcpy(&bytes[24], &rate, 4);
      std::memcpy(&bytes[28], &byteRate, 4);
    }
    TFFDecoder decoder(c.name, bytes.data(), bytes.size());
    EXPECT_EQ(decoder.Ok(), c.ok) << decoder.LastError();
    if (c.ok) {
      EXPECT_EQ(decoder.SampleRate(), 88200);
    } else {
      EXPECT_EQ(decoder.LastError(),
                "Unsupported sample rate of " + std::to_string(static_cast<int64_t>(c.rate)) + " Hz");
    }
  }
}

}  // namespace
