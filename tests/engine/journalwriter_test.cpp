// The journal writer against a model of the page cache: after every single file operation the
// power is "cut" several ways (unsynced contents lost, cut at a random byte or kept; names not
// followed by a folder sync lost or kept), and what a next start would read must always be the
// whole journal of a completed operation, not older than the last one made durable, naming only
// audio that is whole (also when operations let sample files go). What a killed program leaves (the page cache as it is) must always be the
// newest completed operation's journal.
#include "base/journalwriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>

#include "support/testfiles.h"

namespace {

// Files as the page cache holds them now, and as the disk holds them since their last sync.
class TPageCacheDisk final : public TJournalDisk {
 public:
  using TImage = std::map<std::string, std::string>;
  // Called after each operation with the disk locked; it may look at power cuts.
  std::function<void()> afterEach;

  int Overwrite(const std::string& path, std::string_view bytes) override {
    const std::lock_guard lock(mutex_);
    auto& file = names_[path];
    if (!file) file = std::make_shared<TFile>();
    file->now = bytes;
    return Done();
  }
  int Rename(const std::string& from, const std::string& to) override {
    const std::lock_guard lock(mutex_);
    const auto found = names_.find(from);
    if (found == names_.end()) return ENOENT;
    names_[to] = found->second;
    names_.erase(from);
    return Done();
  }
  int Sync(const std::string& path) override {
    const std::lock_guard lock(mutex_);
    const auto found = names_.find(path);
    if (found == names_.end()) return ENOENT;
    found->second->synced = found->second->now;
    return Done();
  }
  int SyncFolder(const std::string&) override {
    const std::lock_guard lock(mutex_);
    syncedNames_ = names_;
    return Done();
  }
  std::string Read(const std::string& path) override {
    const std::lock_guard lock(mutex_);
    const auto found = names_.find(path);
    return found == names_.end() ? std::string() : found->second->now;
  }
  void Remove(const std::string& path) override {
    const std::lock_guard lock(mutex_);
    if (names_.erase(path)) Done();
  }
  int64_t Size(const std::string& path) override {
    const std::lock_guard lock(mutex_);
    const auto found = names_.find(path);
    return found == names_.end() ? -1 : static_cast<int64_t>(found->second->now.size());
  }

  // What the disk may hold after a power cut now (call with the disk locked, from afterEach).
  TImage PowerCut(std::mt19937& random) const {
    TImage image;
    std::set<std::string> paths;
    for (const auto& [path, file] : names_) paths.insert(path);
    for (const auto& [path, file] : syncedNames_) paths.insert(path);
    for (const std::string& path : paths) {
      const auto now = names_.find(path);
      const auto synced = syncedNames_.find(path);
      // A name changed since the folder's last sync may or may not have reached the disk.
      std::shared_ptr<TFile> file;
      if (now == names_.end()) file = random() % 2 ? synced->second : nullptr;
      else if (synced == syncedNames_.end()) file = random() % 2 ? now->second : nullptr;
      else file = random() % 2 ? now->second : synced->second;
      if (!file) continue;
      if (file->now == file->synced) {
        image[path] = file->synced;
        continue;
      }
      const size_t cut = random() % (file->now.size() + 1);
      switch (random() % 5) {
        case 0: image[path] = file->synced; break;
        case 1: image[path] = file->now; break;
        case 2: image[path] = file->now.substr(0, cut); break;
        case 3: {  // the size reached the disk, only part of the contents did
          std::string torn = file->now;
          std::fill(torn.begin() + static_cast<ptrdiff_t>(cut), torn.end(), '\0');
          image[path] = torn;
          break;
        }
        default:  // the new contents' first blocks over the old ones
          image[path] = file->now.substr(0, cut) +
                        (file->synced.size() > cut ? file->synced.substr(cut) : std::string());
      }
    }
    return image;
  }

 private:
  struct TFile {
    std::string now, synced;
  };
  int Done() {
    if (afterEach) afterEach();
    return 0;
  }
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<TFile>> names_, syncedNames_;
};

// A disk after the power came back: only reading.
class TImageDisk final : public TJournalDisk {
 public:
  explicit TImageDisk(TPageCacheDisk::TImage image) : image_(std::move(image)) {}
  int Overwrite(const std::string&, std::string_view) override { return EROFS; }
  int Rename(const std::string&, const std::string&) override { return EROFS; }
  int Sync(const std::string&) override { return EROFS; }
  int SyncFolder(const std::string&) override { return EROFS; }
  std::string Read(const std::string& path) override {
    const auto found = image_.find(path);
    return found == image_.end() ? std::string() : found->second;
  }
  void Remove(const std::string&) override {}
  int64_t Size(const std::string& path) override {
    const auto found = image_.find(path);
    return found == image_.end() ? -1 : static_cast<int64_t>(found->second.size());
  }

