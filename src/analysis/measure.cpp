/*
 * Measures the channels in the document's channel mask in one pass. Configure builds one record
 * per masked channel, each with its own one-channel loudness meter, and adds a joint meter, a
 * true-peak meter and a scratch buffer. It also resets result and the frame count, so it must run
 * first. Analyze walks the input in blocks of kBlockFrames and copies each measured channel into
 * picked. That copy feeds the running sums and the meters. Finish turns the sums into per-channel
 * TLevels, then combines them into the overall levels.
 */
#include "analysis/measure.h"

#include <algorithm>
#include <cmath>

#include "engine/wavfile.h"

namespace {

constexpr int kMode = EBUR128_MODE_I | EBUR128_MODE_LRA;

double Loudness(ebur128_state* st) {
  double lufs = -HUGE_VAL;
  // A missing meter and a failed query both give -inf, the same value as loudness when gating
  // leaves nothing.
  if (!st || ebur128_loudness_global(st, &lufs) != EBUR128_SUCCESS) return -HUGE_VAL;
  return lufs;
}

// NaN where there is no meter, so that no range is reported at all.
double Range(ebur128_state* st) {
  if (!st) return NAN;
  double lu = 0;
  // A meter that exists but fails the query reports 0 LU, not NaN.
  if (ebur128_loudness_range(st, &lu) != EBUR128_SUCCESS) return 0;
  return lu;
}

}  // namespace

TMeasure::TMeasure(Twavefile& document, TMeasurement& result) : TEffect(document), result(result) {}

bool TMeasure::Configure(bool /*hasSelection*/) {
  const int channels = std::clamp(Channels(), 1, 2);
  measured.clear();
  for (int c = 0; c < channels; ++c) {
    // A channel outside the mask is skipped. With mask 0b10 on stereo, only channel 1 is measured.
    // A mask selecting none returns false below, and the effect is refused.
    if (!(document.ChannelMask() >> c & 1)) continue;
    TChannel channel;
    channel.channel = c;
    channel.meter.reset(NewLoudnessMeter(1, SampleRate(), kMode));
    measured.push_back(std::move(channel));
  }
  if (measured.empty()) return false;
  // Without meters (rates too low for loudness weighting) the levels are still measured.
  meter.reset(NewLoudnessMeter(static_cast<unsigned>(measured.size()), SampleRate(), kMode));
  truePeak = std::make_unique<TTruePeakMeter>(static_cast<int>(measured.size()));
  // Holds kBlockFrames floats per measured channel, laid out one channel after another, which is
  // why the loop below works in blocks of that size.
  picked.assign(static_cast<size_t>(kBlockFrames) * measured.size(), 0.0f);
  frames = 0;
  result = {};
  return true;
}

int32_t TMeasure::Analyze(const float* buffer, int32_t count) {
  if (count <= 0) return 0;
  const int channels = std::clamp(Channels(), 1, 2);
  const size_t n = measured.size();
  for (int32_t from = 0; from < count; from += kBlockFrames) {
    const int32_t length = std::min(count - from, kBlockFrames);
    const float* in = buffer + static_cast<size_t>(from) * channels;
    for (size_t m = 0; m < n; ++m) {
      TChannel& ch = measured[m];
      double peak = ch.peak, sum = 0, squares = 0;
      float* column = picked.data() + m * kBlockFrames;
      for (int32_t f = 0; f < length; ++f) {
        // Deinterleaves: in a stereo block, frame f of channel 1 is at index 2·f + 1.
        const float x = in[static_cast<size_t>(f) * channels + ch.channel];
        column[f] = x;
        peak = std::max(peak, static_cast<double>(std::fabs(x)));
        sum += x;
        squares += static_cast<double>(x) * x;
      }
      ch.peak = peak;
      ch.sum += sum;
      ch.squares += squares;
      if (ch.meter) ebur128_add_frames_float(ch.meter.get(), column, static_cast<size_t>(length));
      truePeak->AddChannel(static_cast<int>(m), column, length);
    }
    // The joint meter takes every channel as it comes, or the one measured channel alone.
    if (meter)
      ebur128_add_frames_float(meter.get(), n == static_cast<size_t>(channels) ? in : picked.data(),
                               static_cast<size_t>(length));
  }
  // Counts frames, not samples; Finish multiplies by the channel count where it needs samples.
  frames += count;
  return count;
}

void TMeasure::Finish() {
  result.frames = frames;
  result.channels.clear();
  TLevels& all = result.overall;
  all = {};
  double sum = 0, squares = 0;
  // The true-peak meter must finish before Peak is read, or the last gaps are never examined.
  truePeak->Finish();
  for (size_t m = 0; m < measured.size(); ++m) {
    const TChannel& ch = measured[m];
    TLevels levels;
    levels.channel = ch.channel;
    levels.peak = ch.peak;
    // An empty range gives 0 rather than a division by zero.
    levels.rms = frames > 0 ? std::sqrt(ch.squares / frames) : 0;
    levels.dc = frames > 0 ? ch.sum / frames : 0;
    levels.loudness = Loudness(ch.meter.get());
    levels.range = Range(ch.meter.get());
    levels.truePeak = truePeak->Peak(static_cast<int>(m));
    result.channels.push_back(levels);
    all.peak = std::max(all.peak, levels.peak);
    all.truePeak = std::max(all.truePeak, levels.truePeak);
    sum += ch.sum;
    squares += ch.squares;
  }
  // Overall RMS and DC average over every sample of the measured channels: 1000 stereo frames make
  // 2000 samples.
  const double samples = static_cast<double>(frames) * measured.size();
  all.rms = samples > 0 ? std::sqrt(squares / samples) : 0;
  all.dc = samples > 0 ? sum / samples : 0;
  // The overall loudness comes from the joint meter, not from combining the per-channel loudness
  // values.
  all.loudness = Loudness(meter.get());
  all.range = Range(meter.get());
}

bool MeasureCommand(Twavefile& doc, TMeasurement& result, bool hasSelection, int64_t start,
                    int64_t end) {
  if (!doc.Ready()) return false;
  return doc.RunEffect(std::make_unique<TMeasure>(doc, result),
                       {"Measuring...", okAnalyse, true, false}, hasSelection, start, end);
}
