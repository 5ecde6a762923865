/*
 * Builds the WMA export path: a fixed two-row codec list, per-codec bit-rate lists probed through
 * TFFEncoder and cached per codec, rate and channel count, the shared dialog state that picks one
 * entry, and the writer that encodes with it. Open reuses the 28-byte entry in the document's slot
 * when its rate and channels match the document; otherwise it shows the dialog and stores the
 * confirmed choice. CreateFile then configures the encoder step by step, and only after that may
 * Write be called. Finish or the destructor ends the encoder once, guarded by opened_.
 */
#include "export/wmaformat.h"

#include <map>
#include <stdexcept>
#include <tuple>

#include "dsp/audiodsp.h"

namespace {
// The bit rates tried for each format, highest first (kbps).
constexpr int kCandidateKbps[] = {320, 256, 192, 160, 128, 96, 80, 64, 48, 40, 32, 24};
}  // namespace

const std::vector<TWmaCodec>& WmaCodecs() {
  static const std::vector<TWmaCodec> codecs = {{"wmav2", "Windows Media Audio 2"},
                                                {"wmav1", "Windows Media Audio 1"}};
  return codecs;
}

// The cache is a function-local static shared by every caller, and empty results are stored too,
// so an unsupported combination is probed only once per run.
std::vector<TWmaFormatEntry> WmaFormats(int codecIndex, int rate, int channels) {
  // Trying a format opens an encoder; the answers do not change during a run.
  static std::map<std::tuple<int, int, int>, std::vector<TWmaFormatEntry>> cache;
  const auto key = std::make_tuple(codecIndex, rate, channels);
  const auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  std::vector<TWmaFormatEntry> formats;
  // An out-of-range codec index yields an empty list, which is cached like any other answer.
  if (codecIndex >= 0 && codecIndex < static_cast<int>(WmaCodecs().size())) {
    const char* encoder = WmaCodecs()[codecIndex].encoder;
    for (int kbps : kCandidateKbps) {
      // Beyond half the rate of 16-bit PCM a lossy codec has nothing left to gain.
      if (int64_t{kbps} * 1000 > int64_t{rate} * channels * 8) continue;
      if (!TFFEncoder::Accepts(encoder, rate, channels, int64_t{kbps} * 1000)) continue;
      // formatIndex is the entry's position in the returned list, so it equals the dialog's
      // `format` for that entry; vbr stays 0 and bitsPerSample 16.
      formats.push_back(
          {kbps * 1000, rate, channels, static_cast<int32_t>(formats.size()), codecIndex, 0, 16});
    }
  }
  cache[key] = formats;
  return formats;
}

std::string WmaFormatDescription(const TWmaFormatEntry& e) {
  // Integer division truncates: 44100 Hz reads "44 kHz" and 22050 Hz "22 kHz"; any channel count
  // other than 1 reads "stereo".
  return std::to_string(e.bitrate / 1000) + " kbps, " + std::to_string(e.sampleRate / 1000) +
         " kHz, " + (e.channels == 1 ? "mono" : "stereo") + (e.vbr ? " VBR" : " CBR");
}

bool WmaAvailable() {
  // A single missing encoder makes WMA unavailable as a whole.
  for (const TWmaCodec& codec : WmaCodecs())
    if (!TFFEncoder::Available(codec.encoder)) return false;
  return true;
}

// ---- Settings dialog

bool TWmaSettingsRequest::Show(int documentRate, int documentChannels) {
  // All selection state is reset first, so a failed showing leaves codec and format at -1 with
  // formats empty, and Chosen then returns null.
  rate = documentRate;
  channels = documentChannels;
  codecs.clear();
  for (int i = 0; i < static_cast<int>(WmaCodecs().size()); ++i)
    if (!WmaFormats(i, rate, channels).empty()) codecs.push_back(i);
  codec = codecs.empty() ? -1 : 0;
  formats.clear();
  format = -1;
  if (codecs.empty()) return false;
  CodecChange(0);
  return true;
}

void TWmaSettingsRequest::CodecChange(int index) {
  // An index outside `codecs` empties the formats and leaves format at -1, though codec still
  // records that index.
  codec = index;
  formats = index >= 0 && index < static_cast<int>(codecs.size())
                ? WmaFormats(codecs[index], rate, channels)
                : std::vector<TWmaFormatEntry>{};
  format = formats.empty() ? -1 : 0;
}

const TWmaFormatEntry* TWmaSettingsRequest::Chosen() const {
  return format >= 0 && format < static_cast<int>(formats.size()) ? &formats[format] : nullptr;
}

