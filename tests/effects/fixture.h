// Shared by the effect tests: documents loaded from generated float WAV files (so every sample
// value is known exactly) and the program-wide dialog values put back to their defaults.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "effects/amplifyform.h"
#include "effects/compressorform.h"
#include "effects/declickerform.h"
#include "effects/eqform.h"
#include "effects/fadeform.h"
#include "effects/filterform.h"
#include "effects/limiterform.h"
#include "effects/loudnessform.h"
#include "effects/ngateform.h"
#include "effects/normalizeform.h"
#include "effects/smoothform.h"
#include "engine/document.h"
#include "support/effectsettings.h"
#include "engine/editdialogs.h"

class EffectTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ResetEffectSettings();
  }

  // Loads `frames` frames of `sample` into the document through a 32-bit float WAV file.
  void Load(TestDocument& t, int channels, int64_t frames, const SampleFn& sample,
            int rate = 44100) {
    const std::string path = Path("in" + std::to_string(++files_) + ".wav");
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, channels, frames, sample);
    t.doc.LoadFile(path);
    ASSERT_TRUE(t.doc.Ready());
    ASSERT_EQ(t.doc.Length(), frames);
    ASSERT_EQ(t.doc.Channels(), channels);
  }

 private:
  int files_ = 0;
};

// A sawtooth from -amp up to just below +amp: its peak is exactly amp.
inline SampleFn Saw(float amp) {
  return [amp](int64_t f, int) { return amp * static_cast<float>((f % 200) - 100) / 100.0f; };
}

// Alternates between hi and lo, frame by frame.
inline SampleFn Square(float hi, float lo) {
  return [hi, lo](int64_t f, int) { return f % 2 ? lo : hi; };
}

// Channel 0 from one signal, channel 1 from another.
inline SampleFn Pair(SampleFn left, SampleFn right) {
  return [left, right](int64_t f, int c) { return c == 0 ? left(f, 0) : right(f, 1); };
}

// Answers every settings dialog with Apply after filling it from `params`.
inline void ApplyWith(TestDocument& t, const TParams& params) {
  t.host.onDialog = [params](TDialogRequest& request) {
    request.ApplyParams(params);
    return true;
  };
}

// Uniform values in [-1.5, 1.5], the same every run.
inline SampleFn Noise() {
  auto values = std::make_shared<std::vector<float>>();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> dist(-1.5f, 1.5f);
  for (int i = 0; i < 2 * 50000; ++i) values->push_back(dist(random));
  return [values](int64_t f, int c) { return (*values)[(f * 2 + c) % values->size()]; };
}

// Presses Cancel during pass `pass` (1 or 2) of the next operation; `cancelled` tells whether it
// did. The progress is reset to 0 between the passes of an analyse-then-process effect.
inline void CancelInPass(SteppingHost& host, int pass, bool& cancelled) {
  auto current = std::make_shared<int>(1);
  host.onProgress = [&host, pass, &cancelled, current](int permille) {
    if (permille == 0)
      ++*current;
    else if (*current == pass && !cancelled) {
      cancelled = true;
      host.Cancel();
    }
  };
}
