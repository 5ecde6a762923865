/*
 * Unit tests for piece tables over file and silence sources, each checked against known ramp
 * values. With StereoTable, frame f reads f on the left and f + 0.5 on the right. Each test builds
 * a table with the builders, sizes it with UpdateSize, then reads it back through frame reads,
 * cursor reads, byte-offset sample reads or min/max scans. Further tests check how a failed stream
 * read is reported, and that the last table's destruction removes the engine's temporary files.
 */
#include "engine/largefile.h"

#include <sys/stat.h>

#include "engine/sources.h"
#include "support/testfiles.h"

namespace {

class LargeFileTest : public TempFolderTest {};

// A table of `frames` stereo frames over one file: left = f, right = f + 0.5.
std::unique_ptr<TLargeFile> StereoTable(int frames) {
  auto table = std::make_unique<TLargeFile>(2, 44100);
  table->AppendSourceAll(MakeFileSource(2, Ramp(2, frames, 0)));
  table->UpdateSize();
  return table;
}

// The default mask 0xFFFF selects every channel; the result is interleaved.
std::vector<float> ReadAll(TLargeFile& table, uint16_t mask = 0xFFFF) {
  std::vector<float> out(static_cast<size_t>(table.Length()) * table.Channels());
  EXPECT_EQ(table.ReadFrames(mask, out.data(), 0, table.Length()), table.Length());
  return out;
}

}  // namespace

TEST_F(LargeFileTest, DeleteInOneChannelKeepsTheLengthAndPadsWithSilence) {
  auto old = StereoTable(1000);
  TLargeFile edited(2, 44100);
  // Only the left is cut. Left frame 100 then reads old frame 200, its last 100 frames are
  // silence, and the right keeps 150.5 at frame 150.
  edited.BuildDelete(0x1, *old, 100, 200);
  edited.UpdateSize();
  EXPECT_EQ(edited.ChannelLength(0), 1000);
  EXPECT_EQ(edited.ChannelLength(1), 1000);
  ASSERT_FALSE(edited.Segments(0).empty());
  EXPECT_EQ(edited.Segments(0).back().source->kind, skSilence);
  EXPECT_EQ(edited.Segments(0).back().length, 100u);
  const auto data = ReadAll(edited);
  EXPECT_EQ(data[2 * 99], 99.0f);
  EXPECT_EQ(data[2 * 100], 200.0f);
  EXPECT_EQ(data[2 * 900], 0.0f);
  EXPECT_EQ(data[2 * 150 + 1], 150.5f);
}

TEST_F(LargeFileTest, InsertAtTheStartAndAtTheEnd) {
  auto old = StereoTable(10);
  for (int64_t at : {0, 10}) {
    TLargeFile table(2, 44100);
    // start == end inserts the 5 silent frames. At 0 the ramp moves to frames 5 to 14; at 10 the
    // silence fills 10 to 14.
    table.BuildReplace(0xFFFF, *old, at, at, NewSilenceSource(5));
    table.UpdateSize();
    EXPECT_EQ(table.Length(), 15);
    const auto data = ReadAll(table);
    if (at == 0) {
      EXPECT_EQ(table.Segments(0).front().source->kind, skSilence);
      EXPECT_EQ(data[2 * 5], 0.0f);
      EXPECT_EQ(data[2 * 14], 9.0f);
      EXPECT_EQ(data[2 * 6], 1.0f);
    } else {
      EXPECT_EQ(table.Segments(0).back().source->kind, skSilence);
      EXPECT_EQ(data[2 * 9], 9.0f);
      EXPECT_EQ(data[2 * 14], 0.0f);
    }
  }
}

TEST_F(LargeFileTest, HeadAndTailAtSegmentBoundariesAppendNoPartialSegment) {
  TLargeFile two(1, 8000);
  two.AppendSource(0, MakeFileSource(1, Ramp(1, 100, 0)), 0);
  two.AppendSource(0, MakeFileSource(1, Ramp(1, 50, 1000)), 0);
  two.UpdateSize();

  TLargeFile head(1, 8000);
  // 100 frames end exactly on the first segment's boundary, so one whole segment is copied.
  head.CopyHead(0, two, 100);
  ASSERT_EQ(head.Segments(0).size(), 1u);
  EXPECT_EQ(head.Segments(0)[0].length, 100u);

  TLargeFile tail(1, 8000);
  // The tail from frame 100 starts exactly at the second segment, which it reuses.
  tail.CopyTail(0, two, 100);
  ASSERT_EQ(tail.Segments(0).size(), 1u);
  EXPECT_EQ(tail.Segments(0)[0].source, two.Segments(0)[1].source);
  EXPECT_EQ(tail.Segments(0)[0].length, 50u);

  TLargeFile beyond(1, 8000);
  // Counts past the end are clamped: the head takes all 150 frames and the tail adds nothing.
  beyond.CopyHead(0, two, 500);
  beyond.CopyTail(0, two, 500);
  EXPECT_EQ(beyond.ChannelLength(0), 150);

  // A read stops at the boundary; ReadFrames continues into the next segment.
  float buffer[20];
  // ReadRun stops at the segment end after frames 95 to 99.
  EXPECT_EQ(two.ReadRun(0x1, buffer, 95, 20), 5);
  EXPECT_EQ(two.ReadFrames(0x1, buffer, 95, 20), 20);
  EXPECT_EQ(buffer[4], 99.0f);
  EXPECT_EQ(buffer[5], 1000.0f);
}

