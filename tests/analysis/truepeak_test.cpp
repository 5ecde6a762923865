// The true-peak meter against the ideal: the band-limited waveform of the whole signal, read
// 16 times between every two samples through the FFT (zero-padding the spectrum). The signals
// are silent at both ends, so the FFT's wrap-around adds nothing.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis/truepeak.h"
#include "dsp/audiodsp.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kRate = 44100;
constexpr int kLength = 1 << 16;

double IdealTruePeak(const std::vector<float>& x) {
  const int n = static_cast<int>(x.size()), up = 16 * n;
  // Single precision (the library the program links) is accurate to far below 0.001 dB here.
  std::vector<float> in(x.begin(), x.end());
  std::vector<std::complex<float>> spectrum(static_cast<size_t>(up / 2 + 1));
  fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, in.data(),
                                             reinterpret_cast<fftwf_complex*>(spectrum.data()),
                                             FFTW_ESTIMATE);
  fftwf_execute(forward);
  fftwf_destroy_plan(forward);
  spectrum[static_cast<size_t>(n / 2)] *= 0.5f;  // the Nyquist bin splits between ±n/2
  std::fill(spectrum.begin() + n / 2 + 1, spectrum.end(), 0.0f);
  std::vector<float> out(static_cast<size_t>(up));
  fftwf_plan backward = fftwf_plan_dft_c2r_1d(
      up, reinterpret_cast<fftwf_complex*>(spectrum.data()), out.data(), FFTW_ESTIMATE);
  fftwf_execute(backward);
  fftwf_destroy_plan(backward);
  double peak = 0;
  for (float v : out) peak = std::max(peak, std::fabs(static_cast<double>(v)) / n);
  return peak;
}

// Fades in and out over 2048 samples with 1024 silent samples at each end.
std::vector<float> Shaped(const std::function<double(int)>& f) {
  std::vector<float> x(kLength);
  for (int i = 0; i < kLength; ++i) {
    const int edge = std::min(i, kLength - 1 - i) - 1024;
    const double gain = edge <= 0 ? 0 : edge >= 2048 ? 1 : 0.5 - 0.5 * std::cos(kPi * edge / 2048);
    x[static_cast<size_t>(i)] = static_cast<float>(gain * f(i));
  }
  return x;
}

std::vector<float> PinkNoise() {
  std::mt19937 random(7);
  std::normal_distribution<double> white(0, 1);
  double b[7] = {};
  std::vector<double> raw(kLength);
  for (double& v : raw) {
    // Paul Kellett's filter: -3 dB per octave.
    const double w = white(random);
    b[0] = 0.99886 * b[0] + w * 0.0555179;
    b[1] = 0.99332 * b[1] + w * 0.0750759;
    b[2] = 0.96900 * b[2] + w * 0.1538520;
    b[3] = 0.86650 * b[3] + w * 0.3104856;
    b[4] = 0.55000 * b[4] + w * 0.5329522;
    b[5] = -0.7616 * b[5] - w * 0.0168980;
    v = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362) * 0.05;
    b[6] = w * 0.115926;
  }
  return Shaped([&](int i) { return raw[static_cast<size_t>(i)]; });
}

// Chords of plucked notes with bright harmonics: what music does to a meter.
std::vector<float> Music() {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> phase(0, 2 * kPi);
  struct Note { double hz, start, phase[12]; };
  std::vector<Note> notes;
  for (double hz : {110.0, 220.0, 277.2, 329.6, 440.0, 659.3, 880.0, 1318.5}) {
    Note note{hz, std::uniform_real_distribution<double>(0, 0.5)(random), {}};
    for (double& p : note.phase) p = phase(random);
    notes.push_back(note);
  }
  return Shaped([&](int i) {
    const double t = double(i) / kRate;
    double v = 0;
    for (const Note& n : notes) {
      if (t < n.start) continue;
      const double decay = std::exp(-3 * (t - n.start));
      for (int h = 1; h <= 12 && n.hz * h < kRate / 2; ++h)
        v += decay / h * std::sin(2 * kPi * n.hz * h * t + n.phase[h - 1]);
    }
    return 0.12 * v;
  });
}

std::vector<float> Sine(double hz, double phase) {
  return Shaped([=](int i) { return 0.8 * std::sin(2 * kPi * hz * i / kRate + phase); });
}

double Meter(const std::vector<float>& x, int chunk) {
  TTruePeakMeter meter(1);
  for (size_t from = 0; from < x.size(); from += static_cast<size_t>(chunk))
    meter.AddChannel(0, x.data() + from, std::min<int64_t>(chunk, static_cast<int64_t>(x.size() - from)));
  meter.Finish();
  return meter.Peak(0);
}

// libebur128's reading, for the record.
double Ebur128(const std::vector<float>& x) {
  audiodsp::Handle<ebur128_state> st(ebur128_init(1, kRate, EBUR128_MODE_TRUE_PEAK));
  ebur128_add_frames_float(st.get(), x.data(), x.size());
  double peak = 0;
  ebur128_true_peak(st.get(), 0, &peak);
  return peak;
}

double Db(double v) { return 20 * std::log10(v); }

TEST(TruePeak, WithinATenthOfADecibelOfTheIdeal) {
  const struct {
    const char* name;
    std::vector<float> signal;
  } cases[] = {
      {"pink noise", PinkNoise()},
      {"music", Music()},
      {"quarter rate at 45 degrees", Sine(kRate / 4.0, kPi / 4)},
      // Peaks an eighth of the way between samples, where four points per gap miss most.
      {"20 kHz", Sine(20000, kPi / 2 - kPi / 4 * 20000 / kRate)},
      {"21 kHz", Sine(21000, kPi / 2 - kPi / 4 * 21000 / kRate)},
      // Each peak a little above the one before: the search must follow every one.
      {"21 kHz rising", Shaped([](int i) {
         return 0.9 * i / kLength * std::sin(2 * kPi * 21000 * i / kRate + 0.7);
       })},
  };
  for (const auto& c : cases) {
    const double ideal = Db(IdealTruePeak(c.signal));
    for (int chunk : {4096, 1000}) {
      const double error = Db(Meter(c.signal, chunk)) - ideal;
      EXPECT_LT(std::fabs(error), 0.1) << c.name << " in blocks of " << chunk;
      if (chunk == 4096)
        std::printf("%-28s ideal %7.3f dBTP  this meter %+.3f dB  four-times %+.3f dB\n", c.name,
                    ideal, error, Db(Ebur128(c.signal)) - ideal);
    }
  }
}

TEST(TruePeak, SilenceAndConstantsReadTheirSamples) {
  EXPECT_EQ(Meter(std::vector<float>(5000, 0.0f), 4096), 0.0);
  // A constant between silences rings at its steps; the peak is the steps' overshoot.
  std::vector<float> step(16384, 0.0f);
  std::fill(step.begin() + 4000, step.end() - 4000, 0.5f);
  EXPECT_NEAR(Db(Meter(step, 4096)), Db(IdealTruePeak(step)), 0.1);
  // A single sample: at least itself.
  std::vector<float> click(3000, 0.0f);
  click[1500] = -0.9f;
  EXPECT_NEAR(Meter(click, 777), 0.9, 1e-6);
}

}  // namespace
