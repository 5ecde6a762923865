// WAV and AIFF files written through the writer contract, read back with libsndfile.
#include "export/pcmformat.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "base/synchost.h"
#include "support/testfiles.h"

namespace fs = std::filesystem;

namespace {

// Fixture that installs a synchronous host for each test. Dialogs are counted and can be cancelled
// or given a codec, and every message is recorded as "caption|text".
class PcmWriterTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Every settings dialog is counted. With cancel_ set, returning false makes the writer's Open
    // fail. An empty codec_ leaves the dialog's default selection.
    host_.onDialog = [this](TDialogRequest& request) {
      ++dialogs_;
      if (cancel_) return false;
      if (!codec_.empty()) request.ApplyParams({{"codec", codec_}});
      return true;
    };
    host_.onMessage = [this](const std::string& caption, const std::string& text, TMsgIcon icon,
                             unsigned buttons) {
      messages_.push_back(caption + "|" + text);
      EXPECT_EQ(icon, TMsgIcon::Error);
      EXPECT_EQ(buttons, unsigned{mbOK});
      return TMsgResult::OK;
    };
  }

  // Opens a writer, writes `samples` in blocks of `block` frames and closes it.
  template <class TWriter>
  std::string Save(const std::string& name, uint32_t rate, int channels,
                   const std::vector<float>& samples, TSettingsSlot& slot, int block = 4096) {
    // Open is expected to succeed, but the writes still run if it does not. The returned name can
    // differ from `name` because writers correct the extension.
    TWriter writer(Path(name));
    EXPECT_TRUE(writer.Open(MakeFloatFormat(channels, rate), slot));
    const int64_t frames = samples.size() / channels;
    for (int64_t start = 0; start < frames; start += block) {
      // The last block holds whatever frames remain. Write takes a byte count of 4 per float
      // sample, so a 4096-frame stereo block is 32768 bytes.
      const int64_t n = std::min<int64_t>(block, frames - start);
      writer.Write(samples.data() + start * channels, n * channels * 4, channels);
    }
    return writer.FileName();
  }

  TSyncHost host_;
  TScopedHost scope_{host_};
  int dialogs_ = 0;
  bool cancel_ = false;
  std::string codec_;
  std::vector<std::string> messages_;
};

// A 440 Hz sine, interleaved frame by frame; the Sine callback is called as (frame, channel).
std::vector<float> Frames(int64_t frames, int channels, uint32_t rate, float amplitude = 0.5f) {
  const SampleFn sine = Sine(440, rate, amplitude);
  std::vector<float> samples;
  for (int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) samples.push_back(sine(f, c));
  return samples;
}

// The format tag of a RIFF WAVE file's fmt chunk, or -1.
int FormatTag(const std::string& path) {
  // Walks the RIFF chunks after the 12-byte "RIFF"/size/"WAVE" header. Each chunk is a 4-byte id
  // and a 4-byte size, copied in host byte order.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) return -1;
  // The bound pos + 10 keeps the 2-byte tag read at pos + 8 inside the file.
  for (size_t pos = 12; pos + 10 <= bytes.size();) {
    uint32_t size;
    std::memcpy(&size, bytes.data() + pos + 4, 4);
    if (!bytes.compare(pos, 4, "fmt ")) {
      uint16_t tag;
      std::memcpy(&tag, bytes.data() + pos + 8, 2);
      return tag;
    }
    // Chunks are padded to an even length. A 16-byte chunk at 12 puts the next one at 36; a
    // 17-byte chunk puts it at 38.
    pos += 8 + size + (size & 1);
  }
  return -1;
}

// A settings slot is expected to hold exactly one 12-byte TPcmSettings. One of another size yields
// default settings, and the size check fails the test.
TPcmSettings SlotSettings(const TSettingsSlot& slot) {
  TPcmSettings settings;
  EXPECT_EQ(slot.size(), 12u);
  if (slot.size() == sizeof settings) std::memcpy(&settings, slot.data(), sizeof settings);
  return settings;
}

