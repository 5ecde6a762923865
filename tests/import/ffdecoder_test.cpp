#include "import/ffdecoder.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "support/testfiles.h"

namespace fs = std::filesystem;

namespace {

struct Decoded {
  std::vector<float> samples;
  int64_t frames = 0;
  int lastResult = 0;
  int lastPermille = -1;
  int largestBlock = 0;
};

// Reads a decoder to its end the way the loading worker does.
Decoded DecodeAll(TFFDecoder& decoder, int maxFrames = TFFDecoder::kBlockFrames) {
  Decoded d;
  std::vector<float> block(static_cast<size_t>(maxFrames) * std::max(decoder.Channels(), 1));
  decoder.ResetPosition();
  for (;;) {
    int permille = -1;
    const int n = decoder.ReadBlock(block.data(), maxFrames, &permille);
    d.lastResult = n;
    if (n <= 0) break;
    d.lastPermille = permille;
    d.largestBlock = std::max(d.largestBlock, n);
    d.frames += n;
    d.samples.insert(d.samples.end(), block.begin(), block.begin() + n * decoder.Channels());
  }
  return d;
}

// Root mean square of one channel over the middle half, away from codec edges.
double MiddleRms(const std::vector<float>& samples, int channels, int channel) {
  const size_t frames = samples.size() / channels;
  double sum = 0;
  size_t count = 0;
  for (size_t f = frames / 4; f < frames * 3 / 4; ++f, ++count) {
    const double v = samples[f * channels + channel];
    sum += v * v;
  }
  return count ? std::sqrt(sum / count) : 0;
}

// A PCM WAV written byte by byte, for headers libsndfile would not write: big-endian ("RIFX"),
// or more than two channels with no positions named (the plain format tag, or the extensible
// one with a channel mask of 0).
struct RawWav {
  bool bigEndian = false;
  int bits = 16;
  bool isFloat = false;  // 32-bit IEEE float samples instead of integers
  int channels = 2;
  int rate = 8000;
  bool extensible = false;
  uint32_t channelMask = 0;
};

void WriteRawWav(const std::string& path, const RawWav& w, int64_t frames, const SampleFn& sample) {
  std::string bytes;
  auto put = [&](uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
      const int shift = 8 * (w.bigEndian ? size - 1 - i : i);
      bytes += static_cast<char>((value >> shift) & 0xFF);
    }
  };
  const int sampleBytes = w.bits / 8;
  bytes += w.bigEndian ? "RIFX" : "RIFF";
  put(0, 4);  // filled in at the end
  bytes += "WAVEfmt ";
  put(w.extensible ? 40 : 16, 4);
  put(w.extensible ? 0xFFFE : w.isFloat ? 3 : 1, 2);
  put(w.channels, 2);
  put(w.rate, 4);
  put(static_cast<uint64_t>(w.rate) * w.channels * sampleBytes, 4);
  put(w.channels * sampleBytes, 2);
  put(w.bits, 2);
  if (w.extensible) {
    put(22, 2);
    put(w.bits, 2);
    put(w.channelMask, 4);
    // KSDATAFORMAT_SUBTYPE_PCM; a GUID keeps its own mixed byte order whatever the file's.
    bytes += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
  }
  bytes += "data";
  put(static_cast<uint64_t>(frames) * w.channels * sampleBytes, 4);
  const double full = std::ldexp(1.0, w.bits - 1) - 1;
  for (int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < w.channels; ++c)
      put(w.isFloat ? std::bit_cast<uint32_t>(sample(f, c))
                    : static_cast<uint64_t>(static_cast<int64_t>(std::lround(sample(f, c) * full))),
          sampleBytes);
  const uint64_t riffSize = bytes.size() - 8;
  const std::string size = [&] {
    std::string s;
    std::swap(s, bytes);
    put(riffSize, 4);
    std::swap(s, bytes);
    return s;
  }();
  bytes.replace(4, 4, size);
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class FFDecoderTest : public TempFolderTest {
 protected:
  // Runs ffmpeg quietly with the given arguments; the test fails when it does.
  void Ffmpeg(const std::string& arguments) {
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments), 0)
        << arguments;
  }
  // A 16-bit stereo sine WAV of `frames` frames; returns its path.
  std::string SineWav(const std::string& name, int64_t frames, int rate = 44100, int channels = 2) {
    const std::string path = Path(name);
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, frames, Sine(440, rate));
    return path;
  }
  // The ffmpeg tool's own float decode of a stereo file: the reference for lossy formats, whose
  // exact output (priming, padding, trimming) is FFmpeg's to decide.
  std::vector<float> ReferenceDecode(const std::string& path) {
    const std::string raw = Path("reference.f32");
    Ffmpeg("-i " + Quote(path) + " -ac 2 -f f32le " + Quote(raw));
    std::vector<float> samples(fs::file_size(raw) / sizeof(float));
    std::ifstream(raw, std::ios::binary)
        .read(reinterpret_cast<char*>(samples.data()), samples.size() * sizeof(float));
    return samples;
  }
  static std::string Quote(const std::string& s) { return "'" + s + "'"; }
};

