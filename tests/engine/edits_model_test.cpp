// Random edits, undo and redo on a real document, checked against plain per-channel arrays: the
// samples, the peak index assembled from each version's segments and the levels.
#include <algorithm>
#include <cmath>
#include <random>

#include "engine/document.h"

namespace {

using Channels = std::vector<std::vector<float>>;

// Fixture whose helpers redo each document edit on plain per-channel vectors. The generator has a
// fixed seed, so every run replays the same steps.
class EditModel : public TempFolderTest {
 protected:
  // The internal clipboard outlives each document. It is emptied here, before the base teardown,
  // so no clip reaches another test.
  void TearDown() override {
    InternalClipboard().reset();
    TempFolderTest::TearDown();
  }

  std::mt19937 rng{4242};
  int64_t Rand(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); }

  // Pads every channel with zeros to the longest channel, the way the document pads channels that
  // an edit left shorter or did not touch.
  static void Equalize(Channels& m) {
    size_t longest = 0;
    for (auto& ch : m) longest = std::max(longest, ch.size());
    for (auto& ch : m) ch.resize(longest, 0.0f);
  }
  // Keeps [0, start), then middle, then [end, size). For {a,b,c,d,e} with start 2, end 4 and
  // middle {x}, the result is {a,b,x,e}. An end at or past the size drops the tail.
  static std::vector<float> Splice(const std::vector<float>& ch, size_t start, size_t end,
                                   const std::vector<float>& middle) {
    std::vector<float> out(ch.begin(), ch.begin() + static_cast<long>(std::min(start, ch.size())));
    out.insert(out.end(), middle.begin(), middle.end());
    if (end < ch.size()) out.insert(out.end(), ch.begin() + static_cast<long>(end), ch.end());
    return out;
  }
  // Extremes of frames [first, end) of a channel as a peak block holds them.
  static Tindextype Extremes(const std::vector<float>& ch, int64_t first, int64_t end) {
    // Starts at -1 and +1 like a peak block, and the loop clamps the range to the channel. That
    // lets the widened range used for outer run past either end.
    Tindextype e{-1.0f, 1.0f};
    for (int64_t f = std::max<int64_t>(first, 0); f < std::min<int64_t>(end, ch.size()); ++f) {
      e.max = std::max(e.max, ch[f]);
      e.min = std::min(e.min, ch[f]);
    }
    return e;
  }

  // The index assembled from the version's segments against one computed from the samples:
  // every block exactly, the view's quicker column ranges never narrower than the samples and
  // never wider than a block beyond either end, and the channel peaks.
  void CheckIndex(TestDocument& t, const Channels& model) {
    const TVersionIndex index = t.doc.Index();
    const int64_t length = static_cast<int64_t>(model[0].size());
    // Ceiling division: a partial final block still counts, and an empty document has no blocks.
    ASSERT_EQ(index.BlockCount(), (length + kIndexBlock - 1) / kIndexBlock);
    for (int c = 0; c < static_cast<int>(model.size()); ++c) {
      for (int64_t b = 0; b < index.BlockCount(); ++b) {
        const Tindextype want = Extremes(model[c], b * kIndexBlock, (b + 1) * kIndexBlock);
        const Tindextype got = index.Block(c, b);
        ASSERT_TRUE(got.max == want.max && got.min == want.min) << "channel " << c << " block " << b;
      }
      // Rand(0, -1) would be an invalid range, so the range and peak checks need at least one
      // frame.
      if (length == 0) continue;
      const int64_t first = Rand(0, length - 1), end = Rand(first + 1, length);
      const Tindextype quick = index.Range(c, first, end, false);
      const Tindextype inner = Extremes(model[c], first, end);
      const Tindextype outer = Extremes(model[c], first - kIndexBlock, end + kIndexBlock);
      ASSERT_TRUE(quick.max >= inner.max && quick.min <= inner.min) << "narrower than the samples";
      ASSERT_TRUE(quick.max <= outer.max && quick.min >= outer.min) << "wider than a block";
      const Tindextype all = Extremes(model[c], 0, length);
      ASSERT_EQ(t.doc.ChannelPeak(c), std::max(std::fabs(all.max), std::fabs(all.min)));
    }
  }

