/*
 * Encodes float frames to Ogg Opus through libopusenc, which hands each finished piece to this
 * writer's callbacks instead of opening the file itself. Open reuses a stored 16-byte settings
 * block for the same rate and channel count, or else asks the shared dialog. CreateFile builds the
 * comments, creates the file and the encoder, and sets VBR and the bit rate. Write and Complete
 * feed the encoder. A failure that the callbacks recorded in fileFailed_ then becomes the
 * disk-write error.
 */
#include "export/opusformat.h"

#include <opus/opus_defines.h>

#include <stdexcept>

// ---- Settings dialog

const std::vector<int>& TOpusSettingsRequest::Bitrates() {
  // Index 6 is 128 kbps, the default of both the dialog and the settings block.
  static const std::vector<int> kbps = {510, 320, 256, 224, 192, 160, 128, 112, 96,
                                        80,  64,  56,  48,  40,  32,  24,  16,  8};
  return kbps;
}

const std::vector<std::string>& TOpusSettingsRequest::ModeNames() {
  static const std::vector<std::string> names = {"Constant Bitrate (CBR)",
                                                 "Variable Bitrate (VBR)"};
  return names;
}

void TOpusSettingsRequest::ApplyParams(const TParams& params) {
  CheckParamKeys(params, "Opus", {"mode", "bitrate"});
  for (const auto& [key, value] : params) {
    if (key == "mode") vbrmode = ListParam(key, value, {"cbr", "vbr"});
    // A bit rate is stored as its position in Bitrates, not as kbps.
    if (key == "bitrate") bitrate = ListParam(key, value, NumberTexts(Bitrates()));
  }
}

TOpusSettingsRequest& OpusSettings() {
  static TOpusSettingsRequest settings;
  return settings;
}

// ---- Writer

TOPUSWriter::TOPUSWriter(std::string fileName) : TAudioWriter(std::move(fileName)) {}

TOPUSWriter::~TOPUSWriter() {
  try {
    Complete();
  } catch (const std::exception&) {
    // A save that ends this way was cancelled or has already failed.
  }
  // Destroyed after Complete's drain; comments_ may be set even when creating the encoder failed.
  if (encoder_) ope_encoder_destroy(encoder_);
  if (comments_) ope_comments_destroy(comments_);
}

std::string TOPUSWriter::SettingsHelp() {
  return "mode=cbr|vbr (cbr), bitrate=KBPS (128) of 510 320 256 224 192 160 128 112 96 80 64 56 "
         "48 40 32 24 16 8; the document's rate must be 8000, 12000, 16000, 24000 or 48000 Hz";
}

bool TOPUSWriter::Open(const TWaveFormat& format, TSettingsSlot& slot) {
  TOpusSettings settings;
  const bool reuse = LoadSettings(slot, settings) &&
                     settings.sampleRate == static_cast<int32_t>(format.nSamplesPerSec) &&
                     settings.channels == format.nChannels;
  if (!reuse) {
    TOpusSettingsRequest& dialog = OpusSettings();
    if (!DialogHost().ShowDialog(dialog)) return false;
    // Mode and bit rate go into the block as 0 or 1 and a list position, next to the document's
    // format.
    settings = {static_cast<int32_t>(format.nSamplesPerSec), format.nChannels, dialog.vbrmode,
                dialog.bitrate};
    StoreSettings(slot, settings);
  }
  // Interleaved 4-byte floats per frame; Write divides by it to get the frame count.
  bytesPerFrame_ = format.nChannels * 4;
  try {
    CreateFile(settings);
  } catch (const std::exception& e) {
    // A half-built encoder is dropped here; opened_ is still false, so the destructor will not
    // drain it.
    if (encoder_) ope_encoder_destroy(encoder_);
    encoder_ = nullptr;
    ReportCreateFailure("Could not create OPUS file: " + fileName_, e);
    return false;
  }
  return true;
}