void ExpectSamplesNear(const std::vector<float>& actual, const std::vector<float>& expected,
                       float tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_NEAR(actual[i], expected[i], tolerance) << "sample " << i;
}

// Every frame comes back, the last ones included (the decoder and the resampler are drained at
// the end): lossless files sample for sample at an odd length, lossy ones exactly as FFmpeg's
// own tool decodes them.
TEST_F(FFDecoderTest, DecodesEveryFormat) {
  constexpr int64_t kFrames = 22051;
  const std::string wav = SineWav("source.wav", kFrames);
  struct Case {
    std::string name;
    int sndfileFormat;   // written with libsndfile when not 0
    std::string ffmpeg;  // else converted from the source WAV with these output options
    int rate;            // expected output rate
  };
  const std::vector<Case> cases = {
      {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, "", 44100},
      {"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "", 44100},
      {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "", 44100},
      {"s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, "", 44100},
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "", 44100},
      {"s16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "", 44100},
      {"s24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "", 44100},
      {"lame.mp3", 0, "-c:a libmp3lame -b:a 128k", 44100},
      {"vorbis.ogg", 0, "-c:a libvorbis -q:a 4", 44100},
      {"opus.opus", 0, "-c:a libopus -b:a 96k", 48000},
      {"aac.m4a", 0, "-c:a aac -b:a 128k", 44100},
      {"wmav2.wma", 0, "-c:a wmav2 -b:a 128k", 44100},  // holds its last frames until drained
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    const bool lossless = c.sndfileFormat != 0;
    if (lossless)
      WriteSoundFile(path, c.sndfileFormat, 44100, 2, kFrames, Sine(440, 44100));
    else
      Ffmpeg("-i " + Quote(wav) + " " + c.ffmpeg + " " + Quote(path));

    TFFDecoder decoder(path);
    ASSERT_TRUE(decoder.Ok()) << decoder.LastError();
    EXPECT_EQ(decoder.Channels(), 2);
    EXPECT_EQ(decoder.SampleRate(), c.rate);
    EXPECT_EQ(decoder.Bits(), 32);
    const Decoded d = DecodeAll(decoder);
    EXPECT_EQ(d.lastResult, 0);
    EXPECT_FALSE(decoder.HasMore());
    EXPECT_EQ(decoder.Position(), d.frames);
    EXPECT_LE(d.largestBlock, TFFDecoder::kBlockFrames);

    if (lossless) {
      EXPECT_EQ(decoder.Length(), kFrames);
      EXPECT_EQ(d.lastPermille, 1000);
      ExpectSamplesNear(d.samples, ReadSoundFile(path), 1e-6f);
    } else {
      // Codec frames of up to 2048 and encoder padding make the expected length approximate.
      EXPECT_NEAR(decoder.Length(), kFrames * c.rate / 44100, 2500);
      ExpectSamplesNear(d.samples, ReferenceDecode(path), 1e-5f);
    }
  }
}

// Callers may ask for smaller blocks than the decoder's own; nothing is lost between them.
TEST_F(FFDecoderTest, SmallBlocksDeliverTheSameSamples) {
  const std::string wav = SineWav("small.wav", 10007);
  TFFDecoder whole(wav), pieces(wav);
  const Decoded a = DecodeAll(whole);
  const Decoded b = DecodeAll(pieces, 1000);
  EXPECT_EQ(b.largestBlock, 1000);
  EXPECT_EQ(a.samples, b.samples);
}

// Output channels and rate: mono stays mono, more than two are downmixed to stereo, very high
// rates come down to 88200 Hz; every frame reaches the caller, the resampler's tail included.
TEST_F(FFDecoderTest, ChoosesOutputChannelsAndRate) {
  struct Case {
    std::string name;
    int rate, channels;
    int64_t frames;
    int outRate, outChannels;
  };
  const std::vector<Case> cases = {
      {"mono.wav", 44100, 1, 22050, 44100, 1},     {"stereo.wav", 48000, 2, 24000, 48000, 2},
      {"five-one.wav", 48000, 6, 24000, 48000, 2}, {"r192000.wav", 192000, 2, 48000, 192000, 2},
      {"r384000.wav", 384000, 2, 96000, 88200, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    // Only the third channel (front centre in a 5.1 file) carries a signal when there are more
    // than two, so the downmix must put it into both outputs alike.
    const SampleFn sine = Sine(1000, c.rate);
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.rate, c.channels, c.frames,
                   [&](int64_t f, int ch) {
                     return c.channels > 2 ? (ch == 2 ? sine(f, 0) : 0.0f) : sine(f, 0);
                   });
    TFFDecoder decoder(path);
    ASSERT_TRUE(decoder.Ok()) << decoder.LastError();
    EXPECT_EQ(decoder.Channels(), c.outChannels);
    EXPECT_EQ(decoder.SampleRate(), c.outRate);
    const int64_t expectedFrames = c.frames * c.outRate / c.rate;
    EXPECT_EQ(decoder.Length(), expectedFrames);
    const Decoded d = DecodeAll(decoder);
    EXPECT_NEAR(d.frames, expectedFrames, 1);
    const double rms = MiddleRms(d.samples, c.outChannels, 0);
    if (c.channels > 2) {
      // The centre goes to both sides at -3 dB, and the whole mix down by the largest sum of a
      // row: the front side at 1, the centre, the back and (unnamed, so kept) the fourth channel
      // at 0.707 each.
      EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0) * std::sqrt(0.5) / (1 + 3 * std::sqrt(0.5)), 0.001);
      EXPECT_NEAR(MiddleRms(d.samples, 2, 1), rms, 1e-6);
    } else {
      EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.01);
    }
  }
}