 private:
  TPageCacheDisk::TImage image_;
};

const TJournalId kId{"/journals/", "1-00000001", 4};

// A scripted editing session: some operations make new audio (an effect), the others only
// rearrange it; each journal names the sample files its version uses.
struct TScript {
  std::vector<TJournal> journals;  // journals[n] has sequence n + 1
  std::vector<std::vector<std::string>> samples;
  // The sample files each operation lets go (an undo step dropped), before its journal.
  std::vector<std::vector<std::string>> released;
  std::map<std::string, std::string> audio;  // sample file path -> its whole contents

  explicit TScript(int operations, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> alive;
    for (int n = 0; n < operations; ++n) {
      released.emplace_back();
      if (alive.size() > 1 && random() % 4 == 0) {
        const size_t gone = random() % (alive.size() - 1);
        released.back().push_back(kId.folder + alive[gone]);
        alive.erase(alive.begin() + static_cast<ptrdiff_t>(gone));
      }
      if (alive.empty() || random() % 3 == 0) {
        const std::string name = "~vq1-00000001-" + std::to_string(n);
        audio[kId.folder + name] = std::string(4000 + random() % 4000, static_cast<char>('a' + n % 26));
        alive.push_back(name);
      }
      TJournal j;
      j.sequence = static_cast<uint64_t>(n) + 1;
      j.channels = 1;
      j.modified = true;
      j.fileName = "/music/take " + std::to_string(n) + ".flac";
      j.bitDepth = 24;
      std::vector<std::string> named;
      for (const std::string& name : alive) {
        if (random() % 2 && name != alive.back()) continue;
        j.sources.push_back({TJournalSourceKind::File, 1, 1000, name});
        j.segments.resize(1);
        j.segments[0].push_back({static_cast<uint32_t>(j.sources.size() - 1), 0,
                                 static_cast<int64_t>(random() % 500),
                                 static_cast<int64_t>(1 + random() % 500)});
        named.push_back(kId.folder + name);
      }
      journals.push_back(j);
      samples.push_back(named);
    }
  }
};

TEST(JournalWriter, APowerCutAtAnyStepLeavesAWholeJournalNoOlderThanTheLastDurable) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    const TScript script(40, seed);
    TPageCacheDisk disk;
    std::mt19937 random(seed * 7919);  // the power cuts', used under checkMutex
    std::mt19937 flushes(seed);        // the script's own, on this thread only
    std::unique_ptr<TJournalWriter> writer;
    std::mutex checkMutex;  // the writer's thread and the script's both reach afterEach
    size_t cuts = 0, failures = 0;
    uint64_t started = 0;  // the newest sequence whose Write has begun
    bool closing = false;
    disk.afterEach = [&] {
      const std::lock_guard lock(checkMutex);
      const uint64_t durable = writer ? writer->DurableSequence() : 0;
      for (int k = 0; k < 4; ++k) {
        TImageDisk after(disk.PowerCut(random));
        const std::optional<TJournal> found = ReadJournal(kId, after);
        ++cuts;
        std::string fault;
        // While a clean close removes the journal, nothing at all may be left.
        if (durable > 0 && (found ? found->sequence < durable : !closing))
          fault = "older than durable";
        else if (found && (found->sequence < 1 || found->sequence > started))
          fault = "of no completed operation";
        else if (found && *found != script.journals[found->sequence - 1])
          fault = "not the journal written";
        else if (found)
          for (const std::string& path : script.samples[found->sequence - 1])
            if (after.Read(path) != script.audio.at(path)) fault = "naming damaged audio";
        if (!fault.empty() && ++failures <= 5)
          ADD_FAILURE() << "seed " << seed << ": durable " << durable << ", found "
                        << (found ? std::to_string(found->sequence) : "nothing") << ": " << fault;
      }
    };
    writer = std::make_unique<TJournalWriter>(kId, disk);
    for (size_t n = 0; n < script.journals.size(); ++n) {
      // The operation writes its new audio (without syncing) before the journal.
      for (const std::string& path : script.released[n]) RemoveSampleFile(path, disk);
      for (const std::string& path : script.samples[n])
        if (disk.Read(path).empty()) disk.Overwrite(path, script.audio.at(path));
      {
        const std::lock_guard lock(checkMutex);
        started = n + 1;
      }
      ASSERT_TRUE(writer->Write(script.journals[n], script.samples[n])) << writer->Error();
      // A killed program leaves the page cache: the journal of the last completed operation.
      EXPECT_EQ(ReadJournal(kId, disk), script.journals[n]);
      if (flushes() % 5 == 0) {
        writer->Flush();
        EXPECT_EQ(writer->DurableSequence(), n + 1);
      }
    }
    writer->Flush();
    EXPECT_EQ(writer->DurableSequence(), script.journals.size());
    EXPECT_GE(cuts, 4 * script.journals.size()) << "a cut after every write at least";
    // A clean close leaves no journal.
    {
      const std::lock_guard lock(checkMutex);
      closing = true;
    }
    writer->Remove();
    for (int slot = 0; slot < kJournalSlots; ++slot) {
      EXPECT_EQ(disk.Read(JournalSlotPath(kId, slot)), "");
      EXPECT_EQ(disk.Read(JournalSlotPath(kId, slot) + ".new"), "");
    }
    disk.afterEach = nullptr;
    writer.reset();
  }
}

