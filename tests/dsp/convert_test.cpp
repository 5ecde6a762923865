/*
 * Checks convertFromFloat, which writes float samples as little-endian integers and returns the
 * number of bytes written. It rounds to nearest, clamps outside [-1, 1] and writes NaN as zero.
 * Widths 3 and 4 both write packed three-byte samples. Widths 1 and 8 return -1, and a zero count
 * returns 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/audiodsp.h"

namespace {

TEST(ConvertFromFloat, SixteenBitRoundsAndClamps) {
  struct Case {
    float x;
    int16_t expected;
  };
  // The scale is 32768, so 0.5 becomes 16384. 1.0 would be 32768 and clamps to 32767, while -1.0
  // maps exactly to -32768.
  const Case cases[] = {
      {0.0f, 0},         {0.5f, 16384},       {-0.5f, -16384},    {1.4f / 32768, 1},
      {1.6f / 32768, 2}, {-1.6f / 32768, -2}, {1.0f, 32767},      {-1.0f, -32768},
      {2.5f, 32767},     {-7.0f, -32768},     {std::nanf(""), 0}, {4660.0f / 32768, 0x1234},
  };
  std::vector<float> src;
  for (const Case& c : cases) src.push_back(c.x);
  // Filled with 0xAA so any byte left unwritten shows as a mismatch.
  std::vector<uint8_t> out(src.size() * 2, 0xAA);
  ASSERT_EQ(convertFromFloat(src.data(), out.data(), 2, static_cast<int64_t>(src.size())),
            static_cast<int64_t>(src.size() * 2));
  for (size_t i = 0; i < src.size(); ++i) {
    const auto v = static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8));  // little-endian
    EXPECT_EQ(v, cases[i].expected) << cases[i].x;
  }
}

TEST(ConvertFromFloat, TwentyFourBitIsPackedInThreeBytes) {
  const float src[] = {0.5f, -1.0f, 1.0f, -0.25f, 3.0f / 8388608};
  // 0.5 is 0x400000, stored low byte first as 00 00 40. -0.25 is 0xE00000, stored as 00 00 E0.
  // 3/8388608 is 3, stored as 03 00 00.
  const uint8_t expected[] = {0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0xFF, 0xFF,
                              0x7F, 0x00, 0x00, 0xE0, 0x03, 0x00, 0x00};
  // Width 4 also returns 15 bytes for five samples, so it writes the same three-byte packing as
  // width 3.
  for (int width : {3, 4}) {
    std::vector<uint8_t> out(sizeof expected + 4, 0xAA);
    ASSERT_EQ(convertFromFloat(src, out.data(), width, 5), 15);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 15),
              std::vector<uint8_t>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(out[15], 0xAA);  // nothing written past the samples
  }
}

TEST(ConvertFromFloat, RefusesUnknownWidths) {
  const float src[] = {0.5f};
  uint8_t out[8] = {};
  EXPECT_EQ(convertFromFloat(src, out, 1, 1), -1);
  EXPECT_EQ(convertFromFloat(src, out, 8, 1), -1);
  EXPECT_EQ(convertFromFloat(src, out, 2, 0), 0);
}

}  // namespace