// Big-endian WAV ("RIFX") decodes to the same samples as its little-endian twin would.
TEST_F(FFDecoderTest, ReadsBigEndianWav) {
  constexpr int64_t kFrames = 5001;
  const SampleFn sine = Sine(440, 8000);
  struct Case {
    int bits;
    bool isFloat;
  };
  for (const Case c : {Case{16, false}, Case{24, false}, Case{32, false}, Case{32, true}}) {
    const int bits = c.bits;
    SCOPED_TRACE(std::to_string(bits) + (c.isFloat ? " float" : ""));
    const std::string path = Path("rifx" + std::to_string(bits) + ".wav");
    WriteRawWav(path, {.bigEndian = true, .bits = bits, .isFloat = c.isFloat}, kFrames, sine);
    TFFDecoder decoder(path);
    ASSERT_TRUE(decoder.Ok()) << decoder.LastError();
    EXPECT_EQ(decoder.SampleRate(), 8000);
    const Decoded d = DecodeAll(decoder);
    ASSERT_EQ(d.frames, kFrames);
    const float step = static_cast<float>(std::ldexp(1.0, 1 - bits));
    for (int64_t f = 0; f < kFrames; ++f)
      for (int c = 0; c < 2; ++c)
        ASSERT_NEAR(d.samples[f * 2 + c], sine(f, c), step) << "frame " << f << " channel " << c;
    EXPECT_EQ(decoder.Damage(), "");
  }
}

