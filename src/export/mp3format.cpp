/*
 * Turns float sample blocks into an MP3 file through LAME's stream interface, placed behind an
 * ID3v2 tag built from the document's texts. One shared TMpegSettingsRequest holds the dialog's
 * choices as positions in the bit-rate table of the document's sample rate. Config turns those
 * positions into the configuration record, which Open stores in the settings slot and reuses on
 * the next save of the same rate and channel layout. After that, CreateFile writes the tag and
 * starts the encoder, and Write encodes in chunk-sized pieces. Complete flushes the encoder,
 * patches the VBR header frame and closes the file.
 */
#include "export/mp3format.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "dsp/audiodsp.h"

namespace {
// Bit rates in kbps, highest first, for 32000, 44100 and 48000 Hz; dialog list positions index
// into it.
const std::vector<int> kTableA = {320, 256, 224, 192, 160, 128, 112, 96, 80, 64, 56, 48, 40, 32};
const std::vector<int> kTableB = {160, 144, 128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16, 8};
// kTableB without its first two entries, so it holds 12 entries starting at 128; position 0 at
// 8000 Hz means 128, not 160.
const std::vector<int> kTableBLow(kTableB.begin() + 2, kTableB.end());

// An ID3v2.4 tag with one UTF-8 text frame per non-empty text; empty without any.
std::vector<uint8_t> Id3v2Tag(const TMetadata& m) {
  // Writes a 28-bit size as four bytes of seven bits each, most significant first, with every top
  // bit clear: 300 becomes 0, 0, 2, 44.
  auto putSize = [](std::vector<uint8_t>& out, size_t at, uint32_t size) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>((size >> (21 - 7 * i)) & 0x7F);
  };
  std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
  const std::pair<const char*, const std::string*> frames[] = {
      {"TIT2", &m.title}, {"TPE1", &m.artist}, {"TALB", &m.album},
      {"TCON", &m.genre}, {"TRCK", &m.track},  {"TDRC", &m.date}};
  for (const auto& [id, text] : frames) {
    if (text->empty()) continue;
    const size_t at = tag.size();
    tag.insert(tag.end(), id, id + 4);
    tag.insert(tag.end(), {0, 0, 0, 0, 0, 0, 3});  // size, flags, UTF-8
    tag.insert(tag.end(), text->begin(), text->end());
    // The frame size counts the encoding byte plus the text but not the 10-byte frame header: a
    // title "Hi" gives size 3 in a 13-byte frame.
    putSize(tag, at + 4, static_cast<uint32_t>(text->size() + 1));
  }
  // Only the header is there when every text is empty; the file then gets no tag, and audioStart_
  // becomes 0.
  if (tag.size() == 10) return {};
  putSize(tag, 6, static_cast<uint32_t>(tag.size() - 10));
  return tag;
}

// Only a mono record with one channel or a stereo record with two matches, so any other channel
// count never reuses a stored record and always brings up the dialog.
bool FitsChannels(int32_t mode, int channels) {
  return (channels == 2 && mode == BE_MP3_MODE_STEREO) ||
         (channels == 1 && mode == BE_MP3_MODE_MONO);
}
}  // namespace

// ---- Settings dialog

TMpegSettingsRequest::TMpegSettingsRequest() : items(kTableA) {}

const std::vector<std::string>& TMpegSettingsRequest::ModeNames() {
  static const std::vector<std::string> names = {"Constant Bitrate (CBR)", "Variable Bitrate (VBR)",
                                                 "Average Bitrate (ABR)"};
  return names;
}

// Rates not listed get nullptr: Activate then keeps the old lists, and BitrateAt answers 128 for
// every position.
const std::vector<int>* TMpegSettingsRequest::TableFor(uint32_t rate) {
  switch (rate) {
    case 32000:
    case 44100:
    case 48000:
      return &kTableA;
    case 16000:
    case 22050:
      return &kTableB;
    case 8000:
    case 11025:
      return &kTableBLow;
    default:
      return nullptr;
  }
}

// 22050 Hz at position 2 gives 128; 96000 Hz has no table and gives 128 at every position, as does
// any position outside the table.
int TMpegSettingsRequest::BitrateAt(uint32_t rate, int position) {
  const std::vector<int>* table = TableFor(rate);
  if (!table || position < 0 || position >= static_cast<int>(table->size())) return 128;
  return (*table)[position];
}

void TMpegSettingsRequest::Activate(uint32_t rate) {
  // Same rate as the lists were built for: the earlier choices stay as they are from one save to
  // the next.
  if (rate == listRate) return;
  const std::vector<int>* table = TableFor(rate);
  if (!table) return;
  items = *table;
  // Positions in a different table would name other rates, so all three go back to the first,
  // highest entry.
  bitrate = maxbitrate = avgbitrate = 0;
  listRate = rate;
}

