/*
 * Helpers shared by the export tests. SavingDocument answers each settings dialog the host raises
 * by recording its name, applying the test's key=value settings and returning confirm, and
 * LoadSignal writes a SampleFn to a float WAV and opens it. Music and Render make the reference
 * samples; Decode reads a saved file back through the project's FFmpeg decoder, and ProbeFile and
 * PacketBytes read ffprobe's view of it. AlignedSnrDb compares reference and decoded audio after
 * finding their shift.
 */
#include "export/encoding.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "export/aacformat.h"
#include "export/flacformat.h"
#include "export/mp3format.h"
#include "export/oggformat.h"
#include "export/opusformat.h"
#include "export/wmaformat.h"
#include "import/ffdecoder.h"

// Every dialog gets the same settings map and the same answer, so confirm set to false cancels all
// of them.
SavingDocument::SavingDocument() {
  host.onDialog = [this](TDialogRequest& request) {
    dialogs.push_back(request.DialogName());
    request.ApplyParams(settings);
    return confirm;
  };
}

bool SavingDocument::LoadSignal(const std::string& folder, uint32_t rate, int channels,
                                int64_t frames, const SampleFn& signal) {
  // The name depends only on rate and channels, so a later load with the same pair overwrites the
  // earlier file.
  const std::string path =
      folder + "/signal-" + std::to_string(rate) + "-" + std::to_string(channels) + ".wav";
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, static_cast<int>(rate), channels, frames,
                 signal);
  doc.LoadFile(path);
  return doc.Ready() && doc.Length() == frames;
}

void ResetWriterDialogs() {
  MpegSettings() = TMpegSettingsRequest();
  OggSettings() = TOggSettingsRequest();
  OpusSettings() = TOpusSettingsRequest();
  FlacSettings() = TFlacSettingsRequest();
  AacSettings() = TAacSettingsRequest();
  WmaSettings() = TWmaSettingsRequest();
}

SampleFn Music(uint32_t rate) {
  return [rate](int64_t frame, int channel) {
    // Notes of a quarter second from a fixed pseudo-random melody per channel, each with six
    // partials, a little vibrato and an attack-decay envelope.
    const int64_t noteFrames = rate / 4;
    const int64_t note = frame / noteFrames;
    const double t = static_cast<double>(frame % noteFrames) / rate;
    // The seed mixes the note index and the channel, so each channel plays its own melody and a
    // given frame always yields the same sample.
    uint32_t seed = static_cast<uint32_t>(note * 2654435761u + channel * 40503u + 12345u);
    seed ^= seed >> 13;
    seed *= 0x5bd1e995u;
    seed ^= seed >> 15;
    // seed % 30 picks one of 30 semitone steps above 150 Hz: 12 gives 300 Hz.
    const double pitch = 150.0 * std::pow(2.0, (seed % 30) / 12.0);
    const double vibrato = 0.002 * std::sin(2 * M_PI * 5.0 * t) / (2 * M_PI * 5.0);
    // The envelope rises linearly to 1 over the first 5 ms (t × 200), then decays as exp(-3t).
    const double envelope = std::min(1.0, t * 200.0) * std::exp(-3.0 * t);
    double sum = 0;
    for (int k = 1; k <= 6; ++k) sum += std::sin(2 * M_PI * k * pitch * (t + vibrato) + k) / k;
    // The weights 1/k sum to 2.45, so with the envelope at most 1 a sample stays within ±0.735.
    return static_cast<float>(0.3 * envelope * sum);
  };
}

std::vector<float> Render(const SampleFn& signal, int64_t frames, int channels) {
  std::vector<float> out;
  out.reserve(static_cast<size_t>(frames * channels));
  for (int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) out.push_back(signal(f, c));
  return out;
}

Decoded Decode(const std::string& path) {
  Decoded result;
  TFFDecoder decoder(path);
  // A file the decoder cannot open gives a Decoded with its default fields and no samples.
  if (!decoder.Ok()) return result;
  result.rate = decoder.SampleRate();
  result.channels = decoder.Channels();
  // The buffer holds a block of two channels; only n frames of the decoder's channel count are
  // appended.
  std::vector<float> block(TFFDecoder::kBlockFrames * 2);
  int n;
  while ((n = decoder.ReadBlock(block.data(), TFFDecoder::kBlockFrames, nullptr)) > 0)
    result.samples.insert(result.samples.end(), block.begin(), block.begin() + n * result.channels);
  return result;
}

Probe ProbeFile(const std::string& path) {
  Probe probe;
  const std::string text = CommandOutput(
      "ffprobe -v error -select_streams a:0 -show_entries "
      "stream=codec_name,sample_rate,channels,duration_ts,duration,time_base:stream_tags:"
      "format_tags -of default=nw=1 '" +
      path + "'");
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    // Stream and format tags share one lower-cased map, so a later line with the same name
    // overwrites an earlier one.
    if (key.rfind("TAG:", 0) == 0) {
      key = key.substr(4);
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      probe.tags[key] = value;
    } else if (key == "codec_name") {
      probe.codec = value;
    } else if (key == "sample_rate") {
      probe.rate = std::atoi(value.c_str());
    } else if (key == "channels") {
      probe.channels = std::atoi(value.c_str());
    } else if (key == "duration_ts" && value != "N/A") {
      probe.durationTs = std::atoll(value.c_str());
    } else if (key == "duration" && value != "N/A") {
      probe.duration = std::atof(value.c_str());
    } else if (key == "time_base") {
      probe.timeBase = value;
    }
  }
  return probe;
}

double AlignedSnrDb(const std::vector<float>& reference, const std::vector<float>& decoded,
                    int channels, int maxLag, int margin, int* lag) {
  const int64_t refFrames = static_cast<int64_t>(reference.size()) / channels;
  const int64_t outFrames = static_cast<int64_t>(decoded.size()) / channels;
  // The lag that leaves the least difference on a window of channel 0 that spans a change of
  // note (the melody makes that lag unique).
  const int64_t window = 16384, start = std::max<int64_t>(refFrames / 2 - window / 2, 0);
  int best = 0;
  double bestError = 1e300;
  // Lags run from -min(maxLag, start) to maxLag and stop once the shifted window would pass the
  // decoded end; the strict comparison keeps the earliest lag on ties, and if no lag fits, best
  // stays 0.
  for (int l = -std::min<int64_t>(maxLag, start); l <= maxLag && start + window + l <= outFrames;
       ++l) {
    double error = 0;
    for (int64_t f = start; f < start + window && f < refFrames; ++f) {
      const double e = double(reference[f * channels]) - decoded[(f + l) * channels];
      error += e * e;
    }
    if (error < bestError) bestError = error, best = l;
  }
  if (lag) *lag = best;
  double signal = 0, noise = 0;
  // The SNR covers every channel, skipping margin frames at both ends and, for a negative lag, the
  // frames with no decoded counterpart.
  const int64_t end = std::min(refFrames, outFrames - best) - margin;
  for (int64_t f = std::max<int64_t>(margin, -best); f < end; ++f)
    for (int c = 0; c < channels; ++c) {
      const double x = reference[f * channels + c];
      const double e = x - decoded[(f + best) * channels + c];
      signal += x * x;
      noise += e * e;
    }
  // Identical samples leave no noise, which is reported as 200 dB.
  return noise > 0 ? 10 * std::log10(signal / noise) : 200.0;
}

int64_t PacketBytes(const std::string& path) {
  std::istringstream sizes(CommandOutput(
      "ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 '" + path + "'"));
  int64_t total = 0;
  std::string line;
  while (std::getline(sizes, line)) total += std::atoll(line.c_str());
  return total;
}