// Channels whose positions the file does not name are all part of the stereo mix, whatever
// their count: none is taken for a low-frequency channel and dropped. A file that names them
// is mixed by its names (here a centre channel, which goes to both sides) where those cover
// every channel.
TEST_F(FFDecoderTest, MixesEveryUnlabelledChannel) {
  struct Case {
    int channels;
    bool extensible;
    uint32_t mask;
  };
  std::vector<Case> cases;
  for (const int channels : {3, 4, 5, 6, 9}) {
    cases.push_back({channels, false, 0});
    cases.push_back({channels, true, 0});
  }
  cases.push_back({3, true, 0x7});  // front left, front right, front centre
  // Names the usual downmix cannot take (one front side only) or would leave out (top front
  // left and right): mixed as if unnamed rather than refused or dropped.
  cases.push_back({3, true, 0xD});
  cases.push_back({4, true, 0x5003});
  const SampleFn sine = Sine(440, 8000);
  for (const Case& c : cases) {
    // One channel at a time carries the signal; the last one is where a dropped channel hid.
    for (int loud = c.channels - 1; loud >= 0; --loud) {
      SCOPED_TRACE(std::to_string(c.channels) + (c.extensible ? " extensible" : " plain") +
                   " mask " + std::to_string(c.mask) + ", signal in channel " +
                   std::to_string(loud));
      const std::string path = Path("channels.wav");
      WriteRawWav(path, {.channels = c.channels, .extensible = c.extensible, .channelMask = c.mask},
                  4000, [&](int64_t f, int ch) { return ch == loud ? sine(f, 0) : 0.0f; });
      TFFDecoder decoder(path);
      ASSERT_TRUE(decoder.Ok()) << decoder.LastError();
      ASSERT_EQ(decoder.Channels(), 2);
      const Decoded d = DecodeAll(decoder);
      EXPECT_EQ(d.frames, 4000);
      const double loudest = std::max(MiddleRms(d.samples, 2, 0), MiddleRms(d.samples, 2, 1));
      EXPECT_GT(loudest, 0.5 / std::sqrt(2.0) / 8);
      if (c.mask == 0x7 && loud == 2) {
        EXPECT_NEAR(MiddleRms(d.samples, 2, 0), MiddleRms(d.samples, 2, 1), 1e-6);
      }
    }
  }
}

// Every channel of a 5.1 file in phase just below full scale: mixed as they are, the sides
// reached 2.41 (or 3.41 with the fourth channel, unnamed, mixed in); the mix is scaled to stay
// within full scale.
TEST_F(FFDecoderTest, MixingDownStaysWithinFullScale) {
  const SampleFn sine = Sine(440, 8000);
  for (const uint32_t mask : {0u, 0x60Fu, 0x3Fu}) {
    SCOPED_TRACE(mask);
    const std::string path = Path("loud51.wav");
    WriteRawWav(path, {.channels = 6, .extensible = mask != 0, .channelMask = mask}, 4000,
                [&](int64_t f, int) { return 1.98f * sine(f, 0); });
    TFFDecoder decoder(path);
    ASSERT_TRUE(decoder.Ok()) << decoder.LastError();
    const Decoded d = DecodeAll(decoder);
    float peak = 0;
    for (const float x : d.samples) peak = std::max(peak, std::abs(x));
    EXPECT_LE(peak, 0.991f);
    EXPECT_GT(peak, 0.95f);
  }
}

// More channels than FFmpeg's resampler mixes: the refusal says so instead of only that the
// resampler could not be made.
TEST_F(FFDecoderTest, TooManyChannelsToMixAreRefusedWithTheReason) {
  const std::string path = Path("many.wav");
  WriteRawWav(path, {.channels = 255}, 100, [](int64_t f, int) { return f % 2 ? 0.1f : -0.1f; });
  TFFDecoder decoder(path);
  EXPECT_FALSE(decoder.Ok());
  EXPECT_EQ(decoder.LastError(),
            "Could not allocate resample context (the file has 255 channels; at most 64 can be "
            "mixed)");
}

