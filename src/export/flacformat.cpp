/*
 * Turns float sample blocks into integer FLAC through libFLAC's stream encoder, with a settings
 * dialog request that picks the depth, the compression level and whether to leave the streamable
 * subset. Open reuses the settings stored in the slot when their rate and channel count match the
 * format; otherwise it shows the one shared dialog and stores the answers. CreateFile then
 * configures the encoder, attaches any Vorbis comments and starts it on callbacks that write, seek
 * and tell through the writer's own file. Write scales, rounds and clamps each block into the
 * integer buffer and hands it to the encoder. Complete, reached from Finish or the destructor,
 * finishes the stream once and closes the file, and a failed callback sets fileFailed_ so that the
 * caller raises kDiskWriteError.
 */
#include "export/flacformat.h"

#include <FLAC/metadata.h>

#include <cmath>
#include <stdexcept>

// ---- Settings dialog

const TFlacDepth& FlacDepth(int index) {
  // Each row's scale is one more than its high bound, so -1.0 lands exactly on low while +1.0
  // overshoots by one and is clamped by Write.
  static const TFlacDepth depths[] = {
      {24, -8388608, 8388607, 8388608.0},
      {16, -32768, 32767, 32768.0},
      {8, -128, 127, 128.0},
  };
  // An index outside 0..2 falls back to the 16-bit row, so a stored settings block with a bad
  // depth index still gives a usable depth.
  return depths[index >= 0 && index < 3 ? index : 1];
}

const std::vector<std::string>& TFlacSettingsRequest::DepthNames() {
  // In the same order as the rows of FlacDepth, so a position in the dialog's list is also a
  // depth-table index.
  static const std::vector<std::string> names = {"24 bit", "16 bit", "8 bit"};
  return names;
}

void TFlacSettingsRequest::ApplyParams(const TParams& params) {
  CheckParamKeys(params, "FLAC", {"depth", "level", "nonsubset"});
  for (const auto& [key, value] : params) {
    if (key == "depth") bpsmode = ListParam(key, value, {"24", "16", "8"});
    if (key == "level") levelBar = RangeParam(key, value, 0, 8);
    if (key == "nonsubset") subsetBox = OnOffParam(key, value);
  }
}

TFlacSettingsRequest& FlacSettings() {
  // A single function-local static, so the choices made for one save are the dialog's starting
  // values for the next.
  static TFlacSettingsRequest settings;
  return settings;
}

// ---- Writer

TFLACWriter::TFLACWriter(std::string fileName) : TAudioWriter(std::move(fileName)) {}

TFLACWriter::~TFLACWriter() {
  // Complete does nothing once Finish has already run, so this only finishes a save that was never
  // finished; the catch keeps exceptions from leaving the destructor.
  try {
    Complete();
  } catch (const std::exception&) {
    // A save that ends this way was cancelled or has already failed.
  }
  // Deleted only after Complete, because finishing still uses the encoder and the comment block it
  // was given.
  if (encoder_) FLAC__stream_encoder_delete(encoder_);
  if (comments_) FLAC__metadata_object_delete(comments_);
}

std::string TFLACWriter::SettingsHelp() {
  return "depth=24|16|8 (16), level=0..8 (0), nonsubset=0|1 (0: stay within the streamable "
         "subset)";
}

bool TFLACWriter::Open(const TWaveFormat& format, TSettingsSlot& slot) {
  TFlacSettings settings;
  // Stored settings are reused only when they were made for the same rate and channel count; for
  // example, settings saved for 44100 Hz stereo bring the dialog back for a 48000 Hz file.
  const bool reuse = LoadSettings(slot, settings) &&
                     settings.sampleRate == static_cast<int32_t>(format.nSamplesPerSec) &&
                     settings.channels == format.nChannels;
  if (!reuse) {
    TFlacSettingsRequest& dialog = FlacSettings();
    if (!DialogHost().ShowDialog(dialog)) return false;
    settings = {static_cast<int32_t>(format.nSamplesPerSec), format.nChannels, dialog.bpsmode,
                dialog.levelBar, dialog.subsetBox ? 1 : 0};
    StoreSettings(slot, settings);
  }
  try {
    CreateFile(settings);
  } catch (const std::exception& e) {
    ReportCreateFailure("Could not create FLAC file: " + fileName_, e);
    return false;
  }
  return true;
}

