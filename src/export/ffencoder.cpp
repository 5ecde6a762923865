#include "export/ffencoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <stdexcept>
#include <vector>

#include "export/writerutil.h"

namespace {
std::string ErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}
}  // namespace

TFFEncoder::~TFFEncoder() {
  if (output_) {
    if (fileOpen_) avio_closep(&output_->pb);
    avformat_free_context(output_);
  }
  avcodec_free_context(&context_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
}

bool TFFEncoder::Available(const char* encoderName) {
  return avcodec_find_encoder_by_name(encoderName) != nullptr;
}

bool TFFEncoder::Accepts(const char* encoderName, int rate, int channels, int64_t bitRate) {
  TFFEncoder probe;
  return probe.FindEncoder(encoderName) && probe.SetSampleRate(rate) &&
         probe.SetChannels(channels) && probe.SetBitRate(bitRate) && probe.OpenEncoder();
}

bool TFFEncoder::FindEncoder(const char* encoderName) {
  // Probing the formats an encoder takes opens it with combinations it refuses; its console
  // complaints would only leak to the person's terminal.
  av_log_set_level(AV_LOG_QUIET);
  codec_ = avcodec_find_encoder_by_name(encoderName);
  if (!codec_) return false;
  context_ = avcodec_alloc_context3(codec_);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!context_ || !frame_ || !packet_) return false;
  // Both encoders used here take planar float; the 16-bit samples are widened on the way in.
  context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  return true;
}

bool TFFEncoder::SetSampleRate(int rate) {
  if (!context_ || rate <= 0) return false;
  if (codec_->supported_samplerates) {
    bool listed = false;
    std::string rates;
    for (const int* r = codec_->supported_samplerates; *r != 0; ++r) {
      listed = listed || *r == rate;
      rates += (rates.empty() ? "" : ", ") + std::to_string(*r);
    }
    if (!listed) {
      lastError_ = std::string(codec_->name) + " takes " + rates + " Hz, not " +
                   std::to_string(rate) + " Hz";
      return false;
    }
  }
  context_->sample_rate = rate;
  context_->time_base = AVRational{1, rate};
  return true;
}

bool TFFEncoder::SetChannels(int channels) {
  if (!context_ || channels < 1 || channels > 2) return false;
  av_channel_layout_default(&context_->ch_layout, channels);
  return true;
}

bool TFFEncoder::SetBitRate(int64_t bitRate) {
  if (!context_ || bitRate <= 0) return false;
  context_->bit_rate = bitRate;
  return true;
}

bool TFFEncoder::OpenEncoder() {
  if (!context_) return false;
  if (const int result = avcodec_open2(context_, codec_, nullptr); result < 0) {
    lastError_ = ErrorText(result);
    return false;
  }
  if (context_->frame_size <= 0) return false;
  frame_->format = context_->sample_fmt;
  frame_->sample_rate = context_->sample_rate;
  frame_->nb_samples = context_->frame_size;
  if (av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout) < 0) return false;
  return av_frame_get_buffer(frame_, 0) >= 0;
}

bool TFFEncoder::HoldsOverlap() const {
  return context_->initial_padding > 0 && !(codec_->capabilities & AV_CODEC_CAP_DELAY);
}

std::string TFFEncoder::Explained(const std::string& step) const {
  return lastError_.empty() ? step : step + " (" + lastError_ + ")";
}

int TFFEncoder::FrameSize() const { return context_ ? context_->frame_size : 0; }

bool TFFEncoder::CreateOutput(const std::string& fileName, const char* muxer,
                              const TMetadata& metadata) {
  if (avformat_alloc_output_context2(&output_, nullptr, muxer, fileName.c_str()) < 0 || !output_)
    return false;
  AVStream* stream = avformat_new_stream(output_, nullptr);
  if (!stream || avcodec_parameters_from_context(stream->codecpar, context_) < 0) return false;
  stream->time_base = context_->time_base;
  const std::pair<const char*, const std::string*> tags[] = {
      {"title", &metadata.title}, {"artist", &metadata.artist}, {"album", &metadata.album},
      {"genre", &metadata.genre}, {"track", &metadata.track},   {"date", &metadata.date}};
  for (const auto& [key, value] : tags)
    if (!value->empty()) av_dict_set(&output_->metadata, key, value->c_str(), 0);
  if (const int result = avio_open(&output_->pb, fileName.c_str(), AVIO_FLAG_WRITE); result < 0) {
    lastError_ = ErrorText(result);
    return false;
  }
  fileOpen_ = true;
  return true;
}

