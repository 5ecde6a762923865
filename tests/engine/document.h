// A document with a headless view and a windowless host, for engine tests.
#pragma once

#include <sndfile.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/synchost.h"
#include "engine/wavfile.h"
#include "support/testfiles.h"

// Files in the folder of `path` whose names start with "." (a save's sibling temporary files).
inline std::vector<std::string> HiddenSiblings(const std::string& path) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
    if (entry.path().filename().string().front() == '.')
      names.push_back(entry.path().filename().string());
  return names;
}

// Progress reaches the main thread before the worker reads its next block, so a Cancel pressed
// from onProgress takes effect at a known point instead of racing the worker.
class SteppingHost : public TSyncHost {
 public:
  void PostProgress(int permille) override {
    Invoke([this, permille] {
      if (onProgress) onProgress(permille);
    });
  }
};

struct TestDocument {
  TSyncHost host;
  TScopedHost scope{host};
  std::vector<std::string> messages;  // "Caption: text" of every message box
  std::vector<std::string> exceptions;
  THeadlessView view;
  Twavefile doc;

  TestDocument() {
    host.onMessage = [this](const std::string& caption, const std::string& text, TMsgIcon, unsigned) {
      messages.push_back(caption + ": " + text);
      return TMsgResult::OK;
    };
    host.onException = [this](const std::string& text) { exceptions.push_back(text); };
    view.SetDocument(&doc);
    doc.AttachView(&view);
  }

  // Every frame of every channel, interleaved.
  std::vector<float> Samples() {
    std::vector<float> out(static_cast<size_t>(doc.Length()) * doc.Channels());
    if (!out.empty()) doc.Table()->ReadFrames(0xFFFF, out.data(), 0, doc.Length());
    return out;
  }
};
