// What the encoder tests share: a document whose writer dialogs are answered with key=value
// settings, a music-like test signal, and reading a saved file back through the project's
// decoder and through the ffprobe tool.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/document.h"

// A document whose settings dialogs take `settings` and are counted by name.
struct SavingDocument : TestDocument {
  TParams settings;
  std::vector<std::string> dialogs;
  bool confirm = true;
  SavingDocument();
  // Loads a float WAV of `frames` of `signal` made in `folder`.
  bool LoadSignal(const std::string& folder, uint32_t rate, int channels, int64_t frames,
                  const SampleFn& signal);
};

// Puts every writer dialog back to its first-use state.
void ResetWriterDialogs();

// A melody of harmonic notes per channel (a different one in each), peaking near 0.7: what
// music gives a perceptual codec to do (tonal partials it must keep, quieter upper harmonics
// it may shape, attacks), unlike a single sine; and no stretch of it repeats, so a shift or a
// lost block shows.
SampleFn Music(uint32_t rate);
// The signal's frames, interleaved.
std::vector<float> Render(const SampleFn& signal, int64_t frames, int channels);

// A saved file decoded by the project's decoder.
struct Decoded {
  std::vector<float> samples;  // interleaved
  int rate = 0, channels = 0;
  int64_t Frames() const { return channels ? static_cast<int64_t>(samples.size()) / channels : 0; }
};
Decoded Decode(const std::string& path);

// What ffprobe says about the first audio stream and the file's tags (names lower-cased).
struct Probe {
  std::string codec;
  int rate = 0, channels = 0;
  int64_t durationTs = -1;  // in the stream's time base
  std::string timeBase;
  double duration = -1;  // seconds
  std::map<std::string, std::string> tags;
};
Probe ProbeFile(const std::string& path);

// The signal-to-noise ratio of `decoded` against `reference` (same channel count) in dB,
// after shifting the decoded audio by the lag (-maxLag to maxLag frames) that matches best, over
// the frames both hold except `margin` at each end. `lag` receives the shift.
double AlignedSnrDb(const std::vector<float>& reference, const std::vector<float>& decoded,
                    int channels, int maxLag, int margin, int* lag = nullptr);
// The bytes of the first audio stream's packets (the encoded audio without the container).
int64_t PacketBytes(const std::string& path);