bool TFFEncoder::BeginWriting() {
  if (!output_) return false;
  // An MP4 movie counts in milliseconds unless told otherwise; counting in samples keeps the
  // edit list, and with it the length players give back, exact. Other muxers lack the option.
  if (output_->priv_data)
    av_opt_set_int(output_->priv_data, "movie_timescale", context_->sample_rate, 0);
  if (const int result = avformat_write_header(output_, nullptr); result < 0) {
    lastError_ = ErrorText(result);
    return false;
  }
  headerWritten_ = true;
  // An encoder that reports a delay but cannot drain (WMA) leaves the skipping to a decoder,
  // and decoders drop its first frame: a frame of silence in front keeps the audio whole.
  if (HoldsOverlap()) {
    const std::vector<int16_t> silence(static_cast<size_t>(context_->initial_padding) *
                                       context_->ch_layout.nb_channels);
    Write(silence.data(), context_->initial_padding);
  }
  return true;
}

bool TFFEncoder::Write(const int16_t* samples, int64_t frames) {
  const int channels = context_->ch_layout.nb_channels;
  const int frameSize = context_->frame_size;
  bool ok = true;
  while (frames > 0) {
    if (pending_ == 0 && av_frame_make_writable(frame_) < 0) return false;
    const int take = static_cast<int>(std::min<int64_t>(frameSize - pending_, frames));
    for (int c = 0; c < channels; ++c) {
      float* plane = reinterpret_cast<float*>(frame_->data[c]) + pending_;
      for (int i = 0; i < take; ++i) plane[i] = samples[i * channels + c] * (1.0f / 32768.0f);
    }
    samples += static_cast<int64_t>(take) * channels;
    frames -= take;
    pending_ += take;
    if (pending_ == frameSize) ok = EncodePending() && ok;
  }
  return ok;
}

bool TFFEncoder::EncodePending() {
  frame_->nb_samples = pending_;
  frame_->pts = nextPts_;
  nextPts_ += pending_;
  pending_ = 0;
  const bool ok = Send(frame_);
  frame_->nb_samples = context_->frame_size;
  return ok;
}

bool TFFEncoder::Send(AVFrame* frame) {
  const int result = avcodec_send_frame(context_, frame);
  ReceivePackets(frame == nullptr);
  return result >= 0;
}

void TFFEncoder::WritePacket(AVPacket* packet) {
  AVStream* stream = output_->streams[0];
  av_packet_rescale_ts(packet, context_->time_base, stream->time_base);
  packet->stream_index = 0;
  const int result = av_interleaved_write_frame(output_, packet);
  av_packet_unref(packet);
  if (result < 0) throw std::runtime_error(kDiskWriteError);
}

void TFFEncoder::ReceivePackets(bool draining) {
  if (!draining) {
    while (avcodec_receive_packet(context_, packet_) >= 0) WritePacket(packet_);
    return;
  }
  // The last packet ends where the input ended: the container's length (and with it the
  // padding players drop) comes from it, and the encoder rounds it.
  AVPacket* last = av_packet_alloc();
  if (!last) throw std::runtime_error(kDiskWriteError);
  try {
    while (avcodec_receive_packet(context_, packet_) >= 0) {
      if (last->data) WritePacket(last);
      av_packet_move_ref(last, packet_);
    }
    if (last->data) {
      if (last->pts != AV_NOPTS_VALUE && last->pts < nextPts_)
        last->duration = nextPts_ - last->pts;
      WritePacket(last);
    }
  } catch (...) {
    av_packet_free(&last);
    throw;
  }
  av_packet_free(&last);
}

void TFFEncoder::Finish() {
  if (!headerWritten_) return;
  headerWritten_ = false;
  // The short last frame keeps its true length, so the container's gapless information ends the
  // stream where the audio ends.
  // Such an encoder also holds back the last frame's overlap with no way to drain it; a frame
  // of silence pushes it out. It goes before the short last frame, after which an encoder takes
  // no more.
  if (HoldsOverlap()) {
    const std::vector<int16_t> silence(static_cast<size_t>(context_->initial_padding) *
                                       context_->ch_layout.nb_channels);
    Write(silence.data(), context_->initial_padding);
  }
  if (pending_ > 0) EncodePending();
  Send(nullptr);
  const bool trailer = av_write_trailer(output_) >= 0;
  fileOpen_ = false;
  const bool closed = avio_closep(&output_->pb) >= 0;
  if (!trailer || !closed) throw std::runtime_error(kDiskWriteError);
}
