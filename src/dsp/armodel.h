// Autoregressive modelling for click repair: coefficient estimation and least-squares
// interpolation of a run of missing samples from their surroundings.
#pragma once

#include <vector>

namespace audiodsp {

// Estimates the prediction-error filter a[0..order] (a[0] = 1, so that e[n] = Σ a[k]·x[n-k]) of
// the n samples x·window by the autocorrelation method. Silence gives a = (1, 0, …).
// `r` is scratch for order + 1 values.
void EstimateAr(const double* x, const double* window, int n, int order, double* a, double* r);

// Replaces x[start, end) by the values that minimise the energy of the prediction error
// Σ_n (Σ_k a[k]·x[n-k])² given every other sample; x must be valid from start - order to
// end + order. Storage for runs up to maxRun samples is taken once.
class GapInterpolator {
 public:
  GapInterpolator(int order, int maxRun);
  // Answers false (and leaves x alone) when the run is too long or the system is singular.
  bool Fill(double* x, int start, int end, const double* a);

 private:
  int order_;
  int maxRun_;
  std::vector<double> acf_;   // autocorrelation of a, lags 0..order
  std::vector<double> band_;  // banded Cholesky factor, (order + 1) per row
  std::vector<double> rhs_;
};

}  // namespace audiodsp
