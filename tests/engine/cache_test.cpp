/*
 * Tests channel-mask bit helpers, temporary files created in the session folder, and file-backed
 * sample sources that are deleted when released with no references left. It also tests TFilter,
 * which groups fed interleaved samples into blocks of per-channel extremes and reports peaks and a
 * dB level. Each TFilter case feeds samples, closes the pending block with AddBlock, then reads
 * block counts, extremes or peaks.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/cache.h"
#include "support/testfiles.h"

namespace fs = std::filesystem;

// Only the low count bits are considered. MaskCount(0xFFFF, 2) is 2, and MaskCount(0x2, 1) is 0
// because bit 1 lies past a single channel. MaskAll with zero channels holds for an empty mask.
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

// NewTempFileName creates the file as well as naming it. Two calls give distinct, empty,
// owner-only (0600) files whose names begin with ~vq, inside a folder named tnsession.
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

// Two channels and four floats make two frames. references is set by hand: a release with 1 leaves
// the file in place, and a release with 0 deletes it.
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

// Pieces are counted in interleaved floats, so a piece may split a frame. The counts follow
// 1024-frame blocks: 2048 frames make 2 blocks, 2049 make 3, and 3000 make 3.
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

// Extremes start at max -1 and min +1 and only widen, so those starting values can show through. A
// block of 2.0 reports min 1.0, a block of -3.0 reports max -1.0, and a block with no frames keeps
// max below min.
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

// With no blocks, the peak is 0 and the level is the -90 dB floor. Then 1500 frames make two
// blocks; channel 0 peaks at |-0.5| in frame 1400, so the level is 20·log10(0.5) ≈ -6.0206 dB, and
// ChannelPeaks over the blocks agrees.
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
}