TEST_F(PcmWriterTest, SixteenBitSamplesReadBackExactly) {
  // k / 32768 is exactly representable and scales back to k; stereo keeps the channels apart.
  const std::vector<int16_t> expected = {0, 1, -1, 32767, -32768, 12345, -23456, 100, 7, -7};
  std::vector<float> samples;
  for (int16_t k : expected) samples.push_back(k / 32768.0f);
  TSettingsSlot slot;
  const std::string path = Save<TWAVWriter>("exact.wav", 22050, 2, samples, slot, 2);
  // An empty slot always brings up the dialog, once.
  EXPECT_EQ(dialogs_, 1);
  EXPECT_EQ(SlotSettings(slot).subtype, SF_FORMAT_PCM_16);

  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  // Two spare entries let the read show that no extra samples were written.
  std::vector<int16_t> read(expected.size() + 2);
  EXPECT_EQ(sf_read_short(file, read.data(), read.size()), sf_count_t(expected.size()));
  sf_close(file);
  read.resize(expected.size());
  EXPECT_EQ(read, expected);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(info.samplerate, 22050);
  EXPECT_EQ(info.channels, 2);
}

TEST_F(PcmWriterTest, WideSubtypesUseExtensibleWav) {
  // Tags 1 and 6 are plain PCM and A-law. 0xFFFE is WAVE_FORMAT_EXTENSIBLE, used only for the
  // 24-bit, 32-bit and float subtypes.
  const struct {
    const char* codec;
    int tag;
    int format;
  } cases[] = {
      {"pcm16", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"u8", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
      {"alaw", 6, SF_FORMAT_WAV | SF_FORMAT_ALAW},
      {"pcm24", 0xFFFE, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
      {"pcm32", 0xFFFE, SF_FORMAT_WAVEX | SF_FORMAT_PCM_32},
      {"float", 0xFFFE, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    codec_ = c.codec;
    TSettingsSlot slot;
    const std::string path =
        Save<TWAVWriter>(std::string(c.codec) + ".wav", 44100, 2, Frames(1000, 2, 44100), slot);
    EXPECT_EQ(FormatTag(path), c.tag);
    int format = 0;
    // 1000 stereo frames read back as 2000 samples.
    EXPECT_EQ(ReadSoundFile(path, nullptr, nullptr, &format).size(), 2000u);
    EXPECT_EQ(format, c.format);
  }
}

TEST_F(PcmWriterTest, EveryOfferedRowWritesAReadableFile) {
  const struct {
    bool wav;
    uint32_t rate;
    int channels;
  } formats[] = {{true, 44100, 2}, {true, 8000, 1}, {true, 11025, 2}, {false, 44100, 1}};
  for (const auto& f : formats) {
    const TWaveFormat format = MakeFloatFormat(f.channels, f.rate);
    // The rows offered depend on the rate and channel count, so mono, 8 kHz and 11025 Hz are tried
    // alongside 44.1 kHz stereo.
    const TWavSettingsRequest offered =
        f.wav ? TWAVWriter("").SettingsRequest(format) : TAIFFWriter("").SettingsRequest(format);
    for (size_t row = 0; row < offered.rows.size(); ++row) {
      SCOPED_TRACE(testing::Message()
                   << f.rate << "/" << f.channels << " " << offered.rows[row].name);
      // Picks the row by index. This replaces the fixture's counting handler for the rest of the
      // test.
      host_.onDialog = [row](TDialogRequest& request) {
        static_cast<TWavSettingsRequest&>(request).selected = static_cast<int>(row);
        return true;
      };
      TSettingsSlot slot;
      const std::string name = "row" + std::to_string(row) + (f.wav ? ".wav" : ".aiff");
      const std::string path =
          f.wav
              ? Save<TWAVWriter>(name, f.rate, f.channels, Frames(3000, f.channels, f.rate), slot)
              : Save<TAIFFWriter>(name, f.rate, f.channels, Frames(3000, f.channels, f.rate), slot);
      int rate = 0, channels = 0, fileFormat = 0;
      // Block codecs pad the last block, so at least the frames written come back.
      EXPECT_GE(ReadSoundFile(path, &rate, &channels, &fileFormat).size(), 3000u * f.channels);
      EXPECT_EQ(rate, static_cast<int>(f.rate));
      EXPECT_EQ(channels, f.channels);
      EXPECT_EQ(fileFormat & SF_FORMAT_SUBMASK, offered.rows[row].subtype);
      const int subtype = offered.rows[row].subtype;
      // Wide subtypes must land in extensible WAV, while AIFF keeps its single container type.
      const bool wide =
          subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32 || subtype == SF_FORMAT_FLOAT;
      EXPECT_EQ(fileFormat & SF_FORMAT_TYPEMASK,
                f.wav ? (wide ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) : SF_FORMAT_AIFF);
    }
  }
  // No row may report an error.
  EXPECT_TRUE(messages_.empty());
}

TEST_F(PcmWriterTest, IntegerSubtypesClipBeyondFullScale) {
  // Values beyond ±1 must clip to nearly full scale with their sign kept. 0.25 must survive within
  // 0.01, which also covers the 8-bit step of 1/128.
  const std::vector<float> samples = {1.5f, -1.5f, 3.0f, -3.0f, 0.25f, -0.25f};
  for (const char* codec : {"u8", "pcm16", "pcm24", "pcm32", "float"}) {
    SCOPED_TRACE(codec);
    codec_ = codec;
    TSettingsSlot slot;
    const std::string path = Save<TWAVWriter>(std::string(codec) + ".wav", 44100, 2, samples, slot);
    const std::vector<float> read = ReadSoundFile(path);
    ASSERT_EQ(read.size(), samples.size());
    if (codec_ == "float") {
      // Float samples are stored as given, so they compare exactly.
      EXPECT_EQ(read, samples);  // float keeps values beyond full scale
      continue;
    }
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_GT(std::abs(read[i]), 0.99f) << i;
      EXPECT_EQ(read[i] > 0, samples[i] > 0) << i;
    }
    EXPECT_NEAR(read[4], 0.25f, 0.01f);
    EXPECT_NEAR(read[5], -0.25f, 0.01f);
  }
}

TEST_F(PcmWriterTest, AiffRoundTrip) {
  const std::vector<float> samples = Frames(10000, 2, 48000, 0.8f);
  TSettingsSlot slot;
  // With no codec given, the dialog's default makes a 16-bit AIFF. The tolerance of two 16-bit
  // steps allows for rounding.
  const std::string path = Save<TAIFFWriter>("take.aif", 48000, 2, samples, slot, 1000);
  EXPECT_EQ(path, Path("take.aiff"));  // the extension is corrected
  int rate = 0, channels = 0, format = 0;
  const std::vector<float> read = ReadSoundFile(path, &rate, &channels, &format);
  EXPECT_EQ(format, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(channels, 2);
  ASSERT_EQ(read.size(), samples.size());
  for (size_t i = 0; i < read.size(); ++i) ASSERT_NEAR(read[i], samples[i], 2.0 / 32768) << i;
}

// The writer converts to 16 bits itself: every value, in range and beyond, at the rounding
// edges, not a number or infinite, gives the samples libsndfile's own clipping conversion
// gives, in both byte orders and in blocks that are no whole number of vector groups.
TEST_F(PcmWriterTest, SixteenBitConversionMatchesLibsndfileBitForBit) {
  std::vector<float> samples;
  // k runs past the 16-bit range at both scales. Each k adds the value, the half-step edge where
  // rounding flips, and the floats just either side. For k = 0 at scale 32768 the edge is
  // 0.5/32768.
  for (int k = -33000; k <= 33000; ++k) {
    for (const float scale : {32768.0f, 32767.0f}) {
      const float edge = (static_cast<float>(k) + 0.5f) / scale;
      samples.insert(samples.end(), {static_cast<float>(k) / scale, edge, std::nextafter(edge, 2.0f),
                                     std::nextafter(edge, -2.0f)});
    }
  }
  uint32_t bits = 1;
  // A linear congruential step makes a run of 32-bit patterns. Reinterpreted as floats, these
  // include NaNs, denormals and infinities.
  for (int i = 0; i < 200000; ++i) {  // any bit pattern, NaNs among them
    bits = bits * 1664525u + 1013904223u;
    float f;
    std::memcpy(&f, &bits, 4);
    samples.push_back(f);
  }
  const float inf = std::numeric_limits<float>::infinity();
  samples.insert(samples.end(), {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f,
                                 0.0f, -0.0f, 1.0f, -1.0f});
  // An even sample count makes whole stereo frames.
  if (samples.size() % 2) samples.push_back(0.25f);
  auto shorts = [](const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // Sized from the header, so a file that fails to open gives zeros rather than a crash.
    std::vector<int16_t> all(static_cast<size_t>(info.frames * info.channels));
    if (file) {
      EXPECT_EQ(sf_read_short(file, all.data(), static_cast<sf_count_t>(all.size())),
                static_cast<sf_count_t>(all.size()));
      sf_close(file);
    }
    return all;
  };
  for (const bool aiff : {false, true}) {
    SCOPED_TRACE(aiff ? "AIFF" : "WAV");
    TSettingsSlot slot;
    // 1001-frame blocks are odd, so no block is a whole number of vector groups.
    const std::string ours = aiff ? Save<TAIFFWriter>("ours.aiff", 44100, 2, samples, slot, 1001)
                                  : Save<TWAVWriter>("ours.wav", 44100, 2, samples, slot, 1001);
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = (aiff ? SF_FORMAT_AIFF : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    const std::string theirs = Path(aiff ? "theirs.aiff" : "theirs.wav");
    SNDFILE* file = sf_open(theirs.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // With clipping set, libsndfile limits out-of-range floats instead of letting them wrap. This
    // is the reference the writer must match.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    ASSERT_EQ(sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    const std::vector<int16_t> a = shorts(ours), b = shorts(theirs);
    ASSERT_EQ(a.size(), samples.size());
    ASSERT_EQ(b.size(), samples.size());
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_EQ(a[i], b[i]) << "sample " << i << " = " << std::hexfloat << samples[i];
  }
}

TEST_F(PcmWriterTest, ExtensionIsForcedButItsCaseKept) {
  TSettingsSlot slot;
  // A wrong or missing extension becomes ".wav". One that matches apart from case is kept as
  // written. Empty sample lists still produce a file.
  EXPECT_EQ(Save<TWAVWriter>("a.mp3", 44100, 1, {}, slot), Path("a.wav"));
  EXPECT_EQ(Save<TWAVWriter>("b.WAV", 44100, 1, {}, slot), Path("b.WAV"));
  EXPECT_EQ(Save<TWAVWriter>("noext", 44100, 1, {}, slot), Path("noext.wav"));
  EXPECT_EQ(Save<TAIFFWriter>("c.AIFF", 44100, 1, {}, slot), Path("c.AIFF"));
  // The upper-case name must be the file on disk, with no lower-case copy.
  EXPECT_TRUE(fs::exists(Path("b.WAV")));
  EXPECT_FALSE(fs::exists(Path("b.wav")));
}

// The dialog appears only when the slot's stored rate, channel count and subtype do not fit the
// new format.
TEST_F(PcmWriterTest, DialogShowsOnlyWhenTheSlotDoesNotFit) {
  codec_ = "pcm24";
  TSettingsSlot slot;
  const std::vector<float> samples = Frames(100, 2, 44100);
  int format = 0;

  Save<TWAVWriter>("s.wav", 44100, 2, samples, slot);
  EXPECT_EQ(dialogs_, 1);
  const TPcmSettings stored = SlotSettings(slot);
  EXPECT_EQ(stored.sampleRate, 44100);
  EXPECT_EQ(stored.channels, 2);
  EXPECT_EQ(stored.subtype, SF_FORMAT_PCM_24);

  // Same name, same format: the stored choice is used without asking.
  codec_ = "pcm16";
  // The dialog is skipped, so the new codec_ is ignored and the file keeps the stored 24-bit
  // subtype.
  ReadSoundFile(Save<TWAVWriter>("s.wav", 44100, 2, samples, slot), nullptr, nullptr, &format);
  EXPECT_EQ(dialogs_, 1);
  EXPECT_EQ(format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);

  // A new rate or channel count asks again and replaces the block.
  Save<TWAVWriter>("s.wav", 48000, 2, Frames(100, 2, 48000), slot);
  EXPECT_EQ(dialogs_, 2);
  EXPECT_EQ(SlotSettings(slot).sampleRate, 48000);
  EXPECT_EQ(SlotSettings(slot).subtype, SF_FORMAT_PCM_16);
  Save<TWAVWriter>("s.wav", 48000, 1, Frames(100, 1, 48000), slot);
  EXPECT_EQ(dialogs_, 3);

  // A block of another size, or holding an encoding not offered here, is not used.
  slot.assign(5, 0);
  Save<TWAVWriter>("s.wav", 48000, 1, Frames(100, 1, 48000), slot);
  EXPECT_EQ(dialogs_, 4);
  // GSM 6.10 is not among the offered encodings, so the writer asks again and replaces the block
  // with the dialog's choice.
  const TPcmSettings gsm{48000, 1, SF_FORMAT_GSM610};
  slot.resize(sizeof gsm);
  std::memcpy(slot.data(), &gsm, sizeof gsm);
  Save<TWAVWriter>("s.wav", 48000, 1, Frames(100, 1, 48000), slot);
  EXPECT_EQ(dialogs_, 5);
  EXPECT_EQ(SlotSettings(slot).subtype, SF_FORMAT_PCM_16);
}

TEST_F(PcmWriterTest, CancelCreatesNoFile) {
  // Cancelling fails Open quietly: the slot stays empty, no file is created and no message is
  // shown.
  cancel_ = true;
  TSettingsSlot slot;
  {
    TWAVWriter writer(Path("cancel.wav"));
    EXPECT_FALSE(writer.Open(MakeFloatFormat(2, 44100), slot));
  }  // destroying an unopened writer is harmless
  EXPECT_EQ(dialogs_, 1);
  EXPECT_TRUE(slot.empty());
  EXPECT_FALSE(fs::exists(Path("cancel.wav")));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(PcmWriterTest, CreationFailureIsReportedAndLeavesNothing) {
  TSettingsSlot slot;
  // The folder does not exist, so libsndfile cannot create the file. Each writer reports the error
  // once, naming its own format.
  TWAVWriter wav(Path("missing/out.wav"));
  EXPECT_FALSE(wav.Open(MakeFloatFormat(2, 44100), slot));
  TAIFFWriter aiff(Path("missing/out.aiff"));
  EXPECT_FALSE(aiff.Open(MakeFloatFormat(2, 44100), slot));
  EXPECT_EQ(messages_, (std::vector<std::string>{
                           "Error|Could not create WAV file: " + Path("missing/out.wav") +
                               ": Can not create SNDLIB compressor (System error : No such file "
                               "or directory.)",
                           "Error|Could not create AIFF file: " + Path("missing/out.aiff") +
                               ": Can not create SNDLIB compressor (System error : No such file "
                               "or directory.)"}));
  // A failed Open creates neither the file nor the missing folder.
  EXPECT_FALSE(fs::exists(Path("missing")));

  // A format libsndfile refuses (no channels) fails the same way and leaves no empty file.
  messages_.clear();
  TSettingsSlot none;
  TWAVWriter refused(Path("refused.wav"));
  // Zero channels make libsndfile refuse the format. The message starts the same way, and the rest
  // is libsndfile's own text.
  EXPECT_FALSE(refused.Open(MakeFloatFormat(0, 44100), none));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].rfind("Error|Could not create WAV file: " + Path("refused.wav") +
                                   ": Can not create SNDLIB compressor (",
                               0),
            0u)
      << messages_[0];
  EXPECT_FALSE(fs::exists(Path("refused.wav")));
  const float sample = 0;
  // Writing to a writer whose Open failed throws rather than writing.
  EXPECT_THROW(refused.Write(&sample, 4, 1), std::runtime_error);
}

TEST_F(PcmWriterTest, ShortWriteRaises) {
  // A file-size limit in a child process stands in for a full disk.
  const std::string path = Path("full.wav");
  // The body runs in a child process. SIGXFSZ is ignored so that passing the 64 KiB limit makes
  // the write fail instead of killing the process. Exit codes 2, 3 and 4 mark a limit that could
  // not be set, an Open that failed and a write that never failed. _Exit leaves without running
  // destructors, so the writer's error is the last thing the child does.
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 64 * 1024;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
        TSettingsSlot slot;
        TWAVWriter writer(path);
        if (!writer.Open(MakeFloatFormat(2, 44100), slot)) std::_Exit(3);
        const std::vector<float> block(4096 * 2, 0.5f);
        for (int i = 0; i < 100; ++i) {
          try {
            // At the default 16-bit subtype each block is 16 KiB of audio, so the limit is reached
            // within the first few blocks.
            writer.Write(block.data(), block.size() * 4, 2);
          } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            std::_Exit(0);
          }
        }
        std::_Exit(4);
      },
      testing::ExitedWithCode(0), "Can not write data to the disk!");
  // The file the child left must not have grown past the limit.
  EXPECT_LE(fs::file_size(path), 64u * 1024);
}

}  // namespace

