// Random builder sequences on real temporary files, checked against plain per-channel arrays.
#include <random>

#include "engine/largefile.h"
#include "engine/sources.h"
#include "support/testfiles.h"

namespace {

using Channels = std::vector<std::vector<float>>;

// Pairs a piece table with a plain per-channel model that must read identically. The table is
// owned here, so dropping a Version from the pool destroys its table.
struct Version {
  std::unique_ptr<TLargeFile> table;
  Channels model;
};

class PieceTableModel : public TempFolderTest {
 protected:
  // The fixed seed makes every run draw the same sequence, so a failing step can be reproduced.
  std::mt19937 rng{20261212};
  // Each new ramp source starts 1e5 above the previous one, so a sample's value shows which source
  // it came from.
  float nextTag = 1e6f;

  int64_t Rand(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); }

  // A new file source (or silence) with known content, and its per-channel model.
  TSampleSource* NewSource(int channels, int64_t frames, Channels& content) {
    // The model starts as channels rows of zeros. For silence it is cut to one row, which callers
    // reuse for every masked channel through content[min(from, size - 1)].
    content.assign(channels, std::vector<float>(static_cast<size_t>(frames), 0.0f));
    if (Rand(0, 4) == 0) {
      content.resize(1);
      return NewSilenceSource(frames);
    }
    const auto data = Ramp(channels, static_cast<int>(frames), nextTag);
    nextTag += 1e5f;
    // Ramp data is interleaved (frame f, channel c at f * channels + c), so it is split into one
    // row per channel.
    for (int64_t f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c) content[c][f] = data[f * channels + c];
    return MakeFileSource(channels, data);
  }

  // Pads every channel with zeros to the longest one, as the table pads short channels with
  // silence. For example, deleting 100 frames from only the left of 1000 leaves left 900 and right
  // 1000, so left gets 100 zeros.
  static void Equalize(Channels& m) {
    size_t longest = 0;
    for (auto& ch : m) longest = std::max(longest, ch.size());
    for (auto& ch : m) ch.resize(longest, 0.0f);
  }

  // Replaces [start, end) with middle. When start == end this is an insertion, and an empty middle
  // makes it a deletion.
  static std::vector<float> Splice(const std::vector<float>& ch, int64_t start, int64_t end,
                                   const std::vector<float>& middle) {
    std::vector<float> out(ch.begin(), ch.begin() + start);
    out.insert(out.end(), middle.begin(), middle.end());
    out.insert(out.end(), ch.begin() + end, ch.end());
    return out;
  }

  void Check(Version& v) {
    TLargeFile& t = *v.table;
    const int channels = t.Channels();
    ASSERT_EQ(t.Length(), static_cast<int64_t>(v.model[0].size()));
    const int64_t length = t.Length();
    // For stereo, the mask is 1 (left), 2 (right) or 3 (both). Unselected channels must read back
    // as 0.
    const uint16_t mask = channels == 2 ? static_cast<uint16_t>(Rand(1, 3)) : 1;
    // Forward in random chunks.
    t.SetRange(0, length);
    t.Seek(0, 0);
    // The buffer holds 5000 stereo frames, enough for any chunk size drawn below.
    std::vector<float> buf(2 * 5000);
    for (int64_t at = 0; at < length;) {
      const int64_t n = t.ReadForward(mask, buf.data(), Rand(1, 5000));
      // A read of zero before the end would otherwise loop forever.
      ASSERT_GT(n, 0);
      for (int64_t f = 0; f < n; ++f)
        for (int c = 0; c < channels; ++c)
          ASSERT_EQ(buf[f * channels + c], MaskHas(mask, c) ? v.model[c][at + f] : 0.0f)
              << "forward frame " << at + f << " channel " << c;
      at += n;
    }
    // Backward over a random sub-range.
    if (length > 0) {
      // Here count ranges from 1 to length - from, so the range always lies inside the table.
      const int64_t from = Rand(0, length - 1), count = Rand(1, length - from);
      t.SetRange(from, count);
      t.Seek(0, 2);
      int64_t end = from + count;
      for (;;) {
        // Blocks come in forward order and end at the current cursor, so frame f of a block is
        // model frame end - n + f.
        const int64_t n = t.ReadBackward(0xFFFF, buf.data(), Rand(1, 5000));
        if (n == 0) break;
        for (int64_t f = 0; f < n; ++f)
          for (int c = 0; c < channels; ++c)
            ASSERT_EQ(buf[f * channels + c], v.model[c][end - n + f]) << "backward";
        end -= n;
      }
      // Together, the blocks must cover the sub-range exactly.
      ASSERT_EQ(end, from);
      // Single samples and a strided scan through the display window.
      for (int i = 0; i < 20; ++i) {
        const int64_t f = Rand(0, length - 1);
        const int c = static_cast<int>(Rand(0, channels - 1));
        // getraw takes a byte offset into interleaved 4-byte floats. For example, frame 10,
        // channel 1 of stereo is (10 * 2 + 1) * 4 = 84.
        ASSERT_EQ(t.getraw((f * channels + c) * 4), v.model[c][f]) << "getraw";
      }
      const int64_t start = Rand(0, length - 1), step = Rand(1, 300);
      // frames is at most length - 1 - start, so the inclusive scan below stays inside the table.
      const int64_t frames = Rand(0, length - 1 - start);
      float minima[2] = {1e30f, 1e30f}, maxima[2] = {-1e30f, -1e30f};
      t.ScanMinMax(start * channels * 4, frames, step, minima, maxima);
      for (int c = 0; c < channels; ++c) {
        float lo = 1e30f, hi = -1e30f;
        // The scan includes frame start + frames. For example, start 5, frames 7, step 3 visits
        // frames 5, 8 and 11.
        for (int64_t o = 0; o <= frames; o += step) {
          lo = std::min(lo, v.model[c][start + o]);
          hi = std::max(hi, v.model[c][start + o]);
        }
        ASSERT_EQ(minima[c], lo) << "scan";
        ASSERT_EQ(maxima[c], hi) << "scan";
      }
    }
  }

