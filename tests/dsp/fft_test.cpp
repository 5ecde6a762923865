/*
 * Checks the audiodsp real FFT through its C interface. A forward transform of DC, a sine and a
 * cosine puts each in its own bin, for both a power-of-two size and 1000. A forward then inverse
 * transform returns n times the input, apart from the Nyquist term the packed spectrum drops.
 * Sizes and directions it cannot take are refused.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp/audiodsp.h"
#include "signals.h"

namespace {

TEST(FFT, PutsEachComponentInItsBin) {
  for (int n : {1024, 1000}) {
    SCOPED_TRACE(n);
    // DC, a sine on bin 37 and a cosine on bin 100, transformed in place.
    std::vector<float> buf(n);
    for (int i = 0; i < n; ++i) {
      buf[i] = static_cast<float>(0.25 + 0.5 * std::sin(2 * dsptest::kPi * 37 * i / n) +
                                  0.125 * std::cos(2 * dsptest::kPi * 100 * i / n));
    }
    audiodsp::Handle<audiodsp::FFT> h(NewFFT(n, 0));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(FFT_process(h.get(), buf.data(), buf.data(), 0), 0);
    // Bin k sits at buf[2k] and buf[2k+1]. DC gives 0.25·n, a sine of amplitude A gives an
    // imaginary part of -A·n/2, and a cosine a real part of A·n/2, so for n = 1024 bin 37 expects
    // -256.
    const double half = n / 2.0;
    for (int k = 0; k < n / 2; ++k) {
      double re = 0.0, im = 0.0;
      if (k == 0) re = 0.25 * n;
      if (k == 37) im = -0.5 * half;
      if (k == 100) re = 0.125 * half;
      ASSERT_NEAR(buf[2 * k], re, 1e-3) << k;
      ASSERT_NEAR(buf[2 * k + 1], im, 1e-3) << k;
    }
  }
}

TEST(FFT, InverseUndoesTheForwardTimesN) {
  const int n = 512;
  std::vector<float> x(n), spectrum(n), back(n);
  for (int i = 0; i < n; ++i) x[i] = static_cast<float>(std::sin(0.3 * i) * std::exp(-0.01 * i));
  x[0] = 0.0f;
  audiodsp::Handle<audiodsp::FFT> h(NewFFT(n, 1));
  ASSERT_EQ(FFT_process(h.get(), x.data(), spectrum.data(), 0), 0);
  // The dropped Nyquist bin carries Σ(-1)^i·x[i]; take it out of the expectation.
  double nyquist = 0.0;
  for (int i = 0; i < n; ++i) nyquist += (i % 2 ? -1.0 : 1.0) * x[i];
  ASSERT_EQ(FFT_process(h.get(), spectrum.data(), back.data(), 1), 0);
  for (int i = 0; i < n; ++i) {
    ASSERT_NEAR(back[i], n * x[i] - (i % 2 ? -nyquist : nyquist), 1e-3) << i;
  }
}

TEST(FFT, RefusesBadSizes) {
  EXPECT_EQ(NewFFT(0, 0), nullptr);
  EXPECT_EQ(NewFFT(1023, 0), nullptr);
  EXPECT_EQ(NewFFT(1024, 9), nullptr);
  audiodsp::Handle<audiodsp::FFT> h(NewFFT(8, 0));
  float buf[8] = {};
  EXPECT_LT(FFT_process(h.get(), buf, buf, 2), 0);
}

}  // namespace
