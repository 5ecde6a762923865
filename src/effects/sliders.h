// Settings dialogs built from track bars, shared by the effects that have them. A request keeps
// the bar positions (integers, as the dialog's track bars hold them); the value an effect uses is
// position × scale. The same table drives the dialog's layout, its Reset button, the key=value
// form of the command line and the validation of both.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dsp/audiodsp.h"
#include "engine/effect.h"

struct TSliderDef {
  const char* key;    // key=value name: the label in lower-case words
  const char* label;  // the dialog's label
  int tag;            // the library parameter index (the band number for the equalizer)
  int min, max;       // track bar positions
  int start, reset;   // position at program start and after Reset
  double scale;       // value = position × scale
};

class TSliderRequest : public TDialogRequest {
 public:
  // What onChange reports besides a bar's index.
  static constexpr int kOtherChanged = -1;  // a list or check box (filter type, look-ahead)
  static constexpr int kBypassChanged = -2;

  TSliderRequest(std::string caption, std::vector<TSliderDef> sliders);

  // Fills bars and switches from key=value text. A bar takes its value (not its position) in
  // steps of its scale, within its range; nothing changes when any entry is bad.
  void ApplyParams(const TParams& params) override;

  const std::vector<TSliderDef>& Sliders() const { return sliders_; }
  int Count() const { return static_cast<int>(sliders_.size()); }
  int Position(int index) const { return positions_[index]; }
  double Value(int index) const { return positions_[index] * sliders_[index].scale; }
  // The value as the edit beside the bar shows it (one decimal for tenths, none for wholes).
  std::string ValueText(int index) const;
  int Maximum(int index) const { return maxima_[index]; }
  // Sets a bar's maximum, which may lie above the table's (the filter frequency's follows the
  // document's rate); the position follows, as a track bar's does.
  void SetMaximum(int index, int maximum);

  // The dialog's controls changed: keep the value and tell a running preview.
  void SetPosition(int index, int position);
  void BypassClick(bool ticked);
  void OtherChanged();
  // The Reset button: every bar to its reset position, each change reported.
  void Reset();
  // The Preview button is about to start playback.
  void PreviewStarting();

  std::string caption;  // the dialog's caption, for messages
  bool bypass = false;        // "Bypass"; the effect sets it before the dialog shows
  bool hasBypass = false;     // whether the dialog has the box
  bool holdsAudioBack = false;  // the effect answers fewer frames than it gets (a look-ahead)

  // Set by the effect while its dialog is shown.
  std::function<void(int index)> onChange;
  std::function<void()> onPreviewStart;

 protected:
  // Keys other than the bars' (and "bypass"); false when the key is unknown. ApplyParams puts
  // bars and bypass back after a bad entry; a request with more settings keeps a copy of itself
  // around the call to put those back too (see TransactParams).
  virtual bool ApplyOther(const std::string& key, const std::string& value) { return false; }
  // Synopsis of the keys for an unknown-key message.
  std::string KeyList() const;

 private:
  std::vector<TSliderDef> sliders_;
  std::vector<int> positions_;
  std::vector<int> maxima_;
};

// ApplyParams for a request with settings of its own: all of them change, or none.
template <class TRequest>
void TransactParams(TRequest& request, const TParams& params) {
  const TRequest before = request;
  try {
    request.TSliderRequest::ApplyParams(params);
  } catch (...) {
    request = before;
    throw;
  }
}

// ---- Shared parsing for requests

// A number; EParamError naming `key` when the text is not one.
double NumberParam(const std::string& key, const std::string& value);
// 0|1 (also true/false, yes/no, on/off).
bool SwitchParam(const std::string& key, const std::string& value);
// An index into `names` given as its number or as the name in any case, with words joined by
// blanks, hyphens or nothing ("Low Pass", "low-pass", "lowpass").
int ChoiceParam(const std::string& key, const std::string& value,
                const std::vector<std::string>& names);
// "Low Pass" -> "low-pass".
std::string KeyName(const std::string& item);

// An effect whose dialog is a TSliderRequest with live preview. While the dialog shows, every
// change reaches the effect at once; before and after it every value is pushed, so values that a
// headless front end filled in take effect too.
class TSliderEffect : public TEffect {
 public:
  TSliderEffect(Twavefile& document, TSliderRequest& request)
      : TEffect(document), request_(request) {}
  int32_t Analyze(const float* buffer, int32_t frames) override { return 0; }

 protected:
  // Shows the dialog with the preview hook; true after Apply on a document that is not silent.
  bool ShowSliders();
  // Bar `index` (or kOtherChanged) changed: hand its value to the processor.
  virtual void ParamChanged(int index) = 0;
  // Clears the processor's state, keeping its parameters (before a preview and the run).
  virtual void ResetState() {}

  TSliderRequest& request_;
};

// A slider effect over one library processor: every bar goes to the processor's setparam under
// the bar's tag, and Process runs the processor (or copies while Bypassed). `SetParam` is
// int(H*, int, float); `Run` is void or int (H*, const float*, float*, int).
template <class H, auto SetParam, auto Run>
class TProcessorEffect : public TSliderEffect {
 public:
  TProcessorEffect(Twavefile& document, TSliderRequest& request, H* processor)
      : TSliderEffect(document, request), handle(processor) {}
  bool Configure(bool hasSelection) override { return ShowSliders(); }
  int32_t Process(float* src, float* dst, int32_t frames) override {
    if (frames <= 0) return 0;
    if (Bypassed) return PassThrough(src, dst, frames);
    Run(handle.get(), src, dst, frames);
    return frames;
  }

 protected:
  void ParamChanged(int index) override {
    if (index >= 0)
      SetParam(handle.get(), request_.Sliders()[index].tag, static_cast<float>(request_.Value(index)));
  }

  audiodsp::Handle<H> handle;
};
