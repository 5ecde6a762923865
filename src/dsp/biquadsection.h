// One biquad section in transposed direct form II, computed in double precision so that low
// cut-offs and high gains keep their accuracy on float audio.
#pragma once

#include <cmath>

#include "dsp/audiodsp.h"

namespace audiodsp {

class BiquadSection {
 public:
  struct State {
    double s1 = 0.0, s2 = 0.0;
  };

  void Set(const BiquadCoefficients& c) { c_ = c; }
  const BiquadCoefficients& Coefficients() const { return c_; }

  double Step(State& st, double x) const {
    const double y = c_.b0 * x + st.s1;
    st.s1 = c_.b1 * x - c_.a1 * y + st.s2;
    st.s2 = c_.b2 * x - c_.a2 * y;
    return y;
  }

  // Filters `frames` samples taken `stride` floats apart.
  void Run(State& st, const float* src, float* dst, int frames, int stride) const {
    State s = st;
    for (int i = 0; i < frames; ++i) {
      dst[static_cast<long>(i) * stride] =
          static_cast<float>(Step(s, src[static_cast<long>(i) * stride]));
    }
    FlushDenormals(s);
    st = s;
  }

  // Filters two interleaved channels in one pass. Each channel's recurrence waits on its own
  // last result; stepping both together lets the processor overlap them, with the same
  // arithmetic per channel as Run.
  void RunPair(State& left, State& right, float* x, int frames) const {
    State a = left, b = right;
    for (long i = 0; i < 2L * frames; i += 2) {
      x[i] = static_cast<float>(Step(a, x[i]));
      x[i + 1] = static_cast<float>(Step(b, x[i + 1]));
    }
    FlushDenormals(a);
    FlushDenormals(b);
    left = a;
    right = b;
  }

  // Tiny state values decay through the denormal range slowly and cost a lot of time there.
  static void FlushDenormals(State& s) {
    if (std::abs(s.s1) < 1e-30) s.s1 = 0.0;
    if (std::abs(s.s2) < 1e-30) s.s2 = 0.0;
  }

 private:
  BiquadCoefficients c_;
};

}  // namespace audiodsp
