/*
 * Turns the float samples of a save into AAC in an ".m4a" file through an encoder wrapper. Open
 * reuses the settings block in the slot when its rate and channel count match the format;
 * otherwise it shows the shared dialog and stores the choice. CreateFile then configures the
 * encoder from that block. Write converts each float block to 16-bit samples for the encoder, and
 * Finish and the destructor both end in Complete.
 */
#include "export/aacformat.h"

#include <stdexcept>

#include "dsp/audiodsp.h"

// ---- Settings dialog

const std::vector<int>& TAacSettingsRequest::Bitrates() {
  // The position in this list is what settings store, so index 4 (128 kbps) is the default.
  static const std::vector<int> kbps = {320, 256, 192, 160, 128, 112, 96, 80,
                                        64,  56,  48,  44,  32,  16,  12};
  return kbps;
}

void TAacSettingsRequest::ApplyParams(const TParams& params) {
  // Only the "bitrate" key is accepted; its text must match a list entry and becomes that entry's
  // index.
  CheckParamKeys(params, "AAC", {"bitrate"});
  const auto value = params.find("bitrate");
  if (value != params.end()) bitrate = ListParam("bitrate", value->second, NumberTexts(Bitrates()));
}

TAacSettingsRequest& AacSettings() {
  static TAacSettingsRequest settings;
  return settings;
}

// ---- Writer

TAACwriter::TAACwriter(std::string fileName) : TAudioWriter(std::move(fileName)) {}

// Closing here still finishes a file whose save never called Finish; a destructor must not throw,
// so errors are swallowed.
TAACwriter::~TAACwriter() {
  try {
    Complete();
  } catch (const std::exception&) {
    // A save that ends this way was cancelled or has already failed.
  }
}

std::string TAACwriter::SettingsHelp() {
  return "bitrate=KBPS (128) of 320 256 192 160 128 112 96 80 64 56 48 44 32 16 12";
}

bool TAACwriter::Open(const TWaveFormat& format, TSettingsSlot& slot) {
  TAacSettings settings;
  // A stored block made for another rate or channel count is not reused, and cancelling the dialog
  // makes Open return false.
  const bool reuse = LoadSettings(slot, settings) &&
                     settings.sampleRate == static_cast<int32_t>(format.nSamplesPerSec) &&
                     settings.channels == format.nChannels;
  if (!reuse) {
    TAacSettingsRequest& dialog = AacSettings();
    if (!DialogHost().ShowDialog(dialog)) return false;
    settings = {static_cast<int32_t>(format.nSamplesPerSec), format.nChannels, dialog.bitrate};
    StoreSettings(slot, settings);
  }
  try {
    CreateFile(settings);
  } catch (const std::exception& e) {
    ReportCreateFailure("Could not create MP4 AAC file: " + fileName_, e);
    return false;
  }
  return true;
}

void TAACwriter::CreateFile(const TAacSettings& settings) {
  const auto& kbps = TAacSettingsRequest::Bitrates();
  // An out-of-range index, say 20, falls back to 4, so the encoder gets 128 * 1000 = 128000 bits
  // per second.
  const int index = settings.bitrate >= 0 && settings.bitrate < static_cast<int>(kbps.size())
                        ? settings.bitrate
                        : 4;
  if (!encoder_.FindEncoder("aac")) throw std::runtime_error("Unable to open AAC encoder");
  auto fail = [&](const char* step) { throw std::runtime_error(encoder_.Explained(step)); };
  if (!encoder_.SetSampleRate(settings.sampleRate)) fail("Unable to set the sample rate");
  if (!encoder_.SetChannels(settings.channels)) fail("Unable to set the channel mode");
  if (!encoder_.SetBitRate(int64_t{kbps[index]} * 1000)) fail("Unable to set the bitrate");
  if (!encoder_.OpenEncoder()) fail("Unable to initialize the encoder");
  if (encoder_.FrameSize() <= 0) fail("Unable to get the encoder info");
  channels_ = settings.channels;
  // For example, stereo with a 1024-frame encoder frame gives 2048.
  samplesPerCall_ = channels_ * encoder_.FrameSize();
  // A name such as "song.aac" becomes "song.m4a".
  if (LowerFileExt(fileName_) != ".m4a") fileName_ = ChangeFileExt(fileName_, ".m4a");
  if (!encoder_.CreateOutput(fileName_, "ipod", metadata_) || !encoder_.BeginWriting())
    fail("Unable to create MP4 file");
  opened_ = true;
}

int64_t TAACwriter::Write(const float* buffer, int64_t byteCount, int channels) {
  // byteCount counts 4-byte floats, so this is samples over all channels.
  const int64_t samples = byteCount / 4;
  if (static_cast<int64_t>(pcm_.size()) < samples) pcm_.resize(static_cast<size_t>(samples));
  convertFromFloat(buffer, pcm_.data(), 2, samples);
  // A frame the encoder refuses is skipped; a file that cannot grow raises.
  encoder_.Write(pcm_.data(), samples / channels_);
  return 0;
}

void TAACwriter::Finish() { Complete(); }

void TAACwriter::Complete() {
  // Clearing the flag first makes a second call, such as Finish followed by the destructor, do
  // nothing.
  if (!opened_) return;
  opened_ = false;
  encoder_.Finish();
}