namespace {
// Both containers keep 32-bit sizes: the limit falls where the encoded audio plus its header
// reaches 4 GiB, so it depends on the chosen encoding and the channel count.
TEST_F(PcmWriterTest, SizeLimitIsJudgedOnTheEncodedBytes) {
  // `fits` frames leave room for the header under 4 GiB, and `wraps` frames reach it. For 16-bit
  // stereo, 4 bytes a frame, 2^32/4 frames is exactly 4 GiB of audio. 24-bit stereo needs 6 bytes
  // a frame, and 2^32/6 rounds down to 4294967292 bytes, so one more frame is needed to cross.
  struct Case {
    bool aiff;
    const char* codec;
    int channels;
    int64_t fits, wraps;  // frames
  };
  const int64_t kFourGiB = int64_t{1} << 32;
  for (const Case& c : {Case{true, "pcm16", 2, kFourGiB / 4 - 2048, kFourGiB / 4},
                        Case{true, "u8", 1, kFourGiB - 2048, kFourGiB},
                        Case{true, "pcm24", 2, kFourGiB / 6 - 1024, kFourGiB / 6 + 1},
                        Case{false, "pcm32", 2, kFourGiB / 8 - 1024, kFourGiB / 8},
                        Case{false, "float", 1, kFourGiB / 4 - 1024, kFourGiB / 4}}) {
    SCOPED_TRACE(c.codec);
    codec_ = c.codec;
    TSettingsSlot slot;
    std::unique_ptr<TAudioWriter> writer;
    if (c.aiff) writer = std::make_unique<TAIFFWriter>(Path("big.aiff"));
    else writer = std::make_unique<TWAVWriter>(Path("big.wav"));
    ASSERT_TRUE(writer->Open(MakeFloatFormat(c.channels, 44100), slot));
    // SizeProblem judges a frame count without writing anything; an empty string means the size is
    // acceptable.
    EXPECT_EQ(writer->SizeProblem(c.fits), "");
    EXPECT_EQ(writer->SizeProblem(c.wraps),
              std::string("File size exceeds the limit of 4 GB. ") + (c.aiff ? "AIFF" : "WAV") +
                  " file may be unreadable. Please reduce the size of audio data or select "
                  "another codec.");
  }
}

// The size judged for each encoding is what libsndfile writes: every row of the table, written
// for real, takes the bytes counted for it plus a header.
TEST_F(PcmWriterTest, EncodedBytesAreWhatTheFileTakes) {
  constexpr int64_t kFrames = 100003;
  for (const TCodec& row : CodecTable()) {
    // A table value of -1 means the row takes any channel count or rate, so stereo at 44.1 kHz is
    // used.
    const int channels = row.channels == -1 ? 2 : row.channels;
    const uint32_t rate = row.sampleRate == -1 ? 44100 : static_cast<uint32_t>(row.sampleRate);
    SCOPED_TRACE(row.name + " " + std::to_string(channels));
    TSettingsSlot slot;
    // The dialog selects the table row equal to this one, so each row is written for real.
    host_.onDialog = [&](TDialogRequest& request) {
      auto& wav = dynamic_cast<TWavSettingsRequest&>(request);
      for (size_t i = 0; i < wav.rows.size(); ++i)
        if (wav.rows[i] == row) wav.selected = static_cast<int>(i);
      return true;
    };
    const std::vector<float> samples(static_cast<size_t>(kFrames * channels), 0.25f);
    long double counted = 0;
    {
      TWAVWriter writer(Path("sized.wav"));
      ASSERT_TRUE(writer.Open(MakeFloatFormat(channels, rate), slot));
      // The count is taken before writing, from the frame count alone.
      counted = writer.EncodedBytes(kFrames);
      writer.Write(samples.data(), static_cast<int64_t>(samples.size()) * 4, channels);
      // Finish writes out the header before the size is measured. Anything beyond the counted
      // audio must fit in 512 bytes.
      writer.Finish();
    }
    const auto size = static_cast<long double>(fs::file_size(Path("sized.wav")));
    EXPECT_GE(size, counted);
    EXPECT_LE(size, counted + 512);
  }
}

// RF64 in place of a WAV that would wrap: the same audio in a file whose sizes have 64 bits.
TEST_F(PcmWriterTest, Rf64TakesTheSameAudio) {
  codec_ = "pcm24";
  TSettingsSlot slot;
  TWAVWriter writer(Path("big.wav"));
  ASSERT_TRUE(writer.Open(MakeFloatFormat(2, 48000), slot));
  // A large container is offered before any size is judged. Accepting it makes even 2^40 frames
  // acceptable, and the offer is not repeated.
  EXPECT_NE(writer.LargeContainerOffer(), "");
  ASSERT_TRUE(writer.UseLargeContainer());
  EXPECT_EQ(writer.SizeProblem(int64_t{1} << 40), "");
  EXPECT_EQ(writer.LargeContainerOffer(), "") << "offered once";
  const std::vector<float> samples = {0.5f, -0.25f, 0.125f, -1.0f};
  // Four floats are 16 bytes, which is two stereo frames. These values are exact in 24 bits, so
  // they read back unchanged.
  writer.Write(samples.data(), 16, 2);
  writer.Finish();
  int format = 0, channels = 0;
  EXPECT_EQ(ReadSoundFile(Path("big.wav"), nullptr, &channels, &format), samples);
  EXPECT_EQ(format, SF_FORMAT_RF64 | SF_FORMAT_PCM_24);
  // AIFF has no such container.
  TAIFFWriter aiff(Path("big.aiff"));
  ASSERT_TRUE(aiff.Open(MakeFloatFormat(2, 48000), slot));
  // AIFF makes no offer, and accepting one fails.
  EXPECT_EQ(aiff.LargeContainerOffer(), "");
  EXPECT_FALSE(aiff.UseLargeContainer());
}
}  // namespace