// A FLAC whose STREAMINFO gives a rate its frames contradict opens at the frames' rate, with
// all of its audio, and says what it found.
TEST_F(FFDecoderTest, TheAudioDecidesARateItsHeaderContradicts) {
  constexpr int64_t kFrames = 22050;
  const std::string intact = Path("intact.flac");
  WriteSoundFile(intact, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, kFrames, Sine(440, 44100));
  const std::vector<float> expected = ReadSoundFile(intact);
  for (const int headerRate : {4, 0}) {
    SCOPED_TRACE(headerRate);
    const std::string path = Path("patched.flac");
    fs::copy_file(intact, path, fs::copy_options::overwrite_existing);
    {
      // "fLaC", the 4-byte block header, then STREAMINFO: its 20-bit rate starts at byte 10.
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      char bytes[3];
      file.seekg(18);
      file.read(bytes, 3);
      ASSERT_EQ(((bytes[0] & 0xFF) << 12) | ((bytes[1] & 0xFF) << 4) | ((bytes[2] & 0xF0) >> 4),
                44100);
      bytes[0] = static_cast<char>(headerRate >> 12);
      bytes[1] = static_cast<char>((headerRate >> 4) & 0xFF);
      bytes[2] = static_cast<char>(((headerRate & 0xF) << 4) | (bytes[2] & 0x0F));
      file.seekp(18);
      file.write(bytes, 3);
    }
    TFFDecoder decoder(path);
    ASSERT_TRUE(decoder.Ok()) << decoder.LastError();
    EXPECT_EQ(decoder.SampleRate(), 44100);
    const Decoded d = DecodeAll(decoder);
    EXPECT_EQ(d.lastResult, 0);
    EXPECT_EQ(d.frames, kFrames);
    ExpectSamplesNear(d.samples, expected, 1e-6f);
    EXPECT_EQ(decoder.Damage(),
              "The file is damaged: 22050 frames could be read; its header gives " +
                  std::to_string(headerRate) + " Hz, its audio 44100 Hz.");
  }
}

