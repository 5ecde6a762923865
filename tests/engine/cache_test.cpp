#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/cache.h"
#include "support/testfiles.h"

namespace fs = std::filesystem;

TEST(ChannelMask, Functions) {
  EXPECT_TRUE(MaskHas(0x2, 1));
  EXPECT_FALSE(MaskHas(0x2, 0));
  EXPECT_EQ(MaskCount(0xFFFF, 2), 2);
  EXPECT_EQ(MaskCount(0x2, 1), 0);
  EXPECT_TRUE(MaskAll(0x3, 2));
  EXPECT_FALSE(MaskAll(0x1, 2));
  EXPECT_TRUE(MaskAll(0x0, 0));
  EXPECT_EQ(MaskSet(0x3, 0, false), 0x2);
  EXPECT_EQ(MaskSet(0x0, 1, true), 0x2);
}

class SourceTest : public TempFolderTest {};

TEST_F(SourceTest, TempNamesAreNewPrivateFilesInTheSessionFolder) {
  const std::string a = NewTempFileName(), b = NewTempFileName();
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).filename().string().rfind("~vq", 0), 0u);
  EXPECT_EQ(fs::path(a).parent_path().filename(), "tnsession");
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  fs::remove(a);
  fs::remove(b);
}

TEST_F(SourceTest, FileIsDeletedWithTheLastReference) {
  TSampleSource* source = NewFileSource(2);
  const float frames[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  ASSERT_TRUE(SourceWrite(source, frames, 4));
  FinishSource(source);
  EXPECT_EQ(source->length, 2);
  const std::string name = source->fileName;
  source->references = 1;
  ReleaseSource(source);  // still referenced: nothing happens
  EXPECT_TRUE(fs::exists(name));
  source->references = 0;
  ReleaseSource(source);
  EXPECT_FALSE(fs::exists(name));
}

TEST(TFilterTest, BlockCountsFollowFedFrames) {
  struct Case {
    int channels;
    int frames;
    int piece;
    int blocks;
    int lastFrames;
  };
  for (const Case& c : {Case{1, 2048, 100, 2, 1024}, Case{1, 2049, 333, 3, 1}, Case{2, 1024, 7, 1, 1024},
                        Case{2, 3000, 4096, 3, 952}}) {
    TFilter index(c.channels);
    std::vector<float> samples(static_cast<size_t>(c.frames) * c.channels, 0.25f);
    for (int i = 0; i < c.frames * c.channels; i += c.piece)
      index.Feed(samples.data() + i, std::min(c.piece, c.frames * c.channels - i));
    index.AddBlock();
    EXPECT_EQ(index.BlockCount(), c.blocks) << c.frames;
  }
}

TEST(TFilterTest, BlockExtremesStartAtMinusOneAndPlusOne) {
  struct Case {
    float value;
    float max, min;
  };
  for (const Case& c : {Case{0.0f, 0.0f, 0.0f}, Case{0.5f, 0.5f, 0.5f}, Case{2.0f, 2.0f, 1.0f},
                        Case{-3.0f, -1.0f, -3.0f}}) {
    TFilter index(1);
    std::vector<float> samples(1024, c.value);
    index.Feed(samples.data(), 1024);
    index.AddBlock();
    ASSERT_EQ(index.BlockCount(), 1);
    EXPECT_EQ(index.Data()[0][0].max, c.max) << c.value;
    EXPECT_EQ(index.Data()[0][0].min, c.min) << c.value;
  }
  TFilter empty(1);
  empty.AddBlock();  // a block with no frames
  EXPECT_EQ(empty.Data()[0][0].max, -1.0f);
  EXPECT_EQ(empty.Data()[0][0].min, 1.0f);
}

TEST(TFilterTest, PeaksAndLevels) {
  TFilter silent(2);
  float channel[2];
  float overall = 1;
  double level = 0;
  silent.GetPeaks(channel, overall, level);
  EXPECT_EQ(overall, 0.0f);
  EXPECT_EQ(level, -90.0);

  TFilter index(2, 4096);
  std::vector<float> samples(2 * 1500);
  for (int f = 0; f < 1500; ++f) {
    samples[2 * f] = f == 1400 ? -0.5f : 0.1f;
    samples[2 * f + 1] = f == 10 ? 0.25f : 0.0f;
  }
  index.Feed(samples.data(), static_cast<int64_t>(samples.size()));
  index.AddBlock();
  EXPECT_EQ(index.BlockCount(), 2);  // the reservation is given back
  index.GetPeaks(channel, overall, level);
  EXPECT_FLOAT_EQ(channel[0], 0.5f);
  EXPECT_FLOAT_EQ(channel[1], 0.25f);
  EXPECT_FLOAT_EQ(overall, 0.5f);
  EXPECT_NEAR(level, -6.0206, 1e-3);
  float fromBlocks[2];
  index.ChannelPeaks(fromBlocks);
  EXPECT_FLOAT_EQ(fromBlocks[0], 0.5f);
  EXPECT_FLOAT_EQ(fromBlocks[1], 0.25f);

  TFilter copy(1);
  copy.Assign(index);
  EXPECT_EQ(copy.Channels(), 2);
  EXPECT_EQ(copy.BlockCount(), 2);
  EXPECT_NEAR(copy.Level(), level, 1e-9);
}

namespace {
// An index whose block b of channel c holds max = c*100 + b, min = -(c*100 + b).
TFilter NumberedIndex(int channels, int blocks) {
  TFilter index(channels);
  index.Data().assign(channels, std::vector<Tindextype>(blocks));
  for (int c = 0; c < channels; ++c)
    for (int b = 0; b < blocks; ++b)
      index.Data()[c][b] = Tindextype{static_cast<float>(c * 100 + b), -static_cast<float>(c * 100 + b)};
  return index;
}
std::vector<float> Maxima(const TFilter& index, int channel) {
  std::vector<float> out;
  for (const auto& b : index.Data()[channel]) out.push_back(b.max);
  return out;
}
}  // namespace

TEST_F(SourceTest, SnapshotRoundTripAndBadSnapshots) {
  TFilter index = NumberedIndex(2, 5);
  const std::string path = Path("snapshot");
  index.SaveToFile(path);
  EXPECT_EQ(fs::file_size(path), 2u * 5 * 8);

  TFilter loaded(1);
  loaded.LoadFromFile(2, path);
  EXPECT_EQ(loaded.Data(), index.Data());

  TFilter asMono(2);
  asMono.LoadFromFile(1, path);
  EXPECT_EQ(asMono.BlockCount(), 10);

  fs::resize_file(path, 2 * 8 * 3 + 5);  // a short file: fewer blocks, no crash
  loaded.LoadFromFile(2, path);
  EXPECT_EQ(loaded.BlockCount(), 3);

  loaded.LoadFromFile(2, Path("missing"));
  EXPECT_EQ(loaded.BlockCount(), 0);
}

bool operator==(const Tindextype& a, const Tindextype& b) { return a.max == b.max && a.min == b.min; }

TEST(TFilterTest, ReplaceBlocks) {
  // Whole document replaced by nothing: no blocks left.
  TFilter index = NumberedIndex(2, 4);
  TFilter empty(2);
  index.ReplaceBlocks(0xFFFF, 0, 4096, 4096, empty, 0);
  EXPECT_EQ(index.BlockCount(), 0);

  // Delete blocks 1..2 of a 5-block document in both channels.
  index = NumberedIndex(2, 5);
  index.ReplaceBlocks(0x3, 1024, 3072, 5 * 1024, empty, 0);
  EXPECT_EQ(Maxima(index, 0), (std::vector<float>{0, 3, 4}));
  EXPECT_EQ(Maxima(index, 1), (std::vector<float>{100, 103, 104}));

  // The same in channel 0 only: the rows keep their length, the freed tail is zeroed.
  index = NumberedIndex(2, 5);
  index.ReplaceBlocks(0x1, 1024, 3072, 5 * 1024, empty, 0);
  EXPECT_EQ(Maxima(index, 0), (std::vector<float>{0, 3, 4, 0, 0}));
  EXPECT_EQ(Maxima(index, 1), (std::vector<float>{100, 101, 102, 103, 104}));

  // Growing channel 0 only: channel 1 keeps its last block and gains silent ones.
  index = NumberedIndex(2, 3);
  TFilter two = NumberedIndex(1, 2);
  index.ReplaceBlocks(0x1, 3072, 3072, 3 * 1024, two, 2048);
  EXPECT_EQ(Maxima(index, 1), (std::vector<float>{100, 101, 102, 0, 0}));
  EXPECT_EQ(Maxima(index, 0), (std::vector<float>{0, 1, 2, 0, 1}));

  // Insert a 2-block clip at block 1: the tail moves up, the clip lands at block 1.
  index = NumberedIndex(2, 3);
  TFilter clip = NumberedIndex(2, 2);
  for (auto& row : clip.Data())
    for (auto& b : row) b.max += 1000;
  index.ReplaceBlocks(0x3, 1024, 1024, 3 * 1024, clip, 2048);
  EXPECT_EQ(Maxima(index, 0), (std::vector<float>{0, 1000, 1001, 1, 2}));
  EXPECT_EQ(Maxima(index, 1), (std::vector<float>{100, 1100, 1101, 101, 102}));

  // Same channels: clip row j goes to channel j; masked channel 1 only takes clip row 1.
  index = NumberedIndex(2, 3);
  index.ReplaceBlocksSameChannels(0x2, 0, 1024, 3 * 1024, clip, 1024);
  EXPECT_EQ(Maxima(index, 1)[0], 1100);
  EXPECT_EQ(Maxima(index, 0)[0], 0);
}

TEST(TFilterTest, CropSwapSilenceInsert) {
  TFilter index = NumberedIndex(2, 6);
  index.CropBlocks(0xFFFF, 2048, 4096 + 10);
  EXPECT_EQ(Maxima(index, 0), (std::vector<float>{2, 3, 4}));

  index = NumberedIndex(2, 6);
  index.CropBlocks(0x1, 2048, 4096);
  EXPECT_EQ(Maxima(index, 0), (std::vector<float>{0, 0, 2, 3, 0, 0}));
  index = NumberedIndex(2, 6);
  index.CropBlocks(0x1, 2100, 3000);  // the partial blocks at both ends keep their audio
  EXPECT_EQ(Maxima(index, 0), (std::vector<float>{0, 0, 2, 0, 0, 0}));
  index = NumberedIndex(2, 6);
  index.CropBlocks(0x1, 1000, 3100);
  EXPECT_EQ(Maxima(index, 0), (std::vector<float>{0, 1, 2, 3, 0, 0}));
  EXPECT_EQ(Maxima(index, 1), (std::vector<float>{100, 101, 102, 103, 104, 105}));

  index = NumberedIndex(2, 4);
  index.SwapBlocks(0x3, 100, 900);  // shorter than a block, inside one block: nothing
  EXPECT_EQ(Maxima(index, 0), (std::vector<float>{0, 1, 2, 3}));
  index.SwapBlocks(0x3, 1024, 3072);
  EXPECT_EQ(Maxima(index, 0), (std::vector<float>{0, 101, 102, 3}));
  EXPECT_EQ(Maxima(index, 1), (std::vector<float>{100, 1, 2, 103}));

  index = NumberedIndex(2, 4);
  index.SilenceBlocks(0x2, 1024, 3072);
  EXPECT_EQ(Maxima(index, 1), (std::vector<float>{100, 0, 0, 103}));
  index = NumberedIndex(2, 4);
  index.SilenceBlocks(0x2, 1000, 3100);  // partly silenced blocks still hold audio
  EXPECT_EQ(Maxima(index, 1), (std::vector<float>{100, 0, 0, 103}));
  index.SilenceBlocks(0x2, 100, 200);
  EXPECT_EQ(Maxima(index, 1)[0], 100);

  index = NumberedIndex(2, 3);
  index.InsertSilenceBlocks(0x1, 1024, 3 * 1024, 2048);
  EXPECT_EQ(Maxima(index, 0), (std::vector<float>{0, 0, 0, 1, 2}));
  EXPECT_EQ(Maxima(index, 1), (std::vector<float>{100, 101, 102, 0, 0}));
  index = NumberedIndex(1, 3);
  index.InsertSilenceBlocks(0x1, 1500, 3 * 1024, 2048);  // inside block 1: it keeps its head
  EXPECT_EQ(Maxima(index, 0), (std::vector<float>{0, 1, 0, 1, 2}));
}

TEST(TFilterTest, CopyBlocksTakesMaskedChannelsInOrder) {
  TFilter whole = NumberedIndex(2, 5);
  TFilter part(1);
  part.CopyBlocks(0x2, 1024, 3000, whole);
  EXPECT_EQ(Maxima(part, 0), (std::vector<float>{101, 102}));
}
