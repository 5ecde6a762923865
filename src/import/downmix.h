// How a file's channels become the one or two the decoder delivers.
#pragma once

#include <cstdint>
#include <vector>

struct AVChannelLayout;

// The channel labels a downmix can go by: those of a file that names one position for each of
// its more than two channels; 0 for a file that leaves them unnamed (or for mono and stereo,
// which pass through as they are).
uint64_t LayoutKey(const AVChannelLayout& layout);

// The downmix of more than two channels into `outChannels`, one row of coefficients per output
// channel, and in *layout the input layout it is for; empty (and the default layout) for mono
// and stereo, which the resampler passes through as they are. Channels named by `labels` are
// mixed as their names say, unless that would leave one out (names the usual downmix does not
// know); only a low-frequency channel may be left out then, as every downmix does. Unnamed
// channels get the usual layout for their count, with nothing taken for a low-frequency channel
// to drop, since nothing says it is one; counts that have no usual layout take turns left and
// right. No row's coefficients add up to more than 1, so audio within full scale stays within it.
std::vector<double> DownmixMatrix(int inChannels, uint64_t labels, int outChannels,
                                  AVChannelLayout* layout);
