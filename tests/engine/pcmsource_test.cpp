// Uncompressed files read where they lie: the same floats as the decoder gives, in every
// container, encoding and byte order; damaged and cut files; another program writing the file
// while it is open; saving over the file itself.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <thread>

#include "engine/document.h"
#include "engine/pcmsource.h"
#include "engine/versionindex.h"
#include "import/ffdecoder.h"

namespace {

std::vector<float> Decode(const std::string& path) {
  TFFDecoder decoder(path);
  std::vector<float> all;
  if (!decoder.Ok()) return all;
  std::vector<float> block(static_cast<size_t>(TFFDecoder::kBlockFrames) * decoder.Channels());
  decoder.ResetPosition();
  int n;
  while ((n = decoder.ReadBlock(block.data(), TFFDecoder::kBlockFrames, nullptr)) > 0)
    all.insert(all.end(), block.begin(), block.begin() + n * decoder.Channels());
  return all;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The index a decoding load builds: every block fed through the accumulator.
TFilter IndexOf(const std::vector<float>& samples, int channels) {
  TFilter index(channels);
  index.Feed(samples.data(), static_cast<int64_t>(samples.size()));
  index.AddBlock();
  return index;
}

// A document's index block for block, as a TFilter holds its rows.
Tindexdata Rows(const TVersionIndex& index) {
  Tindexdata rows(static_cast<size_t>(index.Channels()));
  for (int c = 0; c < index.Channels(); ++c)
    for (int64_t b = 0; b < index.BlockCount(); ++b) rows[c].push_back(index.Block(c, b));
  return rows;
}

bool SameRows(const Tindexdata& a, const Tindexdata& b) {
  if (a.size() != b.size()) return false;
  for (size_t c = 0; c < a.size(); ++c)
    if (a[c].size() != b[c].size() ||
        std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(Tindextype)) != 0)
      return false;
  return true;
}

// Every value a format can hold, from the extremes to the smallest steps, plus noise. Index
// blocks 1, 3 and 4 hold quieter noise only (block 3 all below zero), so their peaks are not
// the full-scale values and show whether each block's extremes are its own; frame 5001 is the
// loudest of its block and, in a file of 5002 frames, the odd one out at the very end.
SampleFn Probe(bool floats) {
  return [floats](int64_t f, int c) -> float {
    const int64_t block = f / kIndexBlock;
    if (block != 1 && block != 3 && block != 4) {
      switch (f % 97) {
        case 0: return 1.0f;
        case 1: return -1.0f;
        case 2: return floats ? 1.5f : 0.999f;
        case 3: return floats ? -3.25f : -0.999f;
        case 4: return 1e-7f;
        case 5: return floats ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
        case 6: return floats ? -std::numeric_limits<float>::infinity() : 0.0f;
        default: break;
      }
    }
    const uint32_t h = static_cast<uint32_t>(f * 2654435761u + static_cast<uint32_t>(c) * 40503u);
    const float noise = (static_cast<float>(h % 20001) - 10000.0f) / 10000.5f;
    if (f == 5001) return c == 0 ? 0.9f : -0.9f;
    if (block == 1) return 0.3f * noise;
    if (block == 3) return -0.6f + 0.2f * noise;
    if (block == 4) return 0.5f * noise;
    return noise;
  };
}

class PcmSourceTest : public TempFolderTest {};

struct Encoding {
  const char* name;
  int format;  // libsndfile container | subtype | byte order
  bool floats;
};

const Encoding kEncodings[] = {
    {"wav_u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, false},
    {"wav_16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
    {"wav_24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false},
    {"wav_32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, false},
    {"wav_float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true},
    {"wav_double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, true},
    {"rifx_16", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, false},
    {"rifx_24", SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, false},
    {"wavex_16", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, false},
    {"wavex_24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, false},
    {"wavex_float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, true},
    {"rf64_24", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, false},
    {"rf64_double", SF_FORMAT_RF64 | SF_FORMAT_DOUBLE, true},
    {"w64_16", SF_FORMAT_W64 | SF_FORMAT_PCM_16, false},
    {"w64_32", SF_FORMAT_W64 | SF_FORMAT_PCM_32, false},
    {"w64_float", SF_FORMAT_W64 | SF_FORMAT_FLOAT, true},
    {"aiff_s8", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, false},
    {"aiff_16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false},
    {"aiff_24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, false},
    {"aiff_32", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, false},
    {"aifc_float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, true},
    {"aifc_double", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, true},
    {"aifc_sowt_16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, false},
    {"caf_16_be", SF_FORMAT_CAF | SF_FORMAT_PCM_16, false},
    {"caf_16_le", SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, false},
    {"caf_24", SF_FORMAT_CAF | SF_FORMAT_PCM_24, false},
    {"caf_32_le", SF_FORMAT_CAF | SF_FORMAT_PCM_32 | SF_ENDIAN_LITTLE, false},
    {"caf_float", SF_FORMAT_CAF | SF_FORMAT_FLOAT, true},
    {"caf_double_le", SF_FORMAT_CAF | SF_FORMAT_DOUBLE | SF_ENDIAN_LITTLE, true},
};

// Every encoding in every container and byte order, mono and stereo, a length that is no
// whole number of index blocks (nor of vector lanes): the document opens it in place (no
// sample file), with the decoder's floats bit for bit and the index a decoding load builds.
TEST_F(PcmSourceTest, InPlaceReadsEqualTheDecoderBitForBit) {
  for (const Encoding& e : kEncodings) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(std::string(e.name) + " x" + std::to_string(channels));
      const std::string path = Path(std::string(e.name) + ".snd");
      constexpr int64_t kFrames = 5002;
      WriteSoundFile(path, e.format, 48000, channels, kFrames, Probe(e.floats));
      const std::vector<float> decoded = Decode(path);
      ASSERT_EQ(decoded.size(), static_cast<size_t>(kFrames * channels));

      TestDocument t;
      t.doc.LoadFile(path);
      ASSERT_TRUE(t.doc.Ready());
      ASSERT_EQ(t.doc.Table()->Segments(0).front().source->kind, skPcm) << "decoded, not read in place";
      for (const std::string& name : EngineTempFiles())
        EXPECT_EQ(std::filesystem::file_size(engineFolder_ + name), 0u) << "sample data in " << name;
      EXPECT_TRUE(SameBits(t.Samples(), decoded));
      const Tindexdata expected = IndexOf(decoded, channels).Data();
      EXPECT_TRUE(SameRows(Rows(t.doc.Index()), expected));
      // The blocks the open made, the partial last one too (the document reads that one from
      // the samples).
      Tindexdata own;
      for (const auto& levels : SourcePeaks(t.doc.Table()->Segments(0).front().source).levels)
        own.push_back(levels[0]);
      EXPECT_TRUE(SameRows(own, expected));
      EXPECT_EQ(t.doc.SampleRate(), 48000u);
      // Values that were not numbers are replaced and reported, as the decoder reports them.
      EXPECT_EQ(t.messages.size(), e.floats ? 1u : 0u);
    }
  }
}

// A hand-made file: its header, chunks before and after the audio, and a size that may lie.
struct Crafted {
  const char* name;
  bool aiff;
  int bits;
  int skipBefore;      // WAV: bytes of a chunk before "data"; AIFF: the SSND offset field
  bool trailingChunk;  // another chunk after the audio
  int64_t extraClaimed;  // bytes the header claims beyond the audio
  bool damaged;          // the load warns that frames are missing
};

void PutLE(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void PutBE(std::string& s, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}

std::string CraftFile(const Crafted& c, int64_t frames) {
  const int channels = 2, bytes = c.bits / 8;
  std::string audio;
  for (int64_t i = 0; i < frames * channels; ++i) {
    const uint64_t v = static_cast<uint64_t>(i * 2654435761u);
    for (int b = 0; b < bytes; ++b) audio.push_back(static_cast<char>(v >> (8 * b)));
  }
  std::string s;
  if (!c.aiff) {
    s = "RIFF";
    PutLE(s, 0, 4);
    s += "WAVEfmt ";
    PutLE(s, 16, 4);
    PutLE(s, 1, 2);
    PutLE(s, channels, 2);
    PutLE(s, 44100, 4);
    PutLE(s, 44100 * channels * bytes, 4);
    PutLE(s, channels * bytes, 2);
    PutLE(s, c.bits, 2);
    if (c.skipBefore) {
      s += "junk";
      PutLE(s, c.skipBefore, 4);
      s.append(c.skipBefore + (c.skipBefore & 1), '\0');
    }
    s += "data";
    PutLE(s, audio.size() + c.extraClaimed, 4);
    s += audio;
    if (c.trailingChunk) s += std::string("LIST\4\0\0\0INFO");
  } else {
    s = "FORM";
    PutBE(s, 0, 4);
    s += "AIFFCOMM";
    PutBE(s, 18, 4);
    PutBE(s, channels, 2);
    PutBE(s, frames + c.extraClaimed / (channels * bytes), 4);
    PutBE(s, c.bits, 2);
    s += std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);  // 44100 as an 80-bit float
    s += "SSND";
    PutBE(s, 8 + c.skipBefore + audio.size() + c.extraClaimed, 4);
    PutBE(s, c.skipBefore, 4);
    PutBE(s, 0, 4);
    s.append(c.skipBefore, '\x55');
    s += audio;
    if (audio.size() & 1) s.push_back('\0');
    if (c.trailingChunk) s += std::string("ANNO\0\0\0\4note", 12);
    const std::string size = [&] {
      std::string b;
      PutBE(b, s.size() - 8, 4);
      return b;
    }();
    s.replace(4, 4, size);
  }
  return s;
}

TEST_F(PcmSourceTest, UnusualLayoutsAndLyingHeadersReadAsTheDecoderReadsThem) {
  const Crafted kCrafted[] = {
      {"wav_chunk_before_and_after", false, 16, 3, true, 0, false},
      {"wav_24_odd_chunk_before", false, 24, 5, true, 0, false},
      {"wav_size_beyond_the_file", false, 16, 0, false, 40000, true},
      {"aiff_odd_data_offset", true, 24, 3, true, 0, false},
      {"aiff_frames_beyond_the_file", true, 16, 1, false, 4000, true},
  };
  for (const Crafted& c : kCrafted) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string(c.name) + (c.aiff ? ".aif" : ".wav"));
    std::ofstream(path, std::ios::binary) << CraftFile(c, 3001);
    const std::vector<float> decoded = Decode(path);
    ASSERT_EQ(decoded.size(), 3001u * 2);
    TestDocument t;
    t.doc.LoadFile(path);
    ASSERT_TRUE(t.doc.Ready());
    ASSERT_EQ(t.doc.Table()->Segments(0).front().source->kind, skPcm);
    EXPECT_TRUE(SameBits(t.Samples(), decoded));
    EXPECT_EQ(t.messages.size(), c.damaged ? 1u : 0u);
    if (c.damaged && !t.messages.empty())
      EXPECT_NE(t.messages[0].find("3001 frames could be read"), std::string::npos) << t.messages[0];
  }
}

// A file cut short while it is read (no lease guards this reader): an error, never a crash.
TEST_F(PcmSourceTest, AFileCutWhileOpenGivesAReadError) {
  const std::string path = Path("cut.wav");
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100000, Probe(false));
  const int fd = ::open(path.c_str(), O_RDONLY);
  TPcmLayout layout;
  ASSERT_TRUE(ParsePcmLayout(fd, layout));
  TPcmFile file(fd, layout);
  ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
  std::vector<float> buffer(4096 * 2);
  EXPECT_THROW(file.Read(50000, buffer.data(), 4096), EReadError);
}

// Another program writes the file while a document has it open: the document keeps, plays and
// saves the audio it opened.
TEST_F(PcmSourceTest, AnotherProgramWritingTheFileDoesNotChangeTheDocument) {
  const std::string path = Path("shared.wav");
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 300000, Probe(false));
  TestDocument t;
  t.doc.LoadFile(path);
  ASSERT_EQ(t.doc.Table()->Segments(0).front().source->kind, skPcm);
  const std::vector<float> original = t.Samples();

  // The writer's open waits until the document has copied what it needs.
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    const std::string noise(1 << 20, '\x7f');
    const bool ok = fd >= 0 && ::write(fd, noise.data(), noise.size()) == static_cast<ssize_t>(noise.size());
    ::_exit(ok ? 0 : 1);
  }
  int status = -1;
  for (int i = 0; i < 300 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer did not finish";
  EXPECT_EQ(::access(path.c_str(), F_OK), 0);

  EXPECT_TRUE(t.doc.Table()->Segments(0).front().source->pcm->Copied());
  EXPECT_TRUE(SameBits(t.Samples(), original));
  std::vector<float> played(original.size());
  t.doc.SetPlayRange(0, t.doc.Length());
  int64_t got = 0;
  while (got < t.doc.Length()) {
    const int64_t n = t.doc.Pull(played.data() + got * 2, t.doc.Length() - got);
    if (n <= 0) break;
    got += n;
  }
  EXPECT_TRUE(SameBits(played, original));
  const std::string saved = Path("saved.wav");
  t.doc.SaveAs(saved);
  EXPECT_TRUE(SameBits(Decode(saved), original));
}

// Save over the file itself: the new file replaces the name, the open one keeps the old audio,
// so the document still plays and undoes.
TEST_F(PcmSourceTest, SavingOverItselfKeepsPlayAndUndo) {
  const std::string path = Path("self.wav");
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 50000, Probe(false));
  TestDocument t;
  t.doc.LoadFile(path);
  ASSERT_EQ(t.doc.Table()->Segments(0).front().source->kind, skPcm);
  const std::vector<float> original = t.Samples();
  t.doc.DeleteRange(1000, 20999);
  const std::vector<float> edited = t.Samples();
  ASSERT_EQ(edited.size(), (50000u - 20000u) * 2);
  t.doc.Save();
  ASSERT_TRUE(t.doc.Saved());
  EXPECT_TRUE(SameBits(Decode(path), edited));
  EXPECT_TRUE(SameBits(t.Samples(), edited));
  t.doc.Undo();
  EXPECT_TRUE(SameBits(t.Samples(), original));
  t.doc.Redo();
  EXPECT_TRUE(SameBits(t.Samples(), edited));
}

// No lease while this process itself has the file open for writing: the file is decoded into
// a temporary file as before, with the same samples and the same warning.
TEST_F(PcmSourceTest, WithoutALeaseTheFileIsCopied) {
  const std::string path = Path("busy.wav");
  std::ofstream(path, std::ios::binary)
      << CraftFile({"lying", false, 16, 0, false, 40000, true}, 3001);
  const int writer = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  TestDocument copied;
  copied.doc.LoadFile(path);
  ::close(writer);
  ASSERT_TRUE(copied.doc.Ready());
  EXPECT_EQ(copied.doc.Table()->Segments(0).front().source->kind, skFile);
  TestDocument inPlace;
  inPlace.doc.LoadFile(path);
  EXPECT_EQ(inPlace.doc.Table()->Segments(0).front().source->kind, skPcm);
  EXPECT_TRUE(SameBits(inPlace.Samples(), copied.Samples()));
  EXPECT_EQ(inPlace.messages, copied.messages);
  EXPECT_TRUE(SameRows(Rows(inPlace.doc.Index()), Rows(copied.doc.Index())));
}

}  // namespace