  static Channels FromDocument(TestDocument& t) {
    const auto s = t.Samples();
    const int channels = t.doc.Channels();
    Channels m(channels);
    for (size_t i = 0; i < s.size(); ++i) m[i % channels].push_back(s[i]);
    return m;
  }
};

// Each step picks a mask (1 left, 2 right, 3 both) and a selection s..e, where e is inclusive and
// at most 3000 frames past s. It then picks one of twelve ops and applies it to both the document
// and next. Finally it compares the samples, index, peaks and undo state.
TEST_F(EditModel, RandomEditsUndoAndRedoMatchPlainArrays) {
  const std::string path = Path("start.wav");
  std::uniform_real_distribution<float> value(-0.95f, 0.95f);
  std::vector<float> start(2 * 20000);
  for (auto& v : start) v = value(rng);
  WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 20000,
                 [&](int64_t f, int c) { return start[f * 2 + c]; });

  TestDocument t;
  // Matches the model's cap of 100 undo entries below.
  t.doc.SetUndoLevels(100);
  t.doc.LoadFile(path);
  Channels model = FromDocument(t);
  // Each list holds its newest state at the front.
  std::vector<Channels> undo, redo;
  Channels clip;  // the clipboard's channels

  for (int step = 0; step < 1500; ++step) {
    const int64_t length = static_cast<int64_t>(model[0].size());
    const uint16_t mask = static_cast<uint16_t>(Rand(1, 3));
    const int n = MaskCount(mask, 2);
    t.doc.SetChannelMask(mask);
    int64_t s = length ? Rand(0, length - 1) : 0;
    int64_t e = length ? Rand(s, std::min(length - 1, s + 3000)) : 0;  // last selected frame
    Channels next = model;
    bool edit = true;
    const int op = static_cast<int>(Rand(0, 11));
    // Ops 1 to 5 need at least one frame to select, so an empty document skips them.
    if (length == 0 && op != 0 && op < 6) continue;
    switch (op) {
      case 0: {  // insert silence at the cursor
        const int64_t frames = Rand(1, 2000);
        t.doc.InsertSilenceFrames(s, frames);
        for (int c = 0; c < 2; ++c)
          if (MaskHas(mask, c))
            next[c] = Splice(next[c], s, s, std::vector<float>(frames, 0.0f));
        Equalize(next);
        break;
      }
      case 1:
        t.doc.DeleteRange(s, e);
        for (int c = 0; c < 2; ++c)
          if (MaskHas(mask, c)) next[c] = Splice(next[c], s, e + 1, {});
        Equalize(next);
        break;
      case 2:
        if (length - (e - s + 1) < 100 && mask == 3) continue;  // keep something to edit
        if (mask != 3 && Rand(0, 3) > 0) continue;  // trimming one channel silences most of it
        t.doc.Trim(s, e);
        for (int c = 0; c < 2; ++c) {
          if (!MaskHas(mask, c)) continue;
          // Trimming both channels keeps only s..e. Trimming one channel zeroes it outside s..e
          // and keeps the length.
          if (mask == 3) next[c] = std::vector<float>(model[c].begin() + s, model[c].begin() + e + 1);
          else
            for (int64_t f = 0; f < length; ++f)
              if (f < s || f > e) next[c][f] = 0.0f;
        }
        break;
      case 3:
        t.doc.Mute(true, s, e);
        for (int c = 0; c < 2; ++c)
          if (MaskHas(mask, c)) std::fill(next[c].begin() + s, next[c].begin() + e + 1, 0.0f);
        break;
      case 4:
      case 5: {  // copy or cut
        t.doc.Copy(s, e);
        clip.clear();
        for (int c = 0; c < 2; ++c)
          if (MaskHas(mask, c)) clip.emplace_back(model[c].begin() + s, model[c].begin() + e + 1);
        // A copy alone is not an edit: it adds no history entry and leaves the model unchanged.
        if (op == 4) {
          edit = false;
          break;
        }
        t.doc.DeleteRange(s, e);
        for (int c = 0; c < 2; ++c)
          if (MaskHas(mask, c)) next[c] = Splice(next[c], s, e + 1, {});
        Equalize(next);
        break;
      }
      case 6:
      case 7:
      case 8:
      case 9: {  // paste: insert, replace, overwrite, mix
        // Ops 6 to 9 give variants 1 to 4, which are compared with pvInsert, pvReplace,
        // pvOverwrite and pvMix below.
        const int variant = op - 5;
        // Channel conversion by mixing down is not exact in float; keep to what the model can say.
        if (clip.empty() || (static_cast<int>(clip.size()) != n && clip.size() != 1)) continue;
        if (length == 0 && variant != pvInsert) continue;
        Channels pasted(n);
        // A one-channel clip is repeated into every masked channel.
        for (int k = 0; k < n; ++k) pasted[k] = clip[std::min<size_t>(k, clip.size() - 1)];
        // [at, to) is the span the paste replaces. Insert replaces nothing and replace takes s..e.
        // Overwrite and mix take the clip's length from s, which Splice cuts short at the old end,
        // so the document grows.
        int64_t at = s, to = s;
        if (variant == pvReplace) to = e + 1;
        if (variant == pvOverwrite || variant == pvMix) to = s + static_cast<int64_t>(pasted[0].size());
        int k = 0;
        for (int c = 0; c < 2; ++c) {
          if (!MaskHas(mask, c)) continue;
          // Mix adds the old sample only inside the old length and clamps the sum to [-1, 1], so
          // 0.75 + 0.75 gives 1.0. Past the old end, the clip is kept as is.
          if (variant == pvMix)
            for (size_t i = 0; i < pasted[k].size() && at + static_cast<int64_t>(i) < length; ++i)
              pasted[k][i] = std::clamp(pasted[k][i] + model[c][at + i], -1.0f, 1.0f);
          next[c] = Splice(next[c], at, to, pasted[k]);
          ++k;
        }
        Equalize(next);
        t.doc.Paste(s, variant == pvReplace ? e : s, variant);
        break;
      }
      case 10: {  // undo or redo
        edit = false;
        // When undo is chosen but its list is empty, the redo branch is tried instead; neither
        // runs when both lists are empty.
        if (Rand(0, 1) && !undo.empty()) {
          t.doc.Undo();
          redo.insert(redo.begin(), model);
          if (redo.size() > 5) redo.pop_back();
          model = undo.front();
          undo.erase(undo.begin());
        } else if (!redo.empty()) {
          t.doc.Redo();
          undo.insert(undo.begin(), model);
          model = redo.front();
          redo.erase(redo.begin());
        }
        break;
      }
      default: {  // swap
        // Swap works on both channels whatever the mask, so the mask is widened first.
        t.doc.SetChannelMask(0x3);
        t.doc.SwapChannels(true, s, e);
        for (int64_t f = s; f <= e; ++f) std::swap(next[0][f], next[1][f]);
        break;
      }
    }
    // Each edit pushes the old model, drops the oldest entry beyond 100, and clears redo.
    if (edit) {
      undo.insert(undo.begin(), model);
      if (undo.size() > 100) undo.pop_back();
      redo.clear();
      model = next;
    }
    ASSERT_TRUE(t.exceptions.empty()) << t.exceptions[0];
    ASSERT_EQ(t.doc.Length(), static_cast<int64_t>(model[0].size())) << "step " << step << " op " << op;
    ASSERT_EQ(FromDocument(t), model) << "step " << step << " op " << op;
    CheckIndex(t, model);
    // CheckIndex's ASSERTs only return from CheckIndex, so the loop is stopped here, naming the
    // step and op.
    if (HasFatalFailure()) FAIL() << "step " << step << " op " << op;
    ASSERT_EQ(t.doc.CanUndo(), !undo.empty());
    ASSERT_EQ(t.doc.CanRedo(), !redo.empty());
  }
}

}  // namespace
