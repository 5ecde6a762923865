// Throughput of the DSP library's heavier processors on one second of stereo audio at 44.1 kHz,
// driven in the program's 4096-frame blocks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/audiodsp.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 4096;

std::vector<float> OneSecondOfStereo() {
  std::vector<float> v(2 * kRate);
  for (int i = 0; i < kRate; ++i) {
    const double t = static_cast<double>(i) / kRate;
    v[2 * i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * t));
    v[2 * i + 1] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 1234 * t));
  }
  return v;
}

// Calls `run(src, dst, frames)` over the second of audio per iteration.
template <typename Run>
void Drive(benchmark::State& state, Run run) {
  const auto in = OneSecondOfStereo();
  std::vector<float> work(in), out(in.size() * 2);
  for (auto _ : state) {
    for (int done = 0; done < kRate; done += kBlock) {
      const int n = std::min(kBlock, kRate - done);
      run(work.data() + 2 * done, out.data(), n);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kRate);
}

void BM_Biquad(benchmark::State& state) {
  audiodsp::Handle<audiodsp::Biquad> h(NewBiquad(2));
  // A low pass, so that filtering the same buffer again and again cannot blow it up.
  Biquad_set(h.get(), audiodsp::kLowPass, 5000.0 / kRate, 0.7071, 0.0);
  Drive(state, [&](float* src, float*, int n) { Biquad_processinterleaved(h.get(), src, n); });
}
BENCHMARK(BM_Biquad);

void BM_EQ(benchmark::State& state) {
  audiodsp::Handle<audiodsp::EQ> h(NewEQ(kRate, 2));
  for (int band = 1; band <= 31; ++band) EQ_setparam(h.get(), band, band % 3 == 0 ? 6.0f : -3.0f);
  Drive(state, [&](float* src, float* dst, int n) { EQ_process(h.get(), src, dst, n); });
}
BENCHMARK(BM_EQ);

void BM_SRC2_44100_to_48000(benchmark::State& state) {
  audiodsp::Handle<audiodsp::SRC2> h(NewSRC2(kRate, 48000, 2, 2, 16, 16, 1));
  int64_t bytes = 0;
  Drive(state, [&](float* src, float* dst, int n) {
    // The destination holds twice the block, more than 48000/44100 of it.
    SRC2_process(h.get(), src, int64_t{n} * 8, dst, int64_t{n} * 16, &bytes);
  });
}
BENCHMARK(BM_SRC2_44100_to_48000);

void BM_Declicker(benchmark::State& state) {
  audiodsp::Handle<audiodsp::Declicker> h(NewDeclicker(kRate, 2));
  Drive(state, [&](float* src, float* dst, int n) { Declicker_process(h.get(), src, dst, n); });
}
BENCHMARK(BM_Declicker);

void BM_LACompressor(benchmark::State& state) {
  audiodsp::Handle<audiodsp::LACompressor> h(NewLACompressor(kRate, 2, 4096));
  LACompressor_setparam(h.get(), 0, -20.0f);
  LACompressor_setparam(h.get(), 6, 1.0f);
  Drive(state, [&](float* src, float* dst, int n) { LACompressor_process(h.get(), src, dst, n); });
}
BENCHMARK(BM_LACompressor);

}  // namespace

BENCHMARK_MAIN();