// A disk that fails the chosen operation, to see what a failure leaves standing.
class TFailingDisk final : public TJournalDisk {
 public:
  TJournalDisk& real = SystemJournalDisk();
  std::string failing;  // "overwrite", "rename", "sync" or "folder"
  int Overwrite(const std::string& p, std::string_view b) override {
    return failing == "overwrite" ? ENOSPC : real.Overwrite(p, b);
  }
  int Rename(const std::string& f, const std::string& t) override {
    return failing == "rename" ? EIO : real.Rename(f, t);
  }
  int Sync(const std::string& p) override { return failing == "sync" ? EIO : real.Sync(p); }
  int SyncFolder(const std::string& f) override {
    return failing == "folder" ? EIO : real.SyncFolder(f);
  }
  std::string Read(const std::string& p) override { return real.Read(p); }
  void Remove(const std::string& p) override { real.Remove(p); }
  int64_t Size(const std::string& p) override { return real.Size(p); }
};

class JournalWriterFailure : public TempFolderTest {};

TEST_F(JournalWriterFailure, AFailureIsReportedAndLeavesTheDurableJournalStanding) {
  struct TCase {
    std::string failing;
    bool newAudio;    // whether the second journal names a new sample file
    bool writeFails;  // at once, or only the next write reports the background's failure
    std::string error;
  };
  const TCase cases[] = {
      {"overwrite", true, true, "cannot be written: No space left on device"},
      {"sync", true, true, "The audio file "},
      {"folder", true, true, "The folder "},
      {"sync", false, false, "The journal "},
      {"folder", false, false, "The folder "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.failing + (c.newAudio ? " with new audio" : ""));
    const TJournalId id{engineFolder_ + "/", "1-00000001", 9};
    const std::string sample = id.folder + "~vq1-00000001-1";
    SystemJournalDisk().Overwrite(sample, std::string(8000, 'x'));
    TJournal first;
    first.sequence = 1;
    first.sources = {{TJournalSourceKind::File, 1, 1000, "~vq1-00000001-1"}};
    first.segments = {{{0, 0, 0, 1000}}};
    TJournal second = first;
    second.sequence = 2;
    const std::string newSample = id.folder + "~vq1-00000001-2";
    SystemJournalDisk().Overwrite(newSample, std::string(8000, 'y'));
    if (c.newAudio) {
      second.sources.push_back({TJournalSourceKind::File, 1, 1000, "~vq1-00000001-2"});
      second.segments[0].push_back({1, 0, 0, 1000});
    }

    TFailingDisk disk;
    TJournalWriter writer(id, disk);
    ASSERT_TRUE(writer.Write(first, {sample}));
    writer.Flush();
    ASSERT_EQ(writer.DurableSequence(), 1u);
    disk.failing = c.failing;
    const bool written =
        writer.Write(second, c.newAudio ? std::vector{sample, newSample} : std::vector{sample});
    if (c.writeFails) {
      EXPECT_FALSE(written);
      EXPECT_EQ(ReadJournal(id), first);
    } else {
      ASSERT_TRUE(written);
      writer.Flush();
    }
    EXPECT_NE(writer.Error().find(c.error), std::string::npos) << writer.Error();
    EXPECT_EQ(writer.DurableSequence(), 1u);
    if (!c.writeFails) {
      disk.failing.clear();
      second.sequence = 3;
      EXPECT_FALSE(writer.Write(second, {}));  // the next operation hears of it
    }
    disk.failing.clear();
    writer.Remove();
    EXPECT_FALSE(ReadJournal(id));
    ::unlink(sample.c_str());
    ::unlink(newSample.c_str());
    EXPECT_TRUE(EngineTempFiles().empty());
  }
}

}  // namespace
