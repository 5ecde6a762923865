/*
 * Encodes float blocks with libvorbis in quality mode and writes the Ogg pages itself. Open reuses
 * a stored 12-byte settings block when its rate and channels match the document, otherwise it asks
 * the shared dialog. StartStream then sets up the encoder, the comments and the three header
 * packets. Write de-interleaves into the analysis buffer, and Drain pushes finished packets
 * through libogg to the file. Complete marks the end of the stream and flushes the rest, and Clear
 * frees the library structures once started_ says they exist.
 */
#include "export/oggformat.h"

#include <vorbis/vorbisenc.h>

#include <chrono>
#include <random>
#include <stdexcept>

#include "export/libvorbis.h"

// ---- Settings dialog

void TOggSettingsRequest::ApplyParams(const TParams& params) {
  CheckParamKeys(params, "Ogg Vorbis", {"quality"});
  const auto quality = params.find("quality");
  // Only the quality key is accepted, an integer from 0 to 10.
  if (quality != params.end()) qualityBar = RangeParam("quality", quality->second, 0, 10);
}

TOggSettingsRequest& OggSettings() {
  static TOggSettingsRequest settings;
  return settings;
}

// ---- Writer

TOGGWriter::TOGGWriter(std::string fileName) : TAudioWriter(std::move(fileName)) {}

TOGGWriter::~TOGGWriter() {
  try {
    Complete();
  } catch (const std::exception&) {
    // A save that ends this way was cancelled or has already failed.
  }
  // Runs after Complete, so the library structures outlive the final flush.
  Clear();
}

std::string TOGGWriter::SettingsHelp() {
  return "quality=0..10 (5; the encoder gets quality / 10)";
}

bool TOGGWriter::Open(const TWaveFormat& format, TSettingsSlot& slot) {
  TOggSettings settings;
  const bool reuse = LoadSettings(slot, settings) &&
                     settings.sampleRate == static_cast<int32_t>(format.nSamplesPerSec) &&
                     settings.channels == format.nChannels;
  if (!reuse) {
    TOggSettingsRequest& dialog = OggSettings();
    if (!DialogHost().ShowDialog(dialog)) return false;
    // The block records the document's format along with the slider, so a save in another format
    // asks again.
    settings = {static_cast<int32_t>(format.nSamplesPerSec), format.nChannels, dialog.qualityBar};
    StoreSettings(slot, settings);
  }
  channels_ = settings.channels;
  sampleRate_ = static_cast<uint32_t>(settings.sampleRate);
  quality_ = settings.quality;
  if (LowerFileExt(fileName_) != ".ogg") fileName_ = ChangeFileExt(fileName_, ".ogg");
  try {
    file_.Create(fileName_);
    StartStream();
  } catch (const std::exception& e) {
    // Frees whatever StartStream had set up; if the file itself could not be created, started_ is
    // still false and this does nothing.
    Clear();
    ReportCreateFailure("Could not create OGG file: " + fileName_, e);
    return false;
  }
  opened_ = true;
  return true;
}

void TOGGWriter::StartStream() {
  vorbis_info_init(&info_);
  // Without the library loaded, the init is skipped and the not-loaded code is reported like an
  // init failure.
  const int result = VorbisLibraryState(kVorbisLibrary) > 0
                         ? vorbis_encode_init_vbr(&info_, channels_, static_cast<long>(sampleRate_),
                                                  quality_ / 10.0f)
                         : kVorbisNotLoaded;
  if (result != 0) {
    vorbis_info_clear(&info_);
    throw std::runtime_error("Vorbis_encode_init_vbr failed: " + std::to_string(result));
  }
  vorbis_comment_init(&comment_);
  vorbis_comment_add_tag(&comment_, "ENCODER", "Corvalent");
  for (const auto& [name, value] : VorbisComments(metadata_))
    vorbis_comment_add_tag(&comment_, name.c_str(), value.c_str());
  vorbis_analysis_init(&dsp_, &info_);
  vorbis_block_init(&dsp_, &block_);
  // From here on Clear must free the structures, the stream state initialised just below included.
  started_ = true;

  std::mt19937 random(
      static_cast<uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  // A clock-seeded serial from 0 to 2147483646, so files written one after another are unlikely to
  // share one.
  serial_ = std::uniform_int_distribution<int>(0, 2147483646)(random);
  ogg_stream_init(&stream_, serial_);
  vorbis_analysis_headerout(&dsp_, &comment_, &header_, &headerComment_, &headerCode_);
  ogg_stream_packetin(&stream_, &header_);
  ogg_stream_packetin(&stream_, &headerComment_);
  ogg_stream_packetin(&stream_, &headerCode_);
  // The headers get pages of their own, so the audio starts on a fresh page.
  while (ogg_stream_flush(&stream_, &page_) != 0) WritePage(page_);
}

int64_t TOGGWriter::WritePage(const ogg_page& page) {
  file_.Write(page.header, static_cast<size_t>(page.header_len));
  file_.Write(page.body, static_cast<size_t>(page.body_len));
  const int64_t bytes = page.header_len + page.body_len;
  written_ += bytes;
  return bytes;
}

int64_t TOGGWriter::Drain() {
  int64_t bytes = 0;
  // blockout gives 1 while a whole block is ready; leftover samples wait for more input or the
  // end-of-stream mark.
  while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
    vorbis_analysis(&block_, nullptr);
    vorbis_bitrate_addblock(&block_);
    // pageout only yields full pages, so a partial page stays in the stream until a later call or
    // the final flush.
    while (vorbis_bitrate_flushpacket(&dsp_, &packet_) != 0) {
      ogg_stream_packetin(&stream_, &packet_);
      while (ogg_stream_pageout(&stream_, &page_) != 0) bytes += WritePage(page_);
    }
  }
  return bytes;
}

int64_t TOGGWriter::Write(const float* buffer, int64_t byteCount, int channels) {
  // Interleaved 4-byte floats: 4096 bytes of stereo give 512 frames, copied into one plane per
  // channel.
  const int frames = static_cast<int>(byteCount / (4 * channels));
  float** planes = vorbis_analysis_buffer(&dsp_, frames);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) planes[c][f] = buffer[f * channels + c];
  vorbis_analysis_wrote(&dsp_, frames);
  // Only the page bytes this call wrote, often 0 while libogg fills a page.
  return Drain();
}

void TOGGWriter::Finish() { Complete(); }

void TOGGWriter::Complete() {
  if (!opened_) return;
  opened_ = false;
  // Writing zero frames marks the end of the stream, so Drain also gets the last short block.
  vorbis_analysis_wrote(&dsp_, 0);
  Drain();
  // The last packet closes the stream; its page is out once the stream holds nothing more.
  while (ogg_stream_flush(&stream_, &page_) != 0) WritePage(page_);
  file_.Close();
}

void TOGGWriter::Clear() {
  // Clears once, though the destructor and a failed Open may both call it.
  if (!started_) return;
  started_ = false;
  ogg_stream_clear(&stream_);
  vorbis_block_clear(&block_);
  vorbis_dsp_clear(&dsp_);
  vorbis_comment_clear(&comment_);
  vorbis_info_clear(&info_);
}
