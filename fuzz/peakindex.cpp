// A peak-index snapshot file of any content (a history step's saved index, cut short by a full
// disk or damaged on it): reading it gives whole blocks per channel and never more than the
// file holds, saving gives the same bytes back, and the index stays usable for block edits.
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/cache.h"
#include "scratch.h"

namespace {
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  // The first byte picks the channel count, the next four an edit range; the rest is the file.
  const int channels = (data[0] & 1) + 1;
  uint16_t a = 0, b = 0;
  std::memcpy(&a, data + 1, 2);
  std::memcpy(&b, data + 3, 2);
  const std::string path = WriteScratch("snapshot", data + 5, size - 5);

  TFilter index(1);
  index.LoadFromFile(channels, path);
  FUZZ_CHECK(index.Channels() == channels);
  const int64_t blocks = static_cast<int64_t>(size - 5) / 8 / channels;
  FUZZ_CHECK(index.BlockCount() == blocks);
  for (const auto& row : index.Data()) FUZZ_CHECK(static_cast<int64_t>(row.size()) == blocks);

  const std::string copy = ScratchFolder() + "snapshot-copy";
  index.SaveToFile(copy);
  const std::string written = ReadAll(copy);
  FUZZ_CHECK(written.size() == static_cast<size_t>(blocks * 8 * channels));
  FUZZ_CHECK(std::memcmp(written.data(), data + 5, written.size()) == 0);

  float peaks[2];
  index.ChannelPeaks(peaks);

  // Cropping to any range inside the audio keeps exactly that range's blocks.
  const int64_t length = blocks * kIndexBlock;
  if (length > 0) {
    int64_t start = a % (length + 1), end = b % (length + 1);
    if (start > end) std::swap(start, end);
    TFilter cropped(channels);
    cropped.Assign(index);
    cropped.CropBlocks(0xFFFF, start, end);
    const int64_t n = end > start ? (end - start + kIndexBlock - 1) / kIndexBlock : 0;
    FUZZ_CHECK(cropped.BlockCount() == n);
    for (int c = 0; c < channels; ++c)
      for (int64_t i = 0; i < n && start / kIndexBlock + i < blocks; ++i)
        FUZZ_CHECK(std::memcmp(&cropped.Data()[c][i], &index.Data()[c][start / kIndexBlock + i],
                               sizeof(Tindextype)) == 0);
  }
  return 0;
}
