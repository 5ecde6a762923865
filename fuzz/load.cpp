// Arbitrary bytes opened as a document, the way the editor and the CLI open a file: the load
// either fails (and leaves no temporary file) or gives a document whose samples, peak index and
// length agree with what the decoder delivers, and closing it removes its temporary files.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "base/synchost.h"
#include "engine/cache.h"
#include "engine/viewhooks.h"
#include "engine/wavfile.h"
#include "import/ffdecoder.h"
#include "scratch.h"

namespace {
struct TDecoded {
  bool ok = false;  // opened and read to its end without a failure
  int64_t frames = 0;
};

// What the decoder delivers for the input; frames -1 when there are too many to load here.
TDecoded Decode(const uint8_t* data, size_t size) {
  constexpr int64_t kMostFrames = int64_t{1} << 21;
  TDecoded result;
  TFFDecoder decoder("input", data, size);
  if (!decoder.Ok()) return result;
  std::vector<float> block(static_cast<size_t>(TFFDecoder::kBlockFrames) * decoder.Channels());
  int n = 0;
  while ((n = decoder.ReadBlock(block.data(), TFFDecoder::kBlockFrames, nullptr)) > 0)
    if ((result.frames += n) > kMostFrames) return {false, -1};
  result.ok = n == 0;
  return result;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keeps the files the document makes apart from anything else in the temporary folder.
  static const bool once = [] {
    std::filesystem::create_directories(ScratchFolder() + "temp");
    SetTempFolder(ScratchFolder() + "temp");
    return true;
  }();
  (void)once;
  const TDecoded expected = Decode(data, size);
  if (expected.frames < 0) return 0;

  const std::string path = WriteScratch("input", data, size);
  const std::set<std::string> before = FilesIn(TempFolder());
  {
    TSyncHost host;
    TScopedHost scope(host);
    host.onMessage = [](const std::string&, const std::string&, TMsgIcon, unsigned) {
      return TMsgResult::OK;
    };
    host.onException = [](const std::string&) {};
    THeadlessView view;
    Twavefile doc;
    view.SetDocument(&doc);
    doc.AttachView(&view);
    doc.LoadFile(path);
    if (doc.LoadFailed()) {
      FUZZ_CHECK(!expected.ok);
      FUZZ_CHECK(!doc.Table());
    } else {
      FUZZ_CHECK(doc.Ready());
      if (!expected.ok || doc.Length() != expected.frames)
        std::fprintf(stderr, "decoded %s, %lld frames; loaded %lld frames\n",
                     expected.ok ? "whole" : "with a failure",
                     static_cast<long long>(expected.frames), static_cast<long long>(doc.Length()));
      FUZZ_CHECK(expected.ok && doc.Length() == expected.frames);
      FUZZ_CHECK(doc.Channels() == 1 || doc.Channels() == 2);
      FUZZ_CHECK(doc.Index().BlockCount() == (doc.Length() + kIndexBlock - 1) / kIndexBlock);
      std::vector<float> samples(static_cast<size_t>(doc.Length()) * doc.Channels());
      FUZZ_CHECK(doc.Table()->ReadFrames(0xFFFF, samples.data(), 0, doc.Length()) == doc.Length());
      float peak = 0;
      for (float s : samples) {
        FUZZ_CHECK(std::isfinite(s));
        peak = std::max(peak, std::fabs(s));
      }
      FUZZ_CHECK(doc.OverallPeak() == peak);
    }
  }
  FUZZ_CHECK(FilesIn(TempFolder()) == before);
  return 0;
}
