/*
 * Fits an autoregressive prediction-error filter to a windowed block and uses it to rebuild a run
 * of missing samples. EstimateAr forms the windowed autocorrelation and runs the Levinson–Durbin
 * recursion. Its a[] is what GapInterpolator::Fill takes: Fill builds the autocorrelation of a and
 * the banded normal equations for the unknown samples, then solves them by banded Cholesky in
 * buffers sized once by the constructor.
 */
#include "dsp/armodel.h"

#include <algorithm>
#include <cmath>

namespace audiodsp {

void EstimateAr(const double* x, const double* window, int n, int order, double* a, double* r) {
  for (int lag = 0; lag <= order; ++lag) {
    double s = 0.0;
    for (int i = 0; i + lag < n; ++i) s += x[i] * window[i] * x[i + lag] * window[i + lag];
    r[lag] = s;
  }
  std::fill(a, a + order + 1, 0.0);
  a[0] = 1.0;
  // Zero energy, or NaN, leaves the filter at (1, 0, …).
  if (!(r[0] > 1e-30)) return;
  // A faint white-noise floor keeps the recursion stable on pure tones.
  double err = r[0] * (1.0 + 1e-9);
  for (int i = 1; i <= order; ++i) {
    double acc = r[i];
    for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
    const double k = -acc / err;
    // Pairs j and i-j are updated together from their old values, so no scratch copy is needed;
    // the middle element, where j == i-j, is written once.
    for (int j = 1; j <= i / 2; ++j) {
      const double lo = a[j], hi = a[i - j];
      a[j] = lo + k * hi;
      if (j != i - j) a[i - j] = hi + k * lo;
    }
    a[i] = k;
    // The error shrinks by 1 - k²; a reflection coefficient of magnitude 1 or more ends the
    // recursion early.
    err *= 1.0 - k * k;
    if (!(err > 0.0)) break;
  }
}

GapInterpolator::GapInterpolator(int order, int maxRun)
    : order_(order),
      maxRun_(maxRun),
      acf_(static_cast<size_t>(order) + 1),
      band_(static_cast<size_t>(maxRun) * (static_cast<size_t>(order) + 1)),
      rhs_(static_cast<size_t>(maxRun)) {}

bool GapInterpolator::Fill(double* x, int start, int end, const double* a) {
  const int m = end - start;
  const int p = order_;
  // Bounding m by maxRun keeps band_ and rhs_, sized for maxRun, large enough.
  if (m <= 0 || m > maxRun_) return false;
  for (int lag = 0; lag <= p; ++lag) {
    double s = 0.0;
    for (int k = 0; k + lag <= p; ++k) s += a[k] * a[k + lag];
    acf_[lag] = s;
  }
  // Normal equations: Σ_j acf(|i-j|)·x_j = -Σ_{known j} acf(|i-j|)·x_j, a banded Toeplitz system.
  for (int i = 0; i < m; ++i) {
    const int n = start + i;
    double s = 0.0;
    for (int d = 1; d <= p; ++d) {
      // Neighbours outside [start, end) are known samples and move to the right-hand side, which
      // is why x must be valid order samples beyond each end.
      if (n - d < start) s += acf_[d] * x[n - d];
      if (n + d >= end) s += acf_[d] * x[n + d];
    }
    rhs_[i] = -s;
  }
  // Banded Cholesky: band_[i·(p+1) + d] = L(i, i-d).
  const size_t w = static_cast<size_t>(p) + 1;
  auto L = [&](int i, int j) -> double& { return band_[static_cast<size_t>(i) * w + (i - j)]; };
  for (int i = 0; i < m; ++i) {
    for (int j = std::max(0, i - p); j <= i; ++j) {
      double s = acf_[i - j];
      // A tiny lift of the diagonal guards the factorisation against round-off.
      if (i == j) s *= 1.0 + 1e-12;
      for (int k = std::max(0, i - p); k < j; ++k) s -= L(i, k) * L(j, k);
      if (i == j) {
        // A non-positive pivot means the system cannot be factored; the function returns before x
        // is touched.
        if (!(s > 0.0)) return false;
        L(i, i) = std::sqrt(s);
      } else {
        L(i, j) = s / L(j, j);
      }
    }
  }
  // Forward substitution with L, then back substitution with Lᵀ, both reusing rhs_ in place.
  for (int i = 0; i < m; ++i) {
    double s = rhs_[i];
    for (int k = std::max(0, i - p); k < i; ++k) s -= L(i, k) * rhs_[k];
    rhs_[i] = s / L(i, i);
  }
  for (int i = m - 1; i >= 0; --i) {
    double s = rhs_[i];
    for (int k = i + 1; k <= std::min(m - 1, i + p); ++k) s -= L(k, i) * rhs_[k];
    rhs_[i] = s / L(i, i);
  }
  for (int i = 0; i < m; ++i) {
    // Every value is checked before any is copied, so on failure x is left as it was.
    if (!std::isfinite(rhs_[i])) return false;
  }
  std::copy(rhs_.begin(), rhs_.begin() + m, x + start);
  return true;
}

}  // namespace audiodsp