void TOPUSWriter::CreateFile(const TOpusSettings& settings) {
  // Any other extension is replaced by .opus.
  if (LowerFileExt(fileName_) != ".opus") fileName_ = ChangeFileExt(fileName_, ".opus");
  comments_ = ope_comments_create();
  if (!comments_) throw std::runtime_error("Can not initialize Opus encoder");
  for (const auto& [name, value] : VorbisComments(metadata_))
    ope_comments_add(comments_, name.c_str(), value.c_str());
  // The file has to be open before the encoder exists, since the encoder writes only through
  // WriteBytes.
  file_.Create(fileName_);
  // The encoder writes through this object's file, so a full disk surfaces as an error of the
  // call that hit it, the final pages and the close included.
  static const OpusEncCallbacks callbacks = {WriteBytes, CloseFile};
  // This object is the callback's user data; mapping family 0 covers mono and stereo.
  encoder_ = ope_encoder_create_callbacks(&callbacks, this, comments_, settings.sampleRate,
                                          settings.channels, 0, &result_);
  if (!encoder_ || result_ != OPE_OK)
    throw std::runtime_error(std::string("Can not initialize Opus encoder (") +
                             ope_strerror(result_) + ")");
  // settings.mode is 0 for CBR and 1 for VBR, passed straight to OPUS_SET_VBR.
  result_ = ope_encoder_ctl(encoder_, OPUS_SET_VBR(settings.mode));
  if (result_ < 0)
    throw std::runtime_error(std::string("failed to set VBR mode: ") + ope_strerror(result_));
  const auto& kbps = TOpusSettingsRequest::Bitrates();
  // A stored index outside the list falls back to 6, which is 128 kbps.
  const int bitrate = kbps[settings.bitrate >= 0 && settings.bitrate < static_cast<int>(kbps.size())
                               ? settings.bitrate
                               : 6];
  // The encoder takes bits per second: 128 becomes 128000.
  result_ = ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(bitrate * 1000));
  if (result_ < 0)
    throw std::runtime_error(std::string("failed to set bitrate: ") + ope_strerror(result_));
  opened_ = true;
}

// No exception may cross into the C library, so a failed write is recorded and reported with a
// non-zero return.
int TOPUSWriter::WriteBytes(void* self, const unsigned char* data, opus_int32 length) {
  auto* writer = static_cast<TOPUSWriter*>(self);
  try {
    writer->file_.Write(data, static_cast<size_t>(length));
    return 0;
  } catch (const std::exception&) {
    writer->fileFailed_ = true;
    return 1;
  }
}

// A failed close is recorded the same way, for Complete to turn into the disk error.
int TOPUSWriter::CloseFile(void* self) {
  auto* writer = static_cast<TOPUSWriter*>(self);
  try {
    writer->file_.Close();
    return 0;
  } catch (const std::exception&) {
    writer->fileFailed_ = true;
    return 1;
  }
}

int64_t TOPUSWriter::Write(const float* buffer, int64_t byteCount, int channels) {
  result_ = ope_encoder_write_float(encoder_, buffer, static_cast<int>(byteCount / bytesPerFrame_));
  // Checked before result_, so a full disk is reported as the disk error rather than a generic
  // one.
  if (fileFailed_) throw std::runtime_error(kDiskWriteError);
  if (result_ != OPE_OK) throw std::runtime_error("Data write error");
  return 0;
}

void TOPUSWriter::Finish() { Complete(); }

void TOPUSWriter::Complete() {
  if (!opened_) return;
  opened_ = false;
  // Draining pushes the final pages through WriteBytes.
  result_ = ope_encoder_drain(encoder_);
  if (fileFailed_) throw std::runtime_error(kDiskWriteError);
  if (result_ != OPE_OK) throw std::runtime_error("Data write error");
  // The encoder closes the file once its last page is out; make sure it did.
  file_.Close();
}
