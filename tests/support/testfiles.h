// Fixtures shared by every test program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A private temporary folder for one test: the engine's temp folder points into it while the
// test runs. Leftover engine temporary files are reported as a failure at the end.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A path for a test file (not in the engine's temp folder).
  std::string Path(const std::string& name) const;
  // Names of files now in the engine's temp folder.
  std::vector<std::string> EngineTempFiles() const;

  std::string root_;
  std::string engineFolder_;
};

// sample(frame, channel) -> value
using SampleFn = std::function<float(int64_t frame, int channel)>;

// Writes an audio file with libsndfile; format is SF_FORMAT_* container | subtype. A title, when
// given, is stored as the file's title tag.
void WriteSoundFile(const std::string& path, int format, int rate, int channels, int64_t frames,
                    const SampleFn& sample, const std::string& title = "");
// Reads a whole file with libsndfile as interleaved floats; returns rate and channels too.
std::vector<float> ReadSoundFile(const std::string& path, int* rate = nullptr,
                                 int* channels = nullptr, int* format = nullptr);
// Runs a shell command, returns its exit status.
int RunCommand(const std::string& command);
// Runs a shell command and returns what it printed on standard output.
std::string CommandOutput(const std::string& command);
// A sine of `freq` Hz at `amplitude`, channel c phase-shifted by c·0.25 cycles.
SampleFn Sine(double freq, int rate, float amplitude = 0.5f);
