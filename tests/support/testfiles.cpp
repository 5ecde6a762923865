/*
 * Sets up a temporary folder for each test with the engine's temp folder inside it, and gives
 * helpers that write and read sound files with libsndfile, run shell commands and build sample
 * functions.
 */
#include "support/testfiles.h"

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/instance.h"
#include "base/tempfiles.h"

namespace fs = std::filesystem;

void TempFolderTest::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "corvalent-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs a writable, null-terminated copy of the
  // pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  root_ = name.data();
  fs::create_directory(root_ + "/engine");
  engineFolder_ = RunTempFolder(root_ + "/engine");
  SetTempFolder(engineFolder_);
}

void TempFolderTest::TearDown() {
  ReleaseDeadOwners();  // claims on dead instances a test's recovery took
  // Checked before the temp folder is reset and the root removed, so that any leftovers are still
  // on disk to be listed.
  EXPECT_TRUE(EngineTempFiles().empty()) << "temporary files left behind";
  SetTempFolder("");
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing during teardown.
  fs::remove_all(root_, ec);
}

std::string TempFolderTest::Path(const std::string& name) const { return root_ + "/" + name; }

std::vector<std::string> TempFolderTest::EngineTempFiles() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(engineFolder_, ec))
    names.push_back(entry.path().filename().string());
  return names;
}

void WriteSoundFile(const std::string& path, int format, int rate, int channels, int64_t frames,
                    const SampleFn& sample, const std::string& title) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  if (!title.empty()) sf_set_string(file, SF_STR_TITLE, title.c_str());
  std::vector<float> block(4096 * channels);
  // Writes in blocks of 4096 frames, so 10000 frames go out as 4096, 4096 and 1808.
  for (int64_t start = 0; start < frames; start += 4096) {
    const int64_t n = std::min<int64_t>(4096, frames - start);
    for (int64_t f = 0; f < n; ++f)
      for (int c = 0; c < channels; ++c) block[f * channels + c] = sample(start + f, c);
    sf_writef_float(file, block.data(), n);
  }
  sf_close(file);
}

std::vector<float> ReadSoundFile(const std::string& path, int* rate, int* channels, int* format) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  // A file that cannot be opened gives an empty vector and leaves the out-parameters untouched.
  if (!file) return {};
  std::vector<float> data(info.frames * info.channels);
  sf_readf_float(file, data.data(), info.frames);
  sf_close(file);
  if (rate) *rate = info.samplerate;
  if (channels) *channels = info.channels;
  if (format) *format = info.format;
  return data;
}

int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  // A command that did not exit normally, such as one killed by a signal, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

SampleFn Sine(double freq, int rate, float amplitude) {
  return [=](int64_t frame, int channel) {
    // Each channel is offset by a quarter cycle, so at frame 0 channel 0 is 0 and channel 1 is at
    // the full amplitude.
    return amplitude *
           static_cast<float>(std::sin(2 * M_PI * (freq * frame / rate + 0.25 * channel)));
  };
}