  // One random builder over `old`; returns the new version.
  Version Step(const Version& old, const std::vector<Version>& pool) {
    const TLargeFile& o = *old.table;
    const int channels = o.Channels();
    const int64_t length = o.Length();
    const uint16_t mask = channels == 2 ? static_cast<uint16_t>(Rand(1, 3)) : 1;
    const int masked = MaskCount(mask, channels);
    // The range may be empty (start == end), which turns replace into an insertion.
    int64_t start = Rand(0, length), end = Rand(start, length);
    Version v;
    v.model = old.model;
    int op = static_cast<int>(Rand(0, 7));
    // Silence-outside and range extraction need at least one frame, so an empty table falls back
    // to replace.
    if (length == 0 && (op == 6 || op == 7)) op = 0;
    switch (op) {
      case 0:
      case 1: {  // replace by a new source, k-th channel or same channels
        const bool same = op == 1;
        // BuildReplace takes one source channel per masked channel, in order. The same-channels
        // builder takes a full-width source and uses channel c for channel c.
        const int srcChannels = same ? channels : masked;
        Channels content;
        TSampleSource* src = NewSource(srcChannels, Rand(0, 3000), content);
        v.table = std::make_unique<TLargeFile>(channels, 44100);
        if (same)
          v.table->BuildReplaceSameChannels(mask, o, start, end, src);
        else
          v.table->BuildReplace(mask, o, start, end, src);
        int k = 0;
        for (int c = 0; c < channels; ++c) {
          if (!MaskHas(mask, c)) continue;
          const int from = same ? c : k++;
          const auto& middle = content[std::min<size_t>(from, content.size() - 1)];
          const bool silent = src->kind == skSilence;
          v.model[c] = Splice(v.model[c], start, end,
                              silent ? std::vector<float>(middle.size(), 0.0f) : middle);
        }
        // Only the masked channels change length, so the others are padded to match.
        Equalize(v.model);
        break;
      }
      case 2: {  // delete
        v.table = std::make_unique<TLargeFile>(channels, 44100);
        v.table->BuildDelete(mask, o, start, end);
        for (int c = 0; c < channels; ++c)
          if (MaskHas(mask, c)) v.model[c] = Splice(v.model[c], start, end, {});
        Equalize(v.model);
        break;
      }
      case 3: {  // splice in a clip cut from any earlier version
        const Version& other = pool[static_cast<size_t>(Rand(0, static_cast<int64_t>(pool.size()) - 1))];
        const int64_t olen = other.table->Length();
        // An empty clip is redrawn by recursing. The generator has advanced, so the next draw
        // differs.
        if (olen == 0) return Step(old, pool);
        const int64_t cs = Rand(0, olen - 1), ce = Rand(cs + 1, olen);
        const uint16_t clipMask = other.table->Channels() == 2 ? 0x3 : 0x1;
        TLargeFile clip(other.table->Channels(), 44100);
        clip.BuildFromRange(clipMask, *other.table, cs, ce);
        // The clip is sized before it is read as a source, as every table is before it is read.
        clip.UpdateSize();
        v.table = std::make_unique<TLargeFile>(channels, 44100);
        v.table->BuildReplaceWithTable(mask, o, start, end, clip);
        int k = 0;
        for (int c = 0; c < channels; ++c) {
          if (!MaskHas(mask, c)) continue;
          // The k-th masked channel takes clip channel k, and a mono clip feeds every masked
          // channel.
          const int from = std::min(k++, other.table->Channels() - 1);
          std::vector<float> middle(other.model[from].begin() + cs, other.model[from].begin() + ce);
          v.model[c] = Splice(v.model[c], start, end, middle);
        }
        Equalize(v.model);
        break;
      }
      case 4: {  // swap
        // Swap needs two channels; mono versions draw another operation.
        if (channels != 2) return Step(old, pool);
        v.table = std::make_unique<TLargeFile>(2, 44100);
        v.table->BuildSwap(0x3, o, start, end);
        for (int64_t f = start; f < end; ++f) std::swap(v.model[0][f], v.model[1][f]);
        break;
      }
      case 5: {  // extract channels
        const int count = masked;
        v.table = std::make_unique<TLargeFile>(count, 44100);
        v.table->BuildExtractChannels(mask, o);
        Channels m;
        for (int c = 0; c < channels; ++c)
          if (MaskHas(mask, c)) m.push_back(old.model[c]);
        // The extracted table has one full-length channel per masked channel.
        v.model = m;
        break;
      }
      case 6: {  // silence outside
        v.table = std::make_unique<TLargeFile>(channels, 44100);
        v.table->BuildSilenceOutside(mask, o, start, end);
        for (int c = 0; c < channels; ++c) {
          if (!MaskHas(mask, c)) continue;
          for (int64_t f = 0; f < length; ++f)
            if (f < start || f >= end) v.model[c][f] = 0.0f;
        }
        break;
      }
      default: {  // a range of the masked channels
        // Forces at least one frame. For example, with length 10 and start = end = 10, end stays
        // 10 and start becomes 9, giving [9, 10).
        if (end == start) end = std::min(length, start + 1);
        if (start == length) start = length - 1;
        v.table = std::make_unique<TLargeFile>(masked, 44100);
        v.table->BuildFromRange(mask, o, start, end);
        Channels m;
        for (int c = 0; c < channels; ++c)
          if (MaskHas(mask, c))
            m.emplace_back(old.model[c].begin() + start, old.model[c].begin() + end);
        v.model = m;
        break;
      }
    }
    // Every builder result is sized before Check or later builders read it.
    v.table->UpdateSize();
    return v;
  }
};

