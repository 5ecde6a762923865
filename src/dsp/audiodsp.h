// audiodsp: the signal processing the effects, writers and the spectrum call into.
//
// A C-style interface over opaque handles: `New…` creates an object (nullptr for arguments it
// cannot serve), `Delete…` frees it (nullptr is accepted), `…_setparam` changes a parameter
// between process calls, `…_reset` clears the signal state but keeps the parameters. Samples are
// interleaved 32-bit floats with full scale ±1.0; counts are frames unless a name says bytes.
// One object serves one stream on one thread at a time; distinct objects may run on different
// threads. No process call allocates memory, except that the resampler grows its scratch buffers
// the first time it sees a larger block than before.
//
// Functions that can refuse their arguments answer a negative value (and change nothing);
// setters answer 0 when the value was taken (clamped to its documented range).
#pragma once

// The loudness calls are libebur128's own: ebur128_init, ebur128_add_frames_float,
// ebur128_loudness_global, ebur128_destroy (mode 5 = EBUR128_MODE_I, integrated loudness).
#include <ebur128.h>

#include <cstdint>
#include <memory>

// A libebur128 meter for `rate`, or nullptr where loudness cannot be measured. K-weighting has a
// shelf at 1682 Hz: below twice that the filters libebur128 builds are not the weighting and
// its figures are noise (at 16 and 17 Hz its integrated-only meter even frees memory it does
// not own), and below 16 Hz it makes no meter at all.
inline constexpr unsigned long kLoudnessLowestRate = 3400;
ebur128_state* NewLoudnessMeter(unsigned channels, unsigned long rate, int mode);