// Codec is applied before format, so format= is matched against the newly chosen codec's list;
// codec= alone resets the format to that codec's first entry. The encoder name is tried before the
// shown name, and the final error lists only encoder names.
void TWmaSettingsRequest::ApplyParams(const TParams& params) {
  CheckParamKeys(params, "WMA", {"codec", "format"});
  const auto codecParam = params.find("codec");
  if (codecParam != params.end()) {
    std::vector<std::string> names, shown;
    for (int i : codecs) {
      names.push_back(WmaCodecs()[i].encoder);
      shown.push_back(WmaCodecs()[i].name);
    }
    int position = -1;
    try {
      position = ListParam("codec", codecParam->second, names);
    } catch (const EParamError&) {
      try {
        position = ListParam("codec", codecParam->second, shown);
      } catch (const EParamError&) {
        throw EParamError("codec must be " + JoinChoices(names) + " (not '" + codecParam->second +
                          "')");
      }
    }
    CodecChange(position);
  }
  const auto formatParam = params.find("format");
  if (formatParam != params.end()) {
    std::vector<std::string> kbps, texts;
    for (const TWmaFormatEntry& entry : formats) {
      kbps.push_back(std::to_string(entry.bitrate / 1000));
      texts.push_back(WmaFormatDescription(entry));
    }
    try {
      // The format can be given as its kbps number or as its full description text, both matched
      // with ASCII case ignored.
      format = ListParam("format", formatParam->second, kbps);
    } catch (const EParamError&) {
      try {
        format = ListParam("format", formatParam->second, texts);
      } catch (const EParamError&) {
        throw EParamError("format must be one of " + JoinChoices(kbps) + " (kbps) for " +
                          std::to_string(rate) + " Hz, " + std::to_string(channels) +
                          (channels == 1 ? " channel" : " channels") + " (not '" +
                          formatParam->second + "')");
      }
    }
  }
}

TWmaSettingsRequest& WmaSettings() {
  // One instance serves the whole run, so Show refills it for each document.
  static TWmaSettingsRequest settings;
  return settings;
}

// ---- Writer

TWMAwriter::TWMAwriter(std::string fileName) : TAudioWriter(std::move(fileName)) {}

TWMAwriter::~TWMAwriter() {
  try {
    // Complete does nothing unless a file is open and unfinished, so destruction after Finish has
    // no further effect.
    Complete();
  } catch (const std::exception&) {
    // A save that ends this way was cancelled or has already failed.
  }
}

std::string TWMAwriter::SettingsHelp() {
  return "codec=wmav2|wmav1 (wmav2), format=KBPS (the highest the codec offers for the rate and "
         "channels, at most 320; rates up to 48000 Hz)";
}

bool TWMAwriter::Open(const TWaveFormat& format, TSettingsSlot& slot) {
  const int rate = static_cast<int>(format.nSamplesPerSec);
  TWmaFormatEntry entry;
  // LoadSettings only succeeds for a slot of exactly 28 bytes; a block of any other size leads to
  // the dialog.
  const bool reuse =
      LoadSettings(slot, entry) && entry.sampleRate == rate && entry.channels == format.nChannels;
  if (!reuse) {
    TWmaSettingsRequest& dialog = WmaSettings();
    if (!dialog.Show(rate, format.nChannels)) {
      ReportCreateFailure("Audio format [" + std::to_string(rate) + "Hz/" +
                          std::to_string(format.nChannels) +
                          "channel(s)] not supported by Windows Media Encoder");
      return false;
    }
    // Cancelling, or confirming with no format chosen, returns false without a report, and the
    // slot is written only after a confirmed choice.
    if (!DialogHost().ShowDialog(dialog) || !dialog.Chosen()) return false;
    entry = *dialog.Chosen();
    StoreSettings(slot, entry);
  }
  try {
    CreateFile(entry);
  } catch (const std::exception& e) {
    ReportCreateFailure(std::string("WMA error: ") + e.what());
    return false;
  }
  return true;
}

void TWMAwriter::CreateFile(const TWmaFormatEntry& entry) {
  // The steps run in order (encoder, rate and channels, bit rate, open, output, begin); each
  // failure throws, and Open turns the exception into a create-failure report.
  if (entry.codecIndex < 0 || entry.codecIndex >= static_cast<int>(WmaCodecs().size()) ||
      !encoder_.FindEncoder(WmaCodecs()[entry.codecIndex].encoder))
    throw std::runtime_error("Can not get CodecInfo2 Interface");
  auto fail = [&](const char* step) { throw std::runtime_error(encoder_.Explained(step)); };
  if (!encoder_.SetSampleRate(entry.sampleRate) || !encoder_.SetChannels(entry.channels))
    fail("Can not set MediaType");
  if (!encoder_.SetBitRate(entry.bitrate)) fail("Can not set Bitrate");
  if (!encoder_.OpenEncoder()) fail("Can not set MediaType");
  if (LowerFileExt(fileName_) != ".wma") fileName_ = ChangeFileExt(fileName_, ".wma");
  if (!encoder_.CreateOutput(fileName_, "asf", metadata_)) fail("Can not set output file name");
  if (!encoder_.BeginWriting()) fail("Can not begin writing");
  // These are set only after every step succeeded, so a failed create leaves Complete with nothing
  // to do.
  channels_ = entry.channels;
  opened_ = true;
}

int64_t TWMAwriter::Write(const float* buffer, int64_t byteCount, int channels) {
  // byteCount counts 4-byte floats; frames are the interleaved sample count divided by channels_,
  // e.g. 4096 bytes in stereo are 1024 samples and 512 frames. pcm_ only ever grows and is reused
  // across calls.
  const int64_t samples = byteCount / 4;
  if (static_cast<int64_t>(pcm_.size()) < samples) pcm_.resize(static_cast<size_t>(samples));
  convertFromFloat(buffer, pcm_.data(), 2, samples);
  if (!encoder_.Write(pcm_.data(), samples / channels_))
    throw std::runtime_error("Can not write sample");
  return 0;
}

void TWMAwriter::Finish() { Complete(); }

void TWMAwriter::Complete() {
  if (!opened_) return;
  // opened_ is cleared before the encoder finishes, so a Finish that throws is not repeated by the
  // destructor.
  opened_ = false;
  encoder_.Finish();
}
