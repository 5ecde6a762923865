// Real FFT over FFTW (single precision). Plans are made once per object on aligned buffers of
// its own, so callers may pass any buffer (and the same one for input and output).
#include <fftw3.h>

#include <algorithm>
#include <mutex>

#include "dsp/audiodsp.h"

namespace audiodsp {

namespace {

// FFTW's planner is not thread-safe; only fftwf_execute is.
std::mutex& PlannerLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

struct FFT {
  ~FFT() {
    std::lock_guard<std::mutex> guard(PlannerLock());
    if (forward) fftwf_destroy_plan(forward);
    if (inverse) fftwf_destroy_plan(inverse);
    fftwf_free(real);
    fftwf_free(bins);
  }

  int n = 0;
  float* real = nullptr;
  fftwf_complex* bins = nullptr;  // n/2 + 1
  fftwf_plan forward = nullptr, inverse = nullptr;
};

}  // namespace audiodsp

using audiodsp::FFT;

FFT* NewFFT(int n, int flags) {
  if (n < 2 || n % 2 != 0 || (flags != 0 && flags != 1)) return nullptr;
  auto h = std::make_unique<FFT>();
  h->n = n;
  h->real = fftwf_alloc_real(static_cast<size_t>(n));
  h->bins = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
  if (!h->real || !h->bins) return nullptr;
  const unsigned mode = (flags == 1 ? FFTW_MEASURE : FFTW_ESTIMATE) | FFTW_DESTROY_INPUT;
  {
    std::lock_guard<std::mutex> guard(audiodsp::PlannerLock());
    h->forward = fftwf_plan_dft_r2c_1d(n, h->real, h->bins, mode);
    h->inverse = fftwf_plan_dft_c2r_1d(n, h->bins, h->real, mode);
  }
  if (!h->forward || !h->inverse) return nullptr;
  return h.release();
}

int FFT_process(FFT* h, const float* src, float* dst, int inverse) {
  if (!h || !src || !dst || (inverse != 0 && inverse != 1)) return -1;
  const int n = h->n, half = n / 2;
  if (inverse == 0) {
    std::copy(src, src + n, h->real);
    fftwf_execute(h->forward);
    for (int k = 0; k < half; ++k) {
      dst[2 * k] = h->bins[k][0];
      dst[2 * k + 1] = k == 0 ? 0.0f : h->bins[k][1];
    }
  } else {
    for (int k = 0; k < half; ++k) {
      h->bins[k][0] = src[2 * k];
      h->bins[k][1] = k == 0 ? 0.0f : src[2 * k + 1];
    }
    h->bins[half][0] = h->bins[half][1] = 0.0f;
    fftwf_execute(h->inverse);
    std::copy(h->real, h->real + n, dst);
  }
  return 0;
}

void DeleteFFT(FFT* h) { std::unique_ptr<FFT> owned(h); }
