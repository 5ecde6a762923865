/*
 * Checks a 31-band graphic EQ through its impulse response. One band must give its gain at its own
 * centre and 0 dB at the other centres. All bands at +12 dB must give a flat raise, alternating
 * ±12 dB must stay accurate at the centres, and flat settings or a band above Nyquist must pass
 * audio bit for bit. A 40 dB gain must behave exactly like 12 dB, and bands outside 1 to 31 or a
 * zero rate are refused.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp/audiodsp.h"
#include "signals.h"

namespace {

// The EQ's impulse response (one channel), long enough for the 20 Hz band to die out.
std::vector<double> ImpulseResponse(audiodsp::EQ* eq) {
  // 2^17 = 131072 frames is exactly 32 blocks of 4096, so the loop below never overruns the
  // buffers.
  const int frames = 1 << 17;
  std::vector<float> in(frames, 0.0f), out(frames);
  in[0] = 1.0f;
  for (int done = 0; done < frames; done += 4096) {
    EQ_process(eq, in.data() + done, out.data() + done, 4096);
  }
  return {out.begin(), out.end()};
}

double GainDb(const std::vector<double>& h, double freq, int rate) {
  return dsptest::ToDb(std::abs(dsptest::Response(h, freq / rate)));
}

TEST(EQ, OneBandGivesItsGainAtItsCentreAndLeavesTheOtherCentres) {
  struct Case {
    int rate, band;
    float gain;
  };
  for (const Case& c : {Case{44100, 1, 12}, Case{44100, 18, 12}, Case{44100, 31, 12},
                        Case{48000, 25, 12}, Case{48000, 10, -12}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, band " << c.band << ", " << c.gain);
    audiodsp::Handle<audiodsp::EQ> eq(NewEQ(c.rate, 1));
    ASSERT_EQ(EQ_setparam(eq.get(), c.band, c.gain), 0);
    const auto h = ImpulseResponse(eq.get());
    for (int band = 1; band <= 31; ++band) {
      // Only the set band may move its centre; every other centre must stay within 0.5 dB of flat.
      const double expected = band == c.band ? c.gain : 0.0;
      EXPECT_NEAR(GainDb(h, audiodsp::EQBandCentre(band), c.rate), expected, 0.5) << band;
    }
  }
}

TEST(EQ, AllBandsRaisedGiveAFlatRaise) {
  // Independent sections would pile their skirts up to some +20 dB; the solved gains keep the
  // whole range near the sliders, between the centres too.
  const int rate = 44100;
  audiodsp::Handle<audiodsp::EQ> eq(NewEQ(rate, 2));
  for (int band = 1; band <= 31; ++band) ASSERT_EQ(EQ_setparam(eq.get(), band, 12.0f), 0);
  const int frames = 1 << 17;
  std::vector<float> in(2 * frames, 0.0f), out(2 * frames);
  // Both channels get the same impulse, so the two responses must come out identical.
  in[0] = in[1] = 1.0f;
  EQ_process(eq.get(), in.data(), out.data(), frames);
  const auto left = dsptest::Channel(out, 2, 0), right = dsptest::Channel(out, 2, 1);
  EXPECT_EQ(left, right);
  // Sweeps from 25 Hz in 5% steps, landing between centres as well as on them, and each point must
  // be within 1 dB of +12.
  for (double f = 25.0; f < 16000.0; f *= 1.05) EXPECT_NEAR(GainDb(left, f, rate), 12.0, 1.0) << f;
}

TEST(EQ, AlternatingExtremesStayAccurateAtTheCentres) {
  const int rate = 48000;
  audiodsp::Handle<audiodsp::EQ> eq(NewEQ(rate, 1));
  // Odd bands are set to +12 dB and even bands to -12 dB, the largest step between neighbours; the
  // return values are not checked.
  for (int band = 1; band <= 31; ++band) EQ_setparam(eq.get(), band, band % 2 ? 12.0f : -12.0f);
  const auto h = ImpulseResponse(eq.get());
  for (int band = 1; band <= 31; ++band) {
    EXPECT_NEAR(GainDb(h, audiodsp::EQBandCentre(band), rate), band % 2 ? 12.0 : -12.0, 0.5)
        << band;
  }
}

TEST(EQ, FlatSettingsAndBandsAboveNyquistPassTheSignalUnchanged) {
  // At 22050 Hz the top band (20 kHz) has no room below Nyquist and is left out.
  for (int topBand : {0, 31}) {
    audiodsp::Handle<audiodsp::EQ> eq(NewEQ(22050, 2));
    if (topBand) {
      ASSERT_EQ(EQ_setparam(eq.get(), topBand, 12.0f), 0);
    }
    const auto in = dsptest::Sine(1000, 22050, 8192, 0.5, 2);
    std::vector<float> out(in.size());
    EQ_process(eq.get(), in.data(), out.data(), 8192);
    EXPECT_EQ(in, out);
  }
}

TEST(EQ, GainsAreClampedAndBadBandsRefused) {
  audiodsp::Handle<audiodsp::EQ> a(NewEQ(44100, 1)), b(NewEQ(44100, 1));
  EXPECT_EQ(EQ_setparam(a.get(), 18, 40.0f), 0);
  EXPECT_EQ(EQ_setparam(b.get(), 18, 12.0f), 0);
  // An exact match: the 40 dB request must give the same response as 12 dB.
  EXPECT_EQ(ImpulseResponse(a.get()), ImpulseResponse(b.get()));
  // Band numbers run from 1 to 31, so 0 and 32 are refused.
  EXPECT_LT(EQ_setparam(a.get(), 0, 1.0f), 0);
  EXPECT_LT(EQ_setparam(a.get(), 32, 1.0f), 0);
  EXPECT_EQ(NewEQ(0, 1), nullptr);
}

}  // namespace
