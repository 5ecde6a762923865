/*
 * Drives the SRC2 sample-rate and channel converter through its byte-counted C interface and
 * checks what comes out. It covers tone frequency, phase and purity after 44100 to 48000 Hz,
 * channel downmix and upmix, output length against the rate ratio, identical output after a flush,
 * bounded writes at extreme ratios with tiny destinations, and refusal of formats it cannot map.
 * Convert feeds every test: each block goes to SRC2_process, then SRC2_drain is called until it
 * returns nothing, and SRC2_flush plus a last drain end the stream.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp/audiodsp.h"
#include "signals.h"

namespace {

// Converts a whole stream in blocks of `block` frames into a destination of `room` frames, as
// the format conversion does: each call's output, then the drained rest.
std::vector<float> Convert(audiodsp::SRC2* h, const std::vector<float>& in, int srcCh, int dstCh,
                           int block = 4096, int64_t room = 65536) {
  const int64_t frames = static_cast<int64_t>(in.size()) / srcCh;
  // A guard after the room catches a write past it.
  constexpr float kGuard = 12345.0f;
  // The destination holds room frames plus 64 spare floats preset to the guard value; only the
  // first spare float is checked after each call.
  std::vector<float> out, buf(static_cast<size_t>(room * dstCh + 64), kGuard);
  // Sizes are in bytes of 32-bit floats, so a room of 65536 stereo frames is 524288 bytes.
  const int64_t roomBytes = room * 4 * dstCh;
  int64_t bytes = -1;
  // take checks each call's result, checks that it wrote whole frames within the room, appends the
  // written floats and reports whether any came; a false return is what ends the drain loop.
  auto take = [&](int result) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bytes % (4 * dstCh), 0);
    EXPECT_LE(bytes, roomBytes);
    EXPECT_EQ(buf[static_cast<size_t>(room * dstCh)], kGuard);
    out.insert(out.end(), buf.begin(), buf.begin() + bytes / 4);
    return bytes > 0;
  };
  auto drain = [&] {
    while (take(SRC2_drain(h, buf.data(), roomBytes, &bytes))) {
    }
  };
  for (int64_t done = 0; done < frames; done += block) {
    const int64_t n = std::min<int64_t>(block, frames - done);
    take(SRC2_process(h, in.data() + done * srcCh, n * 4 * srcCh, buf.data(), roomBytes, &bytes));
    drain();
  }
  take(SRC2_flush(h, buf.data(), roomBytes, &bytes));
  drain();
  return out;
}

TEST(SRC2, ConvertsA1kHzToneFrom44100To48000Cleanly) {
  const int in = 44100, outRate = 48000;
  const int64_t frames = 2 * in;
  audiodsp::Handle<audiodsp::SRC2> h(NewSRC2(in, outRate, 1, 1, 16, 16, 1));
  ASSERT_NE(h, nullptr);
  const auto y = Convert(h.get(), dsptest::Sine(1000, in, frames, 0.9), 1, 1);
  // Two seconds at 44100 Hz are 88200 frames, which at 48000 Hz makes 96000.
  EXPECT_NEAR(static_cast<double>(y.size()), 96000.0, 2.0);
  // Away from the stream's ends, the tone is where it was (same frequency, same phase: the
  // filter's delay is taken out) with distortion and noise far down.
  const auto x = dsptest::Channel(y, 1, 0);
  // The fit skips 4800 frames, a tenth of a second, at each end.
  const auto fit = dsptest::FitTone(x, 1000, outRate, 4800, x.size() - 4800);
  EXPECT_NEAR(fit.amplitude, 0.9, 0.9 * 0.001);
  // The residual is compared with the tone's RMS, which is its amplitude over √2.
  EXPECT_LT(dsptest::ToDb(fit.residualRms / (fit.amplitude / std::sqrt(2.0))), -90.0);
  const auto ideal = dsptest::Sine(1000, outRate, static_cast<int64_t>(x.size()), 0.9);
  for (size_t i = 4800; i < x.size() - 4800; i += 97) ASSERT_NEAR(x[i], ideal[i], 1e-3) << i;
}

TEST(SRC2, MapsChannelsAndKeepsTheStreamLength) {
  struct Case {
    int srcRate, dstRate, srcCh, dstCh;
  };
  const int64_t frames = 30000;
  for (const Case& c :
       {Case{44100, 44100, 2, 2}, Case{44100, 44100, 2, 1}, Case{48000, 48000, 1, 2},
        Case{48000, 8000, 2, 2}, Case{8000, 96000, 1, 2}, Case{48000, 22050, 2, 1}}) {
    SCOPED_TRACE(testing::Message()
                 << c.srcRate << "/" << c.srcCh << " -> " << c.dstRate << "/" << c.dstCh);
    // Left and right carry different tones at different levels.
    std::vector<float> in(static_cast<size_t>(frames * c.srcCh));
    for (int64_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / c.srcRate;
      in[i * c.srcCh] = static_cast<float>(0.6 * std::sin(2 * dsptest::kPi * 300 * t));
      if (c.srcCh == 2)
        in[i * 2 + 1] = static_cast<float>(0.2 * std::sin(2 * dsptest::kPi * 500 * t));
    }
    audiodsp::Handle<audiodsp::SRC2> h(NewSRC2(c.srcRate, c.dstRate, c.srcCh, c.dstCh, 16, 16, 1));
    ASSERT_NE(h, nullptr);
    const auto out = Convert(h.get(), in, c.srcCh, c.dstCh, 1000);
    // The expected length is frames·dstRate/srcRate rounded to nearest in integers: 30000 frames
    // from 48000 to 22050 Hz give (661500000 + 24000) / 48000 = 13781.
    const int64_t expected = (frames * c.dstRate + c.srcRate / 2) / c.srcRate;
    ASSERT_EQ(static_cast<int64_t>(out.size()), expected * c.dstCh);
    const size_t from = static_cast<size_t>(expected / 10),
                 to = static_cast<size_t>(expected * 9 / 10);
    auto amplitude = [&](int ch, double f) {
      return dsptest::FitTone(dsptest::Channel(out, c.dstCh, ch), f, c.dstRate, from, to).amplitude;
    };
    if (c.srcRate == c.dstRate && c.srcCh == c.dstCh) {
      EXPECT_EQ(out, in);  // same format: still resampled, and unchanged
    } else if (c.dstCh < c.srcCh) {
      // A downmix averages the channels: 0.6/2 = 0.3 at 300 Hz and 0.2/2 = 0.1 at 500 Hz.
      EXPECT_NEAR(amplitude(0, 300), 0.3, 0.001);  // the mean of the two channels
      EXPECT_NEAR(amplitude(0, 500), 0.1, 0.001);
    } else if (c.dstCh > c.srcCh) {
      // An upmix copies the one source channel into both, sample for sample.
      for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]) << i;
      EXPECT_NEAR(amplitude(0, 300), 0.6, 0.001);
    } else {
      EXPECT_NEAR(amplitude(0, 300), 0.6, 0.001);
      EXPECT_NEAR(amplitude(1, 500), 0.2, 0.001);
    }
  }
}

TEST(SRC2, FlushStartsANewStream) {
  audiodsp::Handle<audiodsp::SRC2> h(NewSRC2(44100, 32000, 2, 2, 16, 16, 1));
  const auto in = dsptest::Sine(440, 44100, 10000, 0.5, 2);
  const auto first = Convert(h.get(), in, 2, 2);
  // The second run reuses the handle after the first run's flush, with blocks of 333 frames. It
  // must match the first within 1e-6, so the flush leaves nothing behind from the earlier stream.
  const auto second = Convert(h.get(), in, 2, 2, 333);
  EXPECT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) ASSERT_NEAR(first[i], second[i], 1e-6) << i;
}

// The destination bounds every call however far apart the rates are, and the stream still gets
// its full length: a 7 Hz file to 44,100 Hz makes 6,300 frames of each one.
TEST(SRC2, KeepsWithinTheDestinationAtExtremeRatios) {
  struct Case {
    int srcRate, dstRate, srcCh, dstCh;
    int64_t frames, room;
  };
  for (const Case& c : {Case{7, 44100, 2, 2, 10000, 786432}, Case{1, 96000, 1, 2, 50, 4096},
                        Case{50, 48000, 2, 1, 3000, 1000}, Case{6144000, 8000, 2, 2, 200000, 64},
                        Case{1, 262144, 1, 1, 3, 786432}, Case{44100, 48000, 2, 2, 20000, 17}}) {
    SCOPED_TRACE(testing::Message() << c.srcRate << "/" << c.srcCh << " -> " << c.dstRate << "/"
                                    << c.dstCh << " room " << c.room);
    audiodsp::Handle<audiodsp::SRC2> h(NewSRC2(c.srcRate, c.dstRate, c.srcCh, c.dstCh, 16, 16, 1));
    ASSERT_NE(h, nullptr);
    // Each case's tone is a tenth of its source rate.
    const auto in = dsptest::Sine(0.1 * c.srcRate, c.srcRate, c.frames, 0.5, c.srcCh);
    const auto out = Convert(h.get(), in, c.srcCh, c.dstCh, 4096, c.room);
    // The length is checked against the exact ratio rounded to nearest, computed in long double;
    // rooms as small as 17 frames must still deliver all of it.
    const long double exact = static_cast<long double>(c.frames) * c.dstRate / c.srcRate;
    ASSERT_EQ(static_cast<int64_t>(out.size()), std::llround(exact) * c.dstCh);
    for (float x : out) ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 2.0f) << x;
  }
}

TEST(SRC2, RefusesWhatItCannotMap) {
  EXPECT_EQ(NewSRC2(44100, 48000, 2, 3, 16, 16, 1), nullptr);
  EXPECT_EQ(NewSRC2(0, 48000, 1, 1, 16, 16, 1), nullptr);
  EXPECT_EQ(NewSRC2(1, 6144000, 1, 1, 16, 16, 1), nullptr);  // soxr would never finish
  EXPECT_EQ(NewSRC2(6144000, 7, 1, 1, 16, 16, 1), nullptr);
  EXPECT_EQ(NewSRC2(44100, 48000, 1, 1, 16, 16, 5), nullptr);
  audiodsp::Handle<audiodsp::SRC2> h(NewSRC2(44100, 48000, 1, 1, 16, 16, 1));
  int64_t bytes = 123;
  // A refused call also sets the byte count to 0, overwriting the 123 stored before it.
  EXPECT_LT(SRC2_process(h.get(), nullptr, 400, nullptr, 4096, &bytes), 0);
  EXPECT_EQ(bytes, 0);
}

}  // namespace
