// Decoding a file held in memory (the path the fuzz targets take) gives what decoding it from
// disk gives, including containers that must be read out of order.
#include <sndfile.h>

#include <fstream>
#include <iterator>

#include "import/ffdecoder.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

namespace {

struct Decoded {
  bool ok = false;
  std::string error;
  int channels = 0, rate = 0;
  int64_t length = 0;
  std::string title;
  std::vector<float> samples;
  int lastResult = 0;
};

Decoded DecodeAll(TFFDecoder& decoder) {
  Decoded d;
  d.ok = decoder.Ok();
  d.error = decoder.LastError();
  if (!d.ok) return d;
  d.channels = decoder.Channels();
  d.rate = decoder.SampleRate();
  d.length = decoder.Length();
  d.title = decoder.Title();
  std::vector<float> block(static_cast<size_t>(TFFDecoder::kBlockFrames) * d.channels);
  while ((d.lastResult = decoder.ReadBlock(block.data(), TFFDecoder::kBlockFrames, nullptr)) > 0)
    d.samples.insert(d.samples.end(), block.begin(), block.begin() + d.lastResult * d.channels);
  return d;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MemoryDecoderTest : public TempFolderTest {};

TEST_F(MemoryDecoderTest, DecodesAsFromDisk) {
  const std::string wav = Path("stereo.wav"), flac = Path("mono.flac"), m4a = Path("tail.m4a");
  WriteSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, 30000, Sine(440, 44100), "Tune");
  WriteSoundFile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, 9000, Sine(300, 22050));
  // An MP4 keeps its index after the audio: the reader has to seek to the end and back.
  ASSERT_EQ(
      RunCommand("ffmpeg -nostdin -loglevel error -y -i " + wav + " -c:a aac -b:a 64k " + m4a), 0);
  // Found by fuzzing: a damaged chunk list has the reader seek past the end, which a file
  // allows; refusing it there made the decoder read past the audio chunk.
  const std::string tail = std::string(SourceDir()) + "/fuzz/corpus/load/wav-seek-past-end";
  for (const std::string& path : {wav, flac, m4a, tail}) {
    SCOPED_TRACE(path);
    TFFDecoder fromDisk(path);
    const Decoded expected = DecodeAll(fromDisk);
    ASSERT_TRUE(expected.ok) << expected.error;
    const std::vector<uint8_t> bytes = FileBytes(path);
    TFFDecoder fromMemory(path, bytes.data(), bytes.size());
    const Decoded got = DecodeAll(fromMemory);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.channels, expected.channels);
    EXPECT_EQ(got.rate, expected.rate);
    EXPECT_EQ(got.length, expected.length);
    EXPECT_EQ(got.title, expected.title);
    EXPECT_EQ(got.lastResult, 0);
    EXPECT_EQ(got.samples, expected.samples);
  }
}

TEST_F(MemoryDecoderTest, RefusesWhatIsNoAudio) {
  const std::string wav = Path("cut.wav");
  WriteSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 4000, Sine(440, 8000));
  const std::vector<uint8_t> header = FileBytes(wav);
  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'};
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"nothing", {}},
      {"text", text},
      {"a header without audio", std::vector<uint8_t>(header.begin(), header.begin() + 44)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFFDecoder decoder("in memory", c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(decoder.Ok());
    EXPECT_FALSE(decoder.LastError().empty());
  }
}

}  // namespace
