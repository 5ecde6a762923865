// The contract between the document's processing loops and one effect. An effect lives for one
// run: created by a command, configured once on the main thread, then driven block by block by
// the document's worker thread, then destroyed.
#pragma once

#include <cstdint>

#include "base/host.h"

class Twavefile;

// Room in the output block, per channel, for effects that produce more frames than they get.
constexpr int32_t kOutputFramesPerChannel = 786432;
// Frames per block of every pass.
constexpr int32_t kBlockFrames = 4096;

class TEffect {
 public:
  explicit TEffect(Twavefile& document) : document(document) {}
  virtual ~TEffect() = default;
  TEffect(const TEffect&) = delete;
  TEffect& operator=(const TEffect&) = delete;

  // True means "run". Dialog-driven effects ask through the dialog seam.
  virtual bool Configure(bool hasSelection) = 0;
  // Transforms one block of interleaved frames (the document's channel count); may use src as
  // scratch space; returns the frames written to dst.
  virtual int32_t Process(float* src, float* dst, int32_t frames);
  // Inspects one block of the analysis pass; effects without one answer 0.
  virtual int32_t Analyze(const float* buffer, int32_t frames) = 0;
  virtual int32_t Latency() { return 0; }
  // What the processor still holds, after the last block.
  virtual int32_t Flush(float* dst) { return 0; }
  // Output of the last Process or Flush that did not fit the output block (kOutputFramesPerChannel
  // frames): the loops call it until it answers 0 before they go on.
  virtual int32_t Drain(float* dst) { return 0; }
  // After a successful analysis-only run, on the main thread.
  virtual void Finish() {}
  // Between the analysis and the processing pass.
  virtual void EndAnalysis() {}

  // While set, Process passes its input through unchanged.
  bool Bypassed = false;

 protected:
  int Channels() const;
  uint32_t SampleRate() const;
  int64_t Length() const;
  // Largest absolute sample over all channels, from the peak index.
  float PeakLevel() const;
  // Copies frames × channels floats from src to dst and returns frames (the bypass path).
  int32_t PassThrough(const float* src, float* dst, int32_t frames) const;
  // Shows a settings dialog while playback of the document runs through this effect's Process:
  // stops playback, installs the preview hook, shows the dialog, then stops playback and clears
  // the hook whatever the answer. Returns the dialog's answer.
  bool ShowWithPreview(TDialogRequest& request);

  Twavefile& document;
};