// The six tags come through as UTF-8, whether the container keeps them itself or with its
// audio stream (Ogg).
TEST_F(FFDecoderTest, ReadsTheSixTags) {
  const std::string wav = SineWav("tags-source.wav", 4410);
  const std::string title = "Grüße — 日本の歌 ♫";
  const std::string tags = " -metadata title=" + Quote(title) +
                           " -metadata artist='Anna Ö' -metadata album='Bänd 2'"
                           " -metadata genre=Ambient -metadata track=7 -metadata date=2021 ";
  for (const std::string name : {"tags.flac", "tags.mp3", "tags.m4a", "tags.ogg", "tags.opus"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    Ffmpeg("-i " + Quote(wav) + tags + Quote(path));
    TFFDecoder decoder(path);
    ASSERT_TRUE(decoder.Ok()) << decoder.LastError();
    EXPECT_EQ(decoder.Title(), title);
    EXPECT_EQ(decoder.Artist(), "Anna Ö");
    EXPECT_EQ(decoder.Album(), "Bänd 2");
    EXPECT_EQ(decoder.Genre(), "Ambient");
    EXPECT_EQ(decoder.Track(), "7");
    EXPECT_EQ(decoder.Date(), "2021");
  }
}

// Bytes that are not UTF-8 in a tag must not reach the caller as such.
TEST_F(FFDecoderTest, InvalidUtf8TagsAreReplaced) {
  const std::string wav = SineWav("latin.wav", 4410);
  const std::string path = Path("latin.flac");
  Ffmpeg("-i " + Quote(wav) + " -metadata title=\"$(printf 'caf\\351 \\377ok')\" " + Quote(path));
  TFFDecoder decoder(path);
  ASSERT_TRUE(decoder.Ok()) << decoder.LastError();
  EXPECT_EQ(decoder.Title(), "caf\xEF\xBF\xBD \xEF\xBF\xBDok");
}

// Without a container duration the length comes from the packets (raw ADTS, and Matroska
// streams, which take the packet scan). Decoding must start at the first packet afterwards,
// also when that packet lies before timestamp 0 (Opus pre-skip).
TEST_F(FFDecoderTest, LengthWithoutContainerDuration) {
  constexpr int64_t kFrames = 22051;
  const std::string wav = SineWav("raw-source.wav", kFrames);
  const std::vector<float> source = ReadSoundFile(wav);
  struct Case {
    std::string name, ffmpeg;
    int rate;
    bool lossless;
  };
  const std::vector<Case> cases = {
      {"adts.aac", "-c:a aac -b:a 128k -f adts", 44100, false},
      {"flac.mka", "-c:a flac", 44100, true},
      {"opus.webm", "-c:a libopus -b:a 96k", 48000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    Ffmpeg("-i " + Quote(wav) + " " + c.ffmpeg + " " + Quote(path));
    TFFDecoder decoder(path);
    ASSERT_TRUE(decoder.Ok()) << decoder.LastError();
    const double expectedFrames = static_cast<double>(kFrames) * c.rate / 44100;
    EXPECT_NEAR(decoder.Length(), expectedFrames, 2100);
    const Decoded d = DecodeAll(decoder);
    EXPECT_EQ(d.lastResult, 0);
    if (c.lossless)
      EXPECT_EQ(d.samples, source);
    else
      ExpectSamplesNear(d.samples, ReferenceDecode(path), 1e-5f);
  }
}

// A raw stream may change channels and rate midway (joined ADTS files); the second part is
// converted to the output format like the first instead of being read with the first's layout.
TEST_F(FFDecoderTest, FollowsAStreamThatChangesFormat) {
  const std::string wav = SineWav("change-source.wav", 22050);
  const std::string stereo = Path("stereo.aac"), mono = Path("mono.aac");
  Ffmpeg("-i " + Quote(wav) + " -c:a aac -f adts " + Quote(stereo));
  Ffmpeg("-i " + Quote(wav) + " -ac 1 -ar 48000 -c:a aac -f adts " + Quote(mono));
  const std::string joined = Path("joined.aac");
  ASSERT_EQ(RunCommand("cat " + Quote(stereo) + " " + Quote(mono) + " > " + Quote(joined)), 0);

  TFFDecoder decoder(joined);
  ASSERT_TRUE(decoder.Ok()) << decoder.LastError();
  EXPECT_EQ(decoder.Channels(), 2);
  EXPECT_EQ(decoder.SampleRate(), 44100);
  const Decoded d = DecodeAll(decoder);
  EXPECT_EQ(d.lastResult, 0);
  ExpectSamplesNear(d.samples, ReferenceDecode(joined), 1e-5f);
}

// Names are local files, even relative ones that look like "protocol:rest".
TEST_F(FFDecoderTest, OpensRelativeNamesThatLookLikeUrls) {
  const fs::path previous = fs::current_path();
  fs::current_path(Path(""));
  for (const std::string name : {"take:2.wav", "concat:a.wav", "Grüße & co.wav"}) {
    SCOPED_TRACE(name);
    WriteSoundFile(name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 800, Sine(440, 8000));
    TFFDecoder decoder(name);
    EXPECT_TRUE(decoder.Ok()) << decoder.LastError();
    EXPECT_EQ(decoder.Length(), 800);
  }
  fs::current_path(previous);
}

// Files that cannot be read fail with a message and never crash; reading such a decoder
// reports an error instead of data.
TEST_F(FFDecoderTest, RefusesWhatItCannotRead) {
  const std::string missing = Path("missing.wav");
  const std::string folder = Path("folder.wav");
  fs::create_directory(folder);
  const std::string empty = Path("empty.wav");
  std::ofstream(empty).close();
  const std::string noise = Path("noise.mp3");
  {
    std::mt19937 random(7);
    std::ofstream out(noise, std::ios::binary);
    for (int i = 0; i < 65536; ++i) out.put(static_cast<char>(random()));
  }
  const std::string video = Path("video.mkv");
  Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=5:duration=0.4 -c:v mpeg4 " + Quote(video));
  const std::string silentWav = Path("no-frames.wav");
  WriteSoundFile(silentWav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0, Sine(440, 44100));

  struct Case {
    std::string path;
    std::string error;  // exact text, or a prefix when it ends with "*"
  };
  std::vector<Case> cases = {
      {missing, "Could not open input file '" + missing + "' (error '*"},
      {folder, "Could not open input file '" + folder + "' (error '*"},
      {empty, "Could not open input file '" + empty + "' (error '*"},
      {noise, "*"},
      {video, "No audio stream"},
      {silentWav, "Audio file is empty"},
  };
  if (geteuid() != 0) {  // root reads any file regardless of its mode
    const std::string locked = SineWav("locked.wav", 4410);
    fs::permissions(locked, fs::perms::none);
    cases.push_back({locked, "Could not open input file '" + locked + "' (error '*"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TFFDecoder decoder(c.path);
    EXPECT_FALSE(decoder.Ok());
    EXPECT_FALSE(decoder.HasMore());
    ASSERT_FALSE(decoder.LastError().empty());
    if (c.error.back() == '*')
      EXPECT_EQ(decoder.LastError().substr(0, c.error.size() - 1),
                c.error.substr(0, c.error.size() - 1));
    else
      EXPECT_EQ(decoder.LastError(), c.error);
    float block[2 * 16];
    int permille = -1;
    EXPECT_LT(decoder.ReadBlock(block, 16, &permille), 0);
  }
}

// A pipe is read once, as it comes: a container without a duration in its header still
// delivers all of its audio (counting the packets first would spend them).
TEST_F(FFDecoderTest, ReadsFromAPipe) {
  // A decoder that stops early closes the pipe on the feeder: a failure, not the end of the run.
  std::signal(SIGPIPE, SIG_IGN);
  for (const int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16}) {
    SCOPED_TRACE(format);
    const std::string file = Path("piped");
    WriteSoundFile(file, format, 44100, 2, 30001, Sine(440, 44100));
    const std::string pipe = Path("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::thread feeder([&] {
      std::ifstream in(file, std::ios::binary);
      std::ofstream(pipe, std::ios::binary) << in.rdbuf();
    });
    Decoded d;
    {
      TFFDecoder decoder(pipe);
      EXPECT_TRUE(decoder.Ok()) << decoder.LastError();
      if (decoder.Ok()) d = DecodeAll(decoder);
    }
    feeder.join();
    EXPECT_EQ(d.lastResult, 0);
    ExpectSamplesNear(d.samples, ReadSoundFile(file), 1e-6f);
    fs::remove(pipe);
  }
}

// A file cut short decodes what is there and ends normally.
TEST_F(FFDecoderTest, TruncatedFilesDecodeWhatIsThere) {
  constexpr int64_t kFrames = 44100;
  const std::string wav = SineWav("whole.wav", kFrames);
  for (const std::string name : {"cut.wav", "cut.flac", "cut.mp3"}) {
    SCOPED_TRACE(name);
    const std::string whole = Path("whole-" + name);
    if (name == "cut.wav")
      fs::copy_file(wav, whole);
    else
      Ffmpeg("-i " + Quote(wav) + " " + Quote(whole));
    const std::string path = Path(name);
    fs::copy_file(whole, path);
    fs::resize_file(path, fs::file_size(whole) / 2 + 333);  // mid-frame, mid-sample

    TFFDecoder decoder(path);
    ASSERT_TRUE(decoder.Ok()) << decoder.LastError();
    const Decoded d = DecodeAll(decoder);
    EXPECT_EQ(d.lastResult, 0) << decoder.LastError();
    EXPECT_GT(d.frames, kFrames / 4);
    EXPECT_LT(d.frames, kFrames * 3 / 4);
    EXPECT_FALSE(decoder.HasMore());
  }
}

}  // namespace