void TFLACWriter::CreateFile(const TFlacSettings& settings) {
  encoder_ = FLAC__stream_encoder_new();
  if (!encoder_) throw std::runtime_error("Can not initialize FLAC encoder");
  FLAC__stream_encoder_set_verify(encoder_, false);
  // A ticked box (nonSubset 1) turns the subset restriction off.
  FLAC__stream_encoder_set_streamable_subset(encoder_, settings.nonSubset == 0);
  FLAC__stream_encoder_set_compression_level(encoder_, static_cast<uint32_t>(settings.level));
  FLAC__stream_encoder_set_channels(encoder_, static_cast<uint32_t>(settings.channels));
  channels_ = settings.channels;
  // Sized from the default capacity: 8192 bytes gives 2048 integers, and Write grows it for larger
  // blocks.
  integers_.resize(static_cast<size_t>(capacity_ / 4));
  const TFlacDepth& depth = FlacDepth(settings.depthIndex);
  bits_ = depth.bits;
  scale_ = depth.scale;
  low_ = depth.low;
  high_ = depth.high;
  bytesPerFrame_ = bits_ / 8 * channels_;
  FLAC__stream_encoder_set_bits_per_sample(encoder_, static_cast<uint32_t>(bits_));
  FLAC__stream_encoder_set_sample_rate(encoder_, static_cast<uint32_t>(settings.sampleRate));

  const auto tags = VorbisComments(metadata_);
  if (!tags.empty()) {
    comments_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    for (const auto& [name, value] : tags) {
      FLAC__StreamMetadata_VorbisComment_Entry entry;
      // With copy set to false, the comment block takes over the entry's memory, so the entry is
      // not freed here.
      if (comments_ && FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(
                           &entry, name.c_str(), value.c_str()))
        FLAC__metadata_object_vorbiscomment_append_comment(comments_, entry, false);
    }
    // The encoder keeps this pointer, which is why comments_ is freed only in the destructor,
    // after the encoder.
    if (comments_) FLAC__stream_encoder_set_metadata(encoder_, &comments_, 1);
  }

  // The encoder writes through this object's file, so a full disk surfaces as an error of the
  // call that hit it, the final header rewrite included.
  file_.Create(fileName_);
  // Because seek and tell callbacks are given, the encoder can go back and rewrite the stream
  // header when it finishes.
  const FLAC__StreamEncoderInitStatus status =
      FLAC__stream_encoder_init_stream(encoder_, WriteBytes, SeekTo, TellAt, nullptr, this);
  if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    // Only the encoder-error status has its detail in the encoder's resolved state; every other
    // status has its own text.
    const bool encoder = status == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR;
    throw std::runtime_error(
        std::string("Can not initialize FLAC encoder (") +
        (encoder ? FLAC__stream_encoder_get_resolved_state_string(encoder_)
                 : FLAC__StreamEncoderInitStatusString[status]) +
        ")");
  }
  // Set only after init has succeeded, so Complete never finishes an encoder that was not started.
  opened_ = true;
}

FLAC__StreamEncoderWriteStatus TFLACWriter::WriteBytes(const FLAC__StreamEncoder*,
                                                       const FLAC__byte buffer[], size_t bytes,
                                                       uint32_t, uint32_t, void* self) {
  auto* writer = static_cast<TFLACWriter*>(self);
  try {
    writer->file_.Write(buffer, bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  } catch (const std::exception&) {
    // libFLAC only reports that a call failed; this flag lets Write and Complete tell a disk
    // failure apart from an encoder fault.
    writer->fileFailed_ = true;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
}

FLAC__StreamEncoderSeekStatus TFLACWriter::SeekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                  void* self) {
  auto* writer = static_cast<TFLACWriter*>(self);
  try {
    writer->file_.Seek(static_cast<int64_t>(offset));
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  } catch (const std::exception&) {
    writer->fileFailed_ = true;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  }
}

FLAC__StreamEncoderTellStatus TFLACWriter::TellAt(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                  void* self) {
  const int64_t at = static_cast<TFLACWriter*>(self)->file_.Tell();
  if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
  *offset = static_cast<FLAC__uint64>(at);
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

int64_t TFLACWriter::Write(const float* buffer, int64_t byteCount, int channels) {
  // Grows to the block size rounded down to whole 4-byte floats; for example, 10002 bytes gives a
  // capacity of 10000 bytes, which holds 2500 integers.
  if (byteCount > capacity_) {
    capacity_ = byteCount - byteCount % 4;
    integers_.resize(static_cast<size_t>(capacity_ / 4));
  }
  // The sample count covers every channel's values; the encoder is given samples / channels_
  // frames.
  const int64_t samples = byteCount / 4;
  for (int64_t i = 0; i < samples; ++i) {
    // Halves go to the even neighbour (the default rounding mode); NaN counts as silence.
    const double v = std::nearbyint(static_cast<double>(buffer[i]) * scale_);
    // Worked at 16 bits: 0.5 gives 16384, -1.0 gives -32768, and 1.0 gives 32768, which is clamped
    // to 32767.
    integers_[i] = std::isnan(v) ? 0
                   : v < low_    ? low_
                   : v > high_   ? high_
                                 : static_cast<int32_t>(v);
  }
  if (!FLAC__stream_encoder_process_interleaved(encoder_, integers_.data(),
                                                static_cast<uint32_t>(samples / channels_))) {
    // A failure inside a callback surfaces here as a false return, and the flag decides which
    // message is raised.
    if (fileFailed_) throw std::runtime_error(kDiskWriteError);
    throw std::runtime_error("FLAC Encoder error: " +
                             std::to_string(FLAC__stream_encoder_get_state(encoder_)));
  }
  return 0;
}

void TFLACWriter::Finish() { Complete(); }

void TFLACWriter::Complete() {
  if (!opened_) return;
  // Cleared before finishing, so a throw below cannot lead the destructor to finish a second time.
  opened_ = false;
  const bool finished = FLAC__stream_encoder_finish(encoder_);
  // The disk check comes first, since the header rewrite during finishing goes through the same
  // callbacks.
  if (fileFailed_) throw std::runtime_error(kDiskWriteError);
  if (!finished)
    throw std::runtime_error("FLAC Encoder error: " +
                             std::to_string(FLAC__stream_encoder_get_state(encoder_)));
  // Closed here only when finishing succeeded.
  file_.Close();
}