void TMpegSettingsRequest::ApplyParams(const TParams& params) {
  CheckParamKeys(params, "MP3", {"mode", "bitrate", "maxbitrate", "avgbitrate", "quality", "crc"});
  // Bit rates are matched as text against the current lists, so these must already be built for
  // the document's rate; each is stored as its list position.
  const std::vector<std::string> rates = NumberTexts(items);
  auto value = [&](const char* key) -> const std::string* {
    const auto it = params.find(key);
    return it == params.end() ? nullptr : &it->second;
  };
  if (auto v = value("mode")) vbrmode = ListParam("mode", *v, {"cbr", "vbr", "abr"});
  if (auto v = value("bitrate")) bitrate = ListParam("bitrate", *v, rates);
  if (auto v = value("maxbitrate")) maxbitrate = ListParam("maxbitrate", *v, rates);
  if (auto v = value("avgbitrate")) avgbitrate = ListParam("avgbitrate", *v, rates);
  if (auto v = value("quality")) vbrquality = RangeParam("quality", *v, 0, 8);
  if (auto v = value("crc")) crc = OnOffParam("crc", *v);
}

BE_CONFIG TMpegSettingsRequest::Config(uint32_t rate, int channels) const {
  static constexpr int32_t kPreset[] = {LQP_CBR, LQP_NOPRESET, LQP_ABR};
  static constexpr int32_t kMethod[] = {VBR_METHOD_NONE, VBR_METHOD_DEFAULT, VBR_METHOD_ABR};
  BE_CONFIG c{};
  c.dwConfig = BE_CONFIG_LAME;
  c.dwStructVersion = 1;
  c.dwStructSize = sizeof(BE_CONFIG);
  c.dwSampleRate = rate;
  c.dwReSampleRate = 0;
  c.nMode = channels == 1 ? BE_MP3_MODE_MONO : BE_MP3_MODE_STEREO;
  // Positions become kbps for `rate`, not for listRate.
  c.dwBitrate = static_cast<uint32_t>(BitrateAt(rate, bitrate));
  c.dwMaxBitrate = static_cast<uint32_t>(BitrateAt(rate, maxbitrate));
  c.nPreset = kPreset[vbrmode];
  // MPEG-1 at 32000 Hz and above, MPEG-2 below.
  c.dwMpegVersion = rate > 31999 ? 1 : 0;
  c.bCRC = crc ? -1 : 0;
  c.bOriginal = -1;
  c.bWriteVBRHeader = vbrmode == kVbr ? -1 : 0;
  c.bEnableVBR = vbrmode == kCbr ? 0 : -1;
  // The slider runs opposite to LAME's scale: position 8 gives 0, the best, and the default 4
  // stays 4.
  c.nVBRQuality = 8 - vbrquality;
  // ABR takes its target in bits per second: 128 kbps becomes 128000.
  c.dwVbrAbr_bps = vbrmode == kAbr ? static_cast<uint32_t>(BitrateAt(rate, avgbitrate)) * 1000 : 0;
  c.nVbrMethod = kMethod[vbrmode];
  c.nQuality = 5;
  return c;
}

TMpegSettingsRequest& MpegSettings() {
  static TMpegSettingsRequest settings;
  return settings;
}

// ---- Writer

TMP3Writer::TMP3Writer(std::string fileName) : TAudioWriter(std::move(fileName)) {}

TMP3Writer::~TMP3Writer() {
  try {
    // Complete clears opened_ first, so after Finish this call does nothing.
    Complete();
  } catch (const std::exception&) {
    // A save that ends this way was cancelled or has already failed.
  }
  if (stream_) beCloseStream(stream_);
}

std::string TMP3Writer::SettingsHelp() {
  return "mode=cbr|vbr|abr (cbr), bitrate=KBPS (the first of the rate's list; the minimum for "
         "vbr and abr), maxbitrate=KBPS (vbr, abr), avgbitrate=KBPS (abr), quality=0..8 (0; vbr, 8 "
         "is the best), crc=0|1 (0). KBPS: 320 256 224 192 160 128 112 96 80 64 56 48 40 32 "
         "at 32000-48000 Hz, 160 144 ... 16 8 at 16000 and 22050 Hz, 128 ... 8 at 8000 and "
         "11025 Hz; other rates encode at 128";
}