TEST_F(LargeFileTest, ReadBackwardDeliversBlocksInForwardOrder) {
  auto table = StereoTable(5000);
  table->SetRange(0, 5000);
  table->Seek(0, 2);
  std::vector<float> buffer(2 * 4096);
  // From the end, the first block holds frames 904 to 4999, the second 0 to 903, and then nothing
  // is left.
  EXPECT_EQ(table->ReadBackward(0xFFFF, buffer.data(), 4096), 4096);
  EXPECT_EQ(buffer[0], 904.0f);
  EXPECT_EQ(buffer[2 * 4095], 4999.0f);
  EXPECT_EQ(table->ReadBackward(0xFFFF, buffer.data(), 4096), 904);
  EXPECT_EQ(buffer[0], 0.0f);
  EXPECT_EQ(buffer[2 * 903], 903.0f);
  EXPECT_EQ(table->ReadBackward(0xFFFF, buffer.data(), 4096), 0);
  table->SetRange(100, 0);  // an empty range
  table->Seek(0, 2);
  EXPECT_EQ(table->ReadBackward(0xFFFF, buffer.data(), 4096), 0);
  table->Seek(0, 0);
  EXPECT_EQ(table->ReadForward(0xFFFF, buffer.data(), 4096), 0);
}

TEST_F(LargeFileTest, MasksAndOutOfRangeReads) {
  TLargeFile mono(1, 8000);
  mono.AppendSourceAll(MakeFileSource(1, Ramp(1, 10, 1)));
  mono.UpdateSize();
  float buffer[40];
  // Mask 0, a start at the length and a negative start each read nothing.
  EXPECT_EQ(mono.ReadRun(0x0, buffer, 0, 10), 0);
  EXPECT_EQ(mono.ReadRun(0x1, buffer, 10, 5), 0);
  EXPECT_EQ(mono.ReadRun(0x1, buffer, -1, 5), 0);

  auto stereo = StereoTable(10);
  // Only the left is selected: the right is filled with 0, yet all 10 frames count.
  EXPECT_EQ(stereo->ReadRun(0x1, buffer, 0, 10), 10);
  for (int f = 0; f < 10; ++f) {
    EXPECT_EQ(buffer[2 * f], static_cast<float>(f));
    EXPECT_EQ(buffer[2 * f + 1], 0.0f);
  }
  stereo->SetRange(0, 10);
  // The cursor at 8 of a 10-frame range leaves 2 frames.
  stereo->Seek(8, 0);
  EXPECT_EQ(stereo->ReadForward(0xFFFF, buffer, 10), 2);
}

TEST_F(LargeFileTest, GetrawRefillsTheWindowAtTheRequestedFrame) {
  auto table = StereoTable(100000);
  EXPECT_EQ(table->getraw((10 * 2 + 1) * 4), 10.5f);
  const int64_t far = 90000;
  EXPECT_EQ(table->getraw((far * 2 + 1) * 4), far + 0.5f);
  EXPECT_EQ(table->getraw((far * 2 + 1) * 4 - 4), static_cast<float>(far));
  // 100000 * 8 + 4 is the right sample one frame past the end, which reads 0.
  EXPECT_EQ(table->getraw(100000 * 8 + 4), 0.0f);  // beyond the end
  // A version sent to the history gives its window back; drawn again, it reads afresh.
  table->ReleaseWindow();
  EXPECT_EQ(table->getraw((far * 2 + 1) * 4), far + 0.5f);
  table->ReleaseWindow();
  float minima[2] = {1e9f, 1e9f}, maxima[2] = {-1e9f, -1e9f};
  // Byte 160 is frame 20, and the scan includes frame 30, so the left minimum is 20 and the right
  // maximum 30.5.
  table->ScanMinMax(20 * 8, 10, 1, minima, maxima);
  EXPECT_EQ(minima[0], 20.0f);
  EXPECT_EQ(maxima[1], 30.5f);
}

TEST_F(LargeFileTest, EqualizeLengthsOnlyPadsTheShortChannels) {
  auto old = StereoTable(10);
  TLargeFile same(2, 44100);
  same.CopyChannel(0, *old, 0);
  same.CopyChannel(1, *old, 1);
  // Both channels are already 10 frames long, so no silence segment is added.
  same.EqualizeLengths();
  EXPECT_EQ(same.Segments(0).size(), 1u);
  EXPECT_EQ(same.Segments(1).size(), 1u);
}

TEST_F(LargeFileTest, StreamFailureRaisesReadTransactionFailed) {
  // A FIFO cannot be read at an offset: the read fails rather than returning data.
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A hand-built source claims 100 frames from a FIFO, which cannot be read at an offset.
  auto* source = new TSampleSource;
  source->kind = skFile;
  source->channels = 1;
  source->length = 100;
  source->stream = new TSampleStream(fifo);
  TLargeFile table(1, 8000);
  table.AppendSource(0, source, 0);
  table.UpdateSize();
  float buffer[10];
  try {
    table.ReadRun(0x1, buffer, 0, 10);
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Read transaction failed");
  }
}

TEST_F(LargeFileTest, DestroyingTheLastTableDeletesItsSources) {
  auto old = StereoTable(100);
  auto copy = std::make_unique<TLargeFile>(2, 44100);
  // The copy reads the same source, so resetting the old table leaves the file in place until the
  // copy goes too.
  copy->BuildDelete(0x3, *old, 10, 20);
  old.reset();
  EXPECT_FALSE(EngineTempFiles().empty());
  copy.reset();
  EXPECT_TRUE(EngineTempFiles().empty());
}