// Steps always start from a random pool version, and clips come from any pool version, so many
// tables read shared sources at once.
TEST_F(PieceTableModel, RandomBuildersMatchPlainArrays) {
  std::vector<Version> pool;
  {
    Version first;
    Channels content;
    first.table = std::make_unique<TLargeFile>(2, 44100);
    TSampleSource* src = nullptr;
    do {
      content.clear();
      // A silence draw is released before drawing again, so the first version is always a real
      // file.
      if (src) ReleaseSource(src);
      src = NewSource(2, 20000, content);
    } while (src->kind == skSilence);
    first.table->AppendSourceAll(src);
    first.table->UpdateSize();
    first.model = content;
    pool.push_back(std::move(first));
  }
  for (int i = 0; i < 3000; ++i) {
    const size_t from = static_cast<size_t>(Rand(0, static_cast<int64_t>(pool.size()) - 1));
    Version v = Step(pool[from], pool);
    // Keep documents from shrinking to nothing or growing without bound.
    if (v.table->Length() > 60000 || v.table->Length() < 100) continue;
    ASSERT_NO_FATAL_FAILURE(Check(v)) << "step " << i;
    pool.push_back(std::move(v));
    // The index is drawn from 0 to 39 while the pool holds 41, so the newest version always stays.
    if (pool.size() > 40) pool.erase(pool.begin() + Rand(0, 39));
  }
  // Once every table is destroyed, no engine temporary file may remain.
  pool.clear();
  EXPECT_TRUE(EngineTempFiles().empty());
}

}  // namespace
