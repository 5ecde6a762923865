// The settings of the edit dialogs that need no effect class (insert silence, trim silence,
// split) and of the format dialog. Each exists once for the whole run, so its values carry over
// from one use to the next; a GUI shows them, headless front ends fill them from key=value text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/host.h"

// Milliseconds to frames: the nearest integer (halves to even); 1 frame when the rate is 0.
int64_t MsToFrames(double ms, uint32_t rate);
// A time field "hhh:mm:ss.zzz" (blank positions count as 0) to milliseconds; raises
// EConvertError for anything else, a negative part among it.
int64_t TimeFieldToMs(const std::string& text);
// A whole number field; raises EConvertError when it is not one.
int64_t NumberField(const std::string& text);

class TInsertSilenceRequest : public TDialogRequest {
 public:
  std::string DialogName() const override { return "silencesettings"; }
  // frames=N (samples mode) or time=hh:mm:ss.zzz / ms=N (time mode).
  void ApplyParams(const TParams& params) override;
  // The message the dialog shows instead of closing; empty when the input is valid.
  std::string Validate() const;
  int64_t Frames(uint32_t rate) const;

  bool timeMode = true;
  std::string timeText = "000:00:01.000";
  std::string samplesText = "1000";
};

class TTrimSilenceRequest : public TDialogRequest {
 public:
  std::string DialogName() const override { return "trimsilencesettings"; }
  // threshold=DB (-90..0), keep=MS, mode=leading|trailing|both.
  void ApplyParams(const TParams& params) override;
  std::string Validate() const;
  float Threshold() const;              // linear: 10^(dB / 10)
  int64_t Keep(uint32_t rate) const;    // frames
  int32_t Mode() const { return modeIndex + 1; }

  int percentBar = -4000;  // threshold × 100, -9000..0
  std::string keepText = "000:00:00.100";
  int modeIndex = 2;  // 0 leading, 1 trailing, 2 both
};

class TSplitRequest : public TDialogRequest {
 public:
  enum TMode { smTime, smSamples, smParts };
  std::string DialogName() const override { return "splitsettings"; }
  // time=hh:mm:ss.zzz or ms=N, length=FRAMES, parts=N.
  void ApplyParams(const TParams& params) override;
  std::string Validate() const;
  // Part length L and count N for a document of `length` frames.
  void Plan(int64_t length, uint32_t rate, int64_t& partLength, int64_t& count) const;
  // The parts as [start, end) frame ranges. With equal parts the last part reaches the end of
  // the document, so no frame belongs to none.
  std::vector<std::pair<int64_t, int64_t>> Parts(int64_t length, uint32_t rate) const;

  TMode mode = smTime;
  std::string timeText = "000:01:00.000";
  std::string samplesText = "100000";
  std::string partsText = "2";
};

class TFormatRequest : public TDialogRequest {
 public:
  std::string DialogName() const override { return "formatsettings"; }
  // rate=HZ (one of the listed rates), channels=1|2|mono|stereo.
  void ApplyParams(const TParams& params) override;
  uint32_t Rate() const;
  int Channels() const { return channelsIndex + 1; }

  static const uint32_t kRates[12];
  int rateIndex = 4;      // 44100
  int channelsIndex = 0;  // mono
};

// The single instance of each dialog.
TInsertSilenceRequest& InsertSilenceSettings();
TTrimSilenceRequest& TrimSilenceSettings();
TSplitRequest& SplitSettings();
TFormatRequest& FormatSettings();
