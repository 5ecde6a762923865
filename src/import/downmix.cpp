#include "import/downmix.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <bit>
#include <cmath>

uint64_t LayoutKey(const AVChannelLayout& layout) {
  if (layout.nb_channels <= 2 || layout.order != AV_CHANNEL_ORDER_NATIVE) return 0;
  if (std::popcount(layout.u.mask) != layout.nb_channels) return 0;
  return layout.u.mask;
}

std::vector<double> DownmixMatrix(int inChannels, uint64_t labels, int outChannels,
                                  AVChannelLayout* layout) {
  if (inChannels <= 2) {
    av_channel_layout_default(layout, inChannels);
    return {};
  }
  AVChannelLayout out{};
  av_channel_layout_default(&out, outChannels);
  auto build = [&](double lfeLevel, bool lfeMayGo) -> std::vector<double> {
    // The library walks a whole table of its largest channel count, whatever the layouts
    // use, so it gets one of that size (reading past a smaller one crashed); the rows and
    // columns that matter are copied out.
    constexpr int kTable = 64;
    if (inChannels > kTable || outChannels > kTable) return {};
    std::vector<double> table(static_cast<size_t>(kTable) * kTable, 0.0);
    // Scaled so that no output row adds up to more than 1: channels within full scale, however
    // they line up, mix to two within it (unscaled, in-phase 5.1 reached 2.41).
    if (swr_build_matrix2(layout, &out, M_SQRT1_2, M_SQRT1_2, lfeLevel, 1.0, 1.0, table.data(),
                          kTable, AV_MATRIX_ENCODING_NONE, nullptr) < 0)
      return {};
    std::vector<double> matrix(static_cast<size_t>(outChannels) * inChannels, 0.0);
    for (int o = 0; o < outChannels; ++o)
      for (int c = 0; c < inChannels; ++c)
        matrix[static_cast<size_t>(o) * inChannels + c] =
            table[static_cast<size_t>(o) * kTable + c];
    for (int c = 0; c < inChannels; ++c) {
      const AVChannel channel = av_channel_layout_channel_from_index(layout, c);
      if (lfeMayGo && (channel == AV_CHAN_LOW_FREQUENCY || channel == AV_CHAN_LOW_FREQUENCY_2))
        continue;
      bool heard = false;
      for (int o = 0; o < outChannels; ++o) heard = heard || matrix[o * inChannels + c] != 0.0;
      if (!heard) return {};
    }
    return matrix;
  };
  std::vector<double> matrix;
  if (labels != 0 && av_channel_layout_from_mask(layout, labels) == 0) {
    matrix = build(0.0, true);
    if (!matrix.empty()) return matrix;
    av_channel_layout_uninit(layout);
  }
  av_channel_layout_default(layout, inChannels);
  if (layout->order == AV_CHANNEL_ORDER_NATIVE) {
    matrix = build(1.0, false);
    if (!matrix.empty()) return matrix;
  }
  av_channel_layout_uninit(layout);
  layout->order = AV_CHANNEL_ORDER_UNSPEC;
  layout->nb_channels = inChannels;
  matrix.assign(static_cast<size_t>(outChannels) * inChannels, 0.0);
  for (int c = 0; c < inChannels; ++c) {
    const int side = c % outChannels;
    const int onSide = (inChannels - side + outChannels - 1) / outChannels;  // sharing this side
    matrix[static_cast<size_t>(side) * inChannels + c] = 1.0 / onSide;
  }
  return matrix;
}