namespace audiodsp {

struct Biquad;
struct EQ;
struct NGate;
struct Limiter;
struct LACompressor;
struct Declicker;
struct SRC2;
struct FFT;

// Largest channel count an object accepts (documents hold one or two).
inline constexpr int kMaxChannels = 8;

// Biquad filter types, in the order of the filter dialog.
enum BiquadType : int {
  kLowPass = 0,
  kHighPass = 1,
  kBandPass = 2,
  kBandStop = 3,
  kPeak = 4,
  kLowShelf = 5,
  kHighShelf = 6,
};

// Normalised biquad coefficients: y = b0·x + b1·x[-1] + b2·x[-2] - a1·y[-1] - a2·y[-2].
struct BiquadCoefficients {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// The coefficients the filter object runs and the response plot draws, for `type` (0..6),
// frequency fc/rate (kept inside (0, 0.5)), Q (Low Pass to Peak; the shelves use 1/√2) and gain in
// dB (Peak and shelves). Unknown types give the identity filter.
BiquadCoefficients BiquadDesign(int type, double fcOverRate, double q, double gainDb);
// Magnitude in dB at frequency f/rate (0..0.5); -200 where the response is zero.
double BiquadMagnitudeDb(const BiquadCoefficients& c, double fOverRate);

// The equaliser's band centre for band 1..31 (ISO 1/3-octave series, 20 Hz … 20 kHz); 0 otherwise.
double EQBandCentre(int band);

// Curves of fade_samples_f32, in the order of the fade dialog.
inline constexpr int kFadeCurveCount = 16;
// The gain of `curve` at fade position t in [0, 1] (0 at t = 0, 1 at t = 1, never decreasing);
// t is clamped; an unknown curve answers t.
double FadeGain(int curve, double t);

// Deleters so that handles can live in std::unique_ptr.
struct HandleDeleter {
  void operator()(Biquad* h) const;
  void operator()(EQ* h) const;
  void operator()(NGate* h) const;
  void operator()(Limiter* h) const;
  void operator()(LACompressor* h) const;
  void operator()(Declicker* h) const;
  void operator()(SRC2* h) const;
  void operator()(FFT* h) const;
  void operator()(ebur128_state* st) const;
};
template <typename T>
using Handle = std::unique_ptr<T, HandleDeleter>;

}  // namespace audiodsp

// ---- Biquad: one filter section per channel, filtering in place. -----------------------------
audiodsp::Biquad* NewBiquad(int channels);
// type 0..6 (audiodsp::BiquadType), fc as a fraction of the sample rate, Q, gain in dB.
int Biquad_set(audiodsp::Biquad* h, int type, double fcOverRate, double q, double gainDb);
void Biquad_processinterleaved(audiodsp::Biquad* h, float* buffer, int frames);
void Biquad_reset(audiodsp::Biquad* h);
void DeleteBiquad(audiodsp::Biquad* h);

// ---- EQ: 31-band graphic equaliser, ±12 dB per band. ---------------------------------------
// The bands interact: the gains of the band filters are solved so that the response at every
// band centre matches its slider. Bands at or above 0.46 × rate are inactive.
audiodsp::EQ* NewEQ(int rate, int channels);
int EQ_setparam(audiodsp::EQ* h, int band, float gainDb);  // band 1..31
void EQ_process(audiodsp::EQ* h, const float* src, float* dst, int frames);
void EQ_reset(audiodsp::EQ* h);
void DeleteEQ(audiodsp::EQ* h);

// ---- Noise gate. ----------------------------------------------------------------------------
// Parameters: 0 attack ms (0.1..500, opening time), 1 release ms (0.1..500, closing time),
// 2 threshold dB (-60..0), 3 makeup dB (-30..30). The gate opens while the peak of any channel
// reaches the threshold and closes 20 ms (its hold) after the last such peak.
namespace audiodsp {
inline constexpr int kNGateParams = 4;
}
audiodsp::NGate* NewNGate(int rate, int channels);
int NGate_setparam(audiodsp::NGate* h, int index, float value);
void NGate_process(audiodsp::NGate* h, const float* src, float* dst, int frames);
void NGate_reset(audiodsp::NGate* h);
void DeleteNGate(audiodsp::NGate* h);

// ---- Peak limiter (no delay). --------------------------------------------------------------
// Parameters: 0 release ms (1..100), 1 ceiling dB (-30..0), 2 threshold dB (-30..0). The input is
// raised by (ceiling - threshold) dB and every peak above the ceiling is pulled down to it at
// once; the gain then recovers with the release time. No output sample exceeds the ceiling.
namespace audiodsp {
inline constexpr int kLimiterParams = 3;
}
audiodsp::Limiter* NewLimiter(int rate, int channels);
int Limiter_setparam(audiodsp::Limiter* h, int index, float value);
void Limiter_process(audiodsp::Limiter* h, const float* src, float* dst, int frames);
void Limiter_reset(audiodsp::Limiter* h);
void DeleteLimiter(audiodsp::Limiter* h);

// ---- Feed-forward soft-knee compressor with optional look-ahead. ---------------------------
// Parameters: 0 threshold dB (-50..10), 1 knee width dB (0..30), 2 attack ms (0.1..100),
// 3 release ms (1..800), 4 ratio (1..16), 5 makeup dB (-10..20), 6 look-ahead (0 off, other on).
// With look-ahead the audio is delayed by 5 ms (at most maxDelayFrames) while the detector sees it
// undelayed; LACompressor_getdelay answers that delay in frames (0 without look-ahead).
namespace audiodsp {
inline constexpr int kLACompressorParams = 7;
}
audiodsp::LACompressor* NewLACompressor(int rate, int channels, int maxDelayFrames);
int LACompressor_setparam(audiodsp::LACompressor* h, int index, float value);
void LACompressor_process(audiodsp::LACompressor* h, const float* src, float* dst, int frames);
int LACompressor_getdelay(const audiodsp::LACompressor* h);
void DeleteLACompressor(audiodsp::LACompressor* h);

// ---- Declicker. ----------------------------------------------------------------------------
// Parameters: 0 threshold (1..12: detection level in robust deviations of the prediction error),
// 1 fusion (1..30: detections this many samples apart or closer form one click), 2 burst samples
// (10..200: longest click repaired; longer events are left as they are). Clicks are found as
// outliers of an autoregressive model's forward and backward prediction errors and replaced by
// least-squares interpolation from that model.
//
// The declicker delays its output by kDeclickerLatency frames: process answers the frames it
// wrote to dst (never more than it was given), flush writes the rest of the stream (at most
// kDeclickerLatency frames) and starts a new stream.
namespace audiodsp {
inline constexpr int kDeclickerParams = 3;
inline constexpr int kDeclickerLatency = 2048;
}  // namespace audiodsp
audiodsp::Declicker* NewDeclicker(int rate, int channels);
int Declicker_setparam(audiodsp::Declicker* h, int index, float value);
int Declicker_process(audiodsp::Declicker* h, const float* src, float* dst, int frames);
int Declicker_flush(audiodsp::Declicker* h, float* dst);
void Declicker_reset(audiodsp::Declicker* h);
void DeleteDeclicker(audiodsp::Declicker* h);

// ---- Resampler and channel mapper (libsoxr). ------------------------------------------------
// Converts rate and channel count in one step: two channels to one as their mean, one to two by
// duplication. srcBits/dstBits are the word lengths the audio comes from and goes to: the filter
// keeps at least max(srcBits, dstBits) + 4 bits (at least 20, at most 32); phase selects the
// filter's phase response: 0 minimum, 1 linear, 2 intermediate. Rates more than 2^18 times
// apart are refused (nullptr).
// Every call writes at most dstRoomBytes to dst, whatever the ratio of the rates: SRC2_process
// takes all srcBytes = frames × 4 × srcChannels of input and answers in *dstBytes what it wrote;
// output that did not fit comes from SRC2_drain, called until it answers 0 bytes, before the next
// SRC2_process. SRC2_flush, then SRC2_drain until 0 bytes, deliver the tail, so that the stream's
// total output is round(input frames × dstRate / srcRate); a new stream then begins.
audiodsp::SRC2* NewSRC2(int srcRate, int dstRate, int srcChannels, int dstChannels, int srcBits,
                        int dstBits, int phase);
int SRC2_process(audiodsp::SRC2* h, const float* src, int64_t srcBytes, float* dst,
                 int64_t dstRoomBytes, int64_t* dstBytes);
int SRC2_drain(audiodsp::SRC2* h, float* dst, int64_t dstRoomBytes, int64_t* dstBytes);
int SRC2_flush(audiodsp::SRC2* h, float* dst, int64_t dstRoomBytes, int64_t* dstBytes);
void DeleteSRC2(audiodsp::SRC2* h);

// ---- Real FFT (FFTW, single precision). -----------------------------------------------------
// n even, at least 2. flags: 0 plans quickly; 1 measures for the fastest plan (slow to create).
// Forward (inverse = 0): n real samples in, n/2 complex bins out as (re, im) pairs, bin k at
// floats 2k and 2k+1, unscaled (the Nyquist bin is dropped, bin 0's imaginary part is 0).
// Inverse (inverse = 1): n/2 such bins in (bin 0's imaginary part and the Nyquist bin taken as 0),
// n real samples out, unscaled (forward then inverse multiplies by n). src may equal dst.
audiodsp::FFT* NewFFT(int n, int flags);
int FFT_process(audiodsp::FFT* h, const float* src, float* dst, int inverse);
void DeleteFFT(audiodsp::FFT* h);

// ---- Free functions. ------------------------------------------------------------------------
// Fades `frames` frames from src into dst (which may be src): frame k gets the gain of `curve`
// (0..15) at position + k × direction out of `length` (positions outside 0..length are clamped;
// a length of 0 or less leaves the audio as it is).
int fade_samples_f32(float* dst, const float* src, int frames, int channels, int direction,
                     int64_t position, int64_t length, int curve);
// Converts `samples` floats to little-endian signed integers, rounded to nearest and clamped:
// width 2 → 16-bit (2 bytes each); width 3 or 4 → 24-bit packed in 3 bytes each. Answers the bytes
// written, or -1 for any other width. NaN converts to 0.
int64_t convertFromFloat(const float* src, void* dst, int width, int64_t samples);