bool TMP3Writer::Open(const TWaveFormat& format, TSettingsSlot& slot) {
  const uint32_t rate = format.nSamplesPerSec;
  TMpegSettingsRequest& dialog = MpegSettings();
  dialog.sampleRate = rate;
  BE_CONFIG config{};
  // A stored record is reused without asking only when it is a LAME record for this exact rate
  // with a channel mode that fits.
  const bool reuse = LoadSettings(slot, config, kMp3SettingsBytes) &&
                     config.dwConfig == BE_CONFIG_LAME && config.dwSampleRate == rate &&
                     FitsChannels(config.nMode, format.nChannels);
  if (!reuse) {
    // Rebuilds the lists for this rate before they are shown; a cancelled dialog ends the save
    // before any file is touched.
    dialog.Activate(rate);
    if (!DialogHost().ShowDialog(dialog)) return false;
    config = dialog.Config(rate, format.nChannels);
    StoreSettings(slot, config, kMp3SettingsBytes);
  }
  try {
    CreateFile(config, rate);
  } catch (const std::exception& e) {
    ReportCreateFailure("Could not create MP3 file: " + fileName_, e);
    return false;
  }
  return true;
}

void TMP3Writer::CreateFile(const BE_CONFIG& config, uint32_t rate) {
  std::remove(fileName_.c_str());
  file_.Create(fileName_);
  // Tags go first, where players look for them; the MP3 frames follow.
  const std::vector<uint8_t> tag = Id3v2Tag(metadata_);
  file_.Write(tag.data(), tag.size());
  // The first MP3 frame starts right after the tag; Complete writes the VBR header frame there.
  audioStart_ = static_cast<int64_t>(tag.size());
  lastResult_ = beInitStream(&config, &samplesPerChunk_, &minOutputBytes_, &stream_);
  if (lastResult_ != BE_ERR_SUCCESSFUL) {
    // Reset so the destructor does not close a stream that never opened.
    stream_ = 0;
    throw std::runtime_error("Can not create MP3 compressor");
  }
  // The encoder's own worst case: LAME resamples odd rates, so a block of the document's rate
  // can become far more output than the rate suggests (a 1000 Hz block makes eight times it).
  mp3_.resize(minOutputBytes_);
  pcm_.resize(4096 * 2);
  opened_ = true;
}

int64_t TMP3Writer::Write(const float* buffer, int64_t byteCount, int channels) {
  const int64_t samples = byteCount / 4;
  if (static_cast<int64_t>(pcm_.size()) < samples) pcm_.resize(static_cast<size_t>(samples));
  convertFromFloat(buffer, pcm_.data(), 2, samples);
  // In the pieces the encoder agreed to, whole frames each, so its output fits the buffer.
  const int64_t frameSamples = std::max(channels, 1);
  // samplesPerChunk_ rounded down to whole frames, never below one frame: 1153 with two channels
  // gives 1152, and a channel count below 1 counts as 1.
  const int64_t piece = std::max<int64_t>(samplesPerChunk_ / frameSamples, 1) * frameSamples;
  int64_t written = 0;
  for (int64_t at = 0; at < samples; at += piece) {
    const auto n = static_cast<uint32_t>(std::min(piece, samples - at));
    lastResult_ = beEncodeChunk(stream_, n, pcm_.data() + at, mp3_.data(), &chunkBytes_);
    if (lastResult_ != BE_ERR_SUCCESSFUL) throw std::runtime_error("MP3 Encoder error!");
    file_.Write(mp3_.data(), chunkBytes_);
    writtenBytes_ = chunkBytes_;
    written += chunkBytes_;
  }
  // The MP3 bytes this call added to the file, possibly 0 while the encoder still buffers.
  return written;
}

void TMP3Writer::Finish() { Complete(); }

void TMP3Writer::Complete() {
  if (!opened_) return;
  // Cleared before the encoder calls, so a throw below still leaves the destructor's call a no-op.
  opened_ = false;
  lastResult_ = beDeinitStream(stream_, mp3_.data(), &flushBytes_);
  if (lastResult_ != BE_ERR_SUCCESSFUL) throw std::runtime_error("MP3 Encoder error!");
  file_.Write(mp3_.data(), flushBytes_);
  // A VBR stream opens with a blank frame; the finished header frame replaces it.
  uint32_t tagBytes = 0;
  // Without an info tag, or with an empty one, the frames stay as written.
  if (beInfoTag(stream_, mp3_.data(), static_cast<uint32_t>(mp3_.size()), &tagBytes) ==
          BE_ERR_SUCCESSFUL &&
      tagBytes > 0) {
    file_.Seek(audioStart_);
    file_.Write(mp3_.data(), tagBytes);
  }
  file_.Close();
}
