/*
 * Gives TEffect its base behavior: Process answers the frame count it was given, the protected
 * queries read the document, PassThrough copies a block with memmove, and ShowWithPreview runs a
 * settings dialog while the document's preview hook calls this effect's Process.
 */
#include "engine/effect.h"

#include <algorithm>
#include <cstring>

#include "engine/wavfile.h"

int32_t TEffect::Process(float* src, float* dst, int32_t frames) { return frames; }

int TEffect::Channels() const { return document.Channels(); }
uint32_t TEffect::SampleRate() const { return document.SampleRate(); }
int64_t TEffect::Length() const { return document.Length(); }
float TEffect::PeakLevel() const { return document.OverallPeak(); }

int32_t TEffect::PassThrough(const float* src, float* dst, int32_t frames) const {
  if (frames > 0)
    std::memmove(dst, src, static_cast<size_t>(frames) * document.Channels() * sizeof(float));
  return frames;
}

bool TEffect::ShowWithPreview(TDialogRequest& request) {
  TViewHooks* view = document.View();
  if (view) view->Stop();
  document.PreviewHook = [this](float* src, float* dst, int32_t frames) {
    return Process(src, dst, frames);
  };
  const bool ok = DialogHost().ShowDialog(request);
  // Playback is stopped again before the hook is cleared, so a playing block cannot call into this
  // effect after the dialog closes.
  if (view) view->Stop();
  document.PreviewHook = nullptr;
  return ok;
}
