#include "import/ffdecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "import/downmix.h"

namespace {

// The editor shows its own messages; FFmpeg's console chatter would only leak to stderr.
void SilenceFFmpeg() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// FFmpeg's text for an error value (at most 63 characters).
std::string ErrorText(int error) {
  char text[64] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

std::string WithError(const std::string& what, int error) {
  return what + " (error '" + ErrorText(error) + "')";
}

// Tags are meant to be UTF-8, but files carry anything; invalid sequences become U+FFFD so the
// texts are always valid UTF-8 for whoever shows or prints them.
std::string ValidUtf8(const char* text) {
  static const std::string kReplacement = "\xEF\xBF\xBD";
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    const unsigned char c = *s;
    int extra = 0;
    uint32_t code = 0;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++s;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      code = c & 0x07;
    } else {
      out += kReplacement;
      ++s;
      continue;
    }
    int i = 1;
    for (; i <= extra && (s[i] & 0xC0) == 0x80; ++i) code = (code << 6) | (s[i] & 0x3F);
    const bool complete = i > extra;
    const bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
    const bool invalid = code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF);
    if (complete && !overlong && !invalid)
      out.append(reinterpret_cast<const char*>(s), extra + 1);
    else
      out += kReplacement;
    s += complete ? extra + 1 : i;
  }
  return out;
}

// Whether the input is a big-endian WAV ("RIFX"). FFmpeg parses its header but takes its
// samples for little-endian ones.
bool IsRifx(AVFormatContext* format) {
  if (!format->pb || std::strcmp(format->iformat->name, "wav") != 0) return false;
  AVIOContext* pb = format->pb;
  const int64_t here = avio_tell(pb);
  unsigned char magic[4] = {};
  const bool read = avio_seek(pb, 0, SEEK_SET) == 0 && avio_read(pb, magic, 4) == 4;
  if (avio_seek(pb, here, SEEK_SET) != here) return false;
  return read && std::memcmp(magic, "RIFX", 4) == 0;
}

// The big-endian twin of a little-endian PCM codec; AV_CODEC_ID_NONE when there is none
// (8-bit samples have no byte order and need none).
AVCodecID BigEndianPcm(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_PCM_MULAW:
      return id;
    case AV_CODEC_ID_PCM_S16LE:
      return AV_CODEC_ID_PCM_S16BE;
    case AV_CODEC_ID_PCM_S24LE:
      return AV_CODEC_ID_PCM_S24BE;
    case AV_CODEC_ID_PCM_S32LE:
      return AV_CODEC_ID_PCM_S32BE;
    case AV_CODEC_ID_PCM_F32LE:
      return AV_CODEC_ID_PCM_F32BE;
    case AV_CODEC_ID_PCM_F64LE:
      return AV_CODEC_ID_PCM_F64BE;
    default:
      return AV_CODEC_ID_NONE;
  }
}

// The frames the header of a WAV (RIFF, RIFX, RF64, BW64) or AIFF file promises, from its data
// chunk's size or AIFF's frame count; 0 when it promises none (a size left open by a streaming
// writer) or is neither. FFmpeg cuts a data chunk that runs past the end of the file to what is
// there, so a truncated file looks whole unless the header is read again.
int64_t HeaderPromisedFrames(AVFormatContext* format, int blockAlign) {
  const char* name = format->iformat->name;
  const bool wav = std::strcmp(name, "wav") == 0, aiff = std::strcmp(name, "aiff") == 0;
  AVIOContext* pb = format->pb;
  if (!pb || (!wav && !aiff)) return 0;
  const int64_t here = avio_tell(pb);
  if (avio_seek(pb, 0, SEEK_SET) != 0) return 0;
  int64_t promised = 0;
  unsigned char head[12] = {};
  if (avio_read(pb, head, 12) == 12) {
    const bool big = aiff || std::memcmp(head, "RIFX", 4) == 0;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
    auto number = [big](const unsigned char* b, int size) {
      uint64_t v = 0;
      for (int i = 0; i < size; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * (big ? size - 1 - i : i));
      return v;
    };
    uint64_t rf64Data = 0;
    // A damaged header may chain chunks without end; a real one has a handful before the audio.
    for (int chunk = 0; chunk < 64; ++chunk) {
      unsigned char id[8] = {};
      if (avio_read(pb, id, 8) != 8) break;
      const uint64_t size = number(id + 4, 4);
      const int64_t body = avio_tell(pb);
      if (wav && rf64 && std::memcmp(id, "ds64", 4) == 0) {
        unsigned char ds64[16] = {};
        if (avio_read(pb, ds64, 16) == 16) rf64Data = number(ds64 + 8, 8);
      } else if (wav && std::memcmp(id, "data", 4) == 0) {
        const uint64_t bytes = rf64 && size == 0xFFFFFFFF ? rf64Data : size;
        if (bytes != 0xFFFFFFFF && blockAlign > 0)
          promised = static_cast<int64_t>(std::min<uint64_t>(bytes / blockAlign, INT64_MAX / 2));
        break;
      } else if (aiff && std::memcmp(id, "COMM", 4) == 0) {
        unsigned char comm[6] = {};
        if (avio_read(pb, comm, 6) == 6) promised = static_cast<int64_t>(number(comm + 2, 4));
        break;
      }
      if (avio_seek(pb, body + static_cast<int64_t>(size + (size & 1)), SEEK_SET) < 0) break;
    }
  }
  avio_seek(pb, here, SEEK_SET);
  return promised;
}

// Decoders that check a checksum of each frame, and refuse a frame that fails it when asked to
// stop at errors, instead of handing out what a damaged frame decodes to (FLAC: a full-scale
// burst).
bool RefusesFramesFailingTheirChecksum(AVCodecID id) { return id == AV_CODEC_ID_FLAC; }

}  // namespace

// FFmpeg reads a file in memory through these callbacks, as it would a file on disk.
struct TFFDecoder::TMemoryInput {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;

  static int Read(void* opaque, uint8_t* buffer, int bytes) {
    auto* in = static_cast<TMemoryInput*>(opaque);
    const size_t left = in->position < in->size ? in->size - in->position : 0;
    const size_t n = std::min(left, static_cast<size_t>(std::max(bytes, 0)));
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buffer, in->data + in->position, n);
    in->position += n;
    return static_cast<int>(n);
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* in = static_cast<TMemoryInput*>(opaque);
    const auto size = static_cast<int64_t>(in->size);
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return size;
      case SEEK_SET:
        break;
      case SEEK_CUR:
        base = static_cast<int64_t>(in->position);
        break;
      case SEEK_END:
        base = size;
        break;
      default:
        return AVERROR(EINVAL);
    }
    // As in a file, a position past the end is allowed (reading there finds the end); offsets
    // come from the file's own fields, so one before the start or beyond 64 bits is refused.
    if (offset < -base || offset > std::numeric_limits<int64_t>::max() - base)
      return AVERROR(EINVAL);
    in->position = static_cast<size_t>(base + offset);
    return base + offset;
  }
};

void TFFDecoder::FFFree::operator()(AVIOContext* p) const {
  if (p) av_freep(&p->buffer);  // FFmpeg may have replaced the buffer it was given
  avio_context_free(&p);
}
void TFFDecoder::FFFree::operator()(AVFormatContext* p) const { avformat_close_input(&p); }
void TFFDecoder::FFFree::operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
void TFFDecoder::FFFree::operator()(SwrContext* p) const { swr_free(&p); }
void TFFDecoder::FFFree::operator()(AVAudioFifo* p) const { av_audio_fifo_free(p); }
void TFFDecoder::FFFree::operator()(AVFrame* p) const { av_frame_free(&p); }
void TFFDecoder::FFFree::operator()(AVPacket* p) const { av_packet_free(&p); }

TFFDecoder::TFFDecoder(const std::string& fileName) : TFFDecoder(fileName, nullptr) {}

TFFDecoder::TFFDecoder(const std::string& name, const uint8_t* data, size_t size)
    : TFFDecoder(name, std::make_unique<TMemoryInput>(TMemoryInput{data, size})) {}

TFFDecoder::TFFDecoder(const std::string& fileName, std::unique_ptr<TMemoryInput> memory)
    : memory_(std::move(memory)), fileName_(fileName) {
  SilenceFFmpeg();
  ok_ = OpenInput() == 0;
  if (ok_) {
    const int codecChannels = codec_->ch_layout.nb_channels;
    channels_ = codecChannels < 2 ? codecChannels : 2;
    headerCodecRate_ = codec_->sample_rate;
    sampleRate_ = codec_->sample_rate > 192000 ? 88200 : codec_->sample_rate;
    bits_ = 32;
    length_ = TotalFrames();
    // An uncompressed stream with a known duration has exactly the header's length; compressed
    // ones may differ by their encoder delay, and a length guessed from the bit rate says little.
    const AVCodecID id = codec_->codec_id;
    const bool pcm = id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT;
    const bool guessed = format_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    exactLength_ = pcm && !guessed;
    promised_ = length_ > 0 && (pcm || !guessed);
    if (pcm) {
      // The header, not the demuxer's view of it, says how long the audio should be.
      int64_t header = HeaderPromisedFrames(format_.get(), codec_->block_align);
      // Scaled in 128 bits: a header may claim any count, and the result only gets smaller.
      if (sampleRate_ < headerCodecRate_)
        header = static_cast<int64_t>(static_cast<__int128>(header) * sampleRate_ /
                                      headerCodecRate_);
      if (header > length_) {
        length_ = header;
        exactLength_ = promised_ = true;
      }
    }
  }
  ReadMetadata();
  if (!ok_) return;

  // A header without a rate leaves the resampler to the first frame, whose rate decides.
  if (codec_->sample_rate > 0 &&
      !SetUpResampler(codec_->sample_fmt, codec_->sample_rate, codec_->ch_layout)) {
    ok_ = false;
    return;
  }
  fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLT, channels_, 1));
  if (!fifo_) {
    lastError_ = "Could not allocate FIFO";
    ok_ = false;
    return;
  }
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!frame_ || !packet_) {
    lastError_ = "Could not allocate input frame";
    ok_ = false;
    return;
  }
  // The first frames decide the rate, whatever the header says; a file whose header promises
  // nothing may still hold audio, and only one that yields nothing is empty.
  if (Prime() < 0) {
    lastError_ = "Decoder error: " + lastError_;
    ok_ = false;
    return;
  }
  if (av_audio_fifo_size(fifo_.get()) == 0) {
    lastError_ = damaged_ > 0 ? "Decoder error: " + lastDamage_ : "Audio file is empty";
    ok_ = false;
    return;
  }
  lengthKnown_ = length_ >= 1;
  if (length_ < 1) length_ = 1;  // progress divides by it
  if (rateContradicted_) promised_ = false;
}

int TFFDecoder::Prime() {
  while (av_audio_fifo_size(fifo_.get()) == 0 && endFlag_ == 0) {
    const int result = DecodeChunk();
    if (result < 0) return result;
  }
  return 0;
}

void TFFDecoder::Damaged(const std::string& detail) {
  ++damaged_;
  lastDamage_ = detail;
}

std::string TFFDecoder::CodecName() const {
  return codec_ ? avcodec_get_name(codec_->codec_id) : std::string();
}

std::string TFFDecoder::DamageAfter(int64_t position, int64_t replaced, int64_t damaged) const {
  // Compressed streams may end a little short of the header's length (encoder padding); a
  // shortfall beyond that means lost audio.
  const int64_t tolerance = exactLength_ ? 0 : std::max<int64_t>(length_ / 200, 4096);
  const bool shortfall = promised_ && position < length_ - tolerance;
  if (!shortfall && damaged == 0 && replaced == 0 && !rateContradicted_) return {};
  std::string text = "The file is damaged: " + std::to_string(position) + " frames could be read";
  if (shortfall)
    text += " of the " + std::to_string(length_) + " its header promises (" +
            std::to_string(position * 100 / std::max<int64_t>(length_, 1)) + "%)";
  if (damaged > 0)
    text += "; " + std::to_string(damaged) +
            (damaged == 1 ? " damaged packet" : " damaged packets") + " skipped";
  if (rateContradicted_)
    text += "; its header gives " + std::to_string(headerRate_) + " Hz, its audio " +
            std::to_string(sampleRate_) + " Hz";
  if (replaced > 0)
    text += "; " + std::to_string(replaced) + " sample values that were not numbers replaced";
  return text + ".";
}

TFFDecoder::~TFFDecoder() = default;

int TFFDecoder::OpenInput() {
  // Always through the file protocol: a local name that happens to contain "xyz:" must not be
  // taken for a protocol or reach the network.
  std::string url = "file:" + fileName_;
  AVFormatContext* format = nullptr;
  if (memory_) {
    url = fileName_;
    format = avformat_alloc_context();
    constexpr int kBufferBytes = 65536;
    auto* buffer = format ? static_cast<uint8_t*>(av_malloc(kBufferBytes)) : nullptr;
    if (buffer)
      io_.reset(avio_alloc_context(buffer, kBufferBytes, 0, memory_.get(), &TMemoryInput::Read,
                                   nullptr, &TMemoryInput::Seek));
    if (!io_) {
      av_free(buffer);
      avformat_free_context(format);
      lastError_ = "Could not open input file '" + fileName_ + "' (out of memory)";
      return AVERROR(ENOMEM);
    }
    format->pb = io_.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  int result = avformat_open_input(&format, url.c_str(), nullptr, nullptr);
  if (result < 0) {
    lastError_ =
        "Could not open input file '" + fileName_ + "' (error '" + ErrorText(result) + "')";
    return result;
  }
  format_.reset(format);
  const bool rifx = IsRifx(format);

  result = avformat_find_stream_info(format, nullptr);
  if (result < 0) {
    lastError_ = WithError("Could not open find stream info", result);
    format_.reset();
    return result;
  }

  result = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (result < 0 || result >= static_cast<int>(format->nb_streams)) {
    lastError_ = "No audio stream";
    format_.reset();
    return AVERROR_DECODER_NOT_FOUND;
  }
  streamIndex_ = result;
  const AVStream* stream = format->streams[streamIndex_];
  if (rifx) {
    const AVCodecID id = BigEndianPcm(stream->codecpar->codec_id);
    if (id == AV_CODEC_ID_NONE) {
      lastError_ =
          "Could not find input codec: big-endian WAV files are read only with PCM samples";
      format_.reset();
      return AVERROR_EXIT;
    }
    stream->codecpar->codec_id = id;
  }

  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!decoder) {
    lastError_ = "Could not find input codec";
    format_.reset();
    return AVERROR_EXIT;
  }
  codec_.reset(avcodec_alloc_context3(decoder));
  if (!codec_) {
    lastError_ = "Could not allocate a decoding context";
    format_.reset();
    return AVERROR(ENOMEM);
  }
  result = avcodec_parameters_to_context(codec_.get(), stream->codecpar);
  if (result < 0) {
    lastError_ = WithError("Could not copy codec parameters", result);
    codec_.reset();
    format_.reset();
    return result;
  }
  // Lets the decoder honour the container's trimming of encoder delay and padding.
  codec_->pkt_timebase = stream->time_base;
  codec_->err_recognition |= AV_EF_CRCCHECK;
  if (RefusesFramesFailingTheirChecksum(stream->codecpar->codec_id))
    codec_->err_recognition |= AV_EF_EXPLODE;
  // Decoders that can decode frames in parallel (FLAC among them) use every core.
  codec_->thread_count = 0;
  codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  result = avcodec_open2(codec_.get(), decoder, nullptr);
  if (result < 0) {
    lastError_ = WithError("Could not open input codec", result);
    codec_.reset();
    format_.reset();
    return result;
  }
  return 0;
}

// Back to the first packet. Streams may start below timestamp 0 (Opus pre-skip in WebM), so
// the seek goes backward from the stream's own start; a seek to 0 would skip that packet.
void TFFDecoder::Rewind() {
  AVFormatContext* format = format_.get();
  const AVStream* stream = format->streams[streamIndex_];
  const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  if (av_seek_frame(format, streamIndex_, start, AVSEEK_FLAG_BACKWARD) < 0)
    avformat_seek_file(format, -1, INT64_MIN, 0, INT64_MAX, AVSEEK_FLAG_BYTE);
  avformat_flush(format);
  avcodec_flush_buffers(codec_.get());
}

int64_t TFFDecoder::TotalFrames() {
  if (!format_ || !codec_) return -1;
  if (totalFrames_ >= 1) return totalFrames_;

  AVStream* stream = format_->streams[streamIndex_];
  if (stream->duration < 1) {
    // A pipe cannot be read twice: its length stays unknown rather than its audio being spent
    // on the counting.
    if (!format_->pb || !(format_->pb->seekable & AVIO_SEEKABLE_NORMAL)) return 0;
    // No duration in the container (a raw stream): add up the packet durations once.
    AVPacket* packet = av_packet_alloc();
    if (!packet) return -1;
    Rewind();
    int64_t sum = 0;
    while (av_read_frame(format_.get(), packet) >= 0) {
      if (packet->stream_index == streamIndex_ && packet->duration > 0) sum += packet->duration;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    stream->duration = sum;
    Rewind();
  }

  const int codecRate = codec_->sample_rate;
  const long double exact = static_cast<long double>(stream->time_base.num) * stream->duration *
                            codecRate / stream->time_base.den;
  // A damaged header can claim any duration: keep the count representable instead of overflowing.
  constexpr long double kMaxFrames = static_cast<long double>(std::numeric_limits<int64_t>::max() / 2);
  int64_t frames = std::isfinite(exact) && exact < kMaxFrames
                       ? static_cast<int64_t>(std::nearbyint(exact))  // halves to even
                       : static_cast<int64_t>(kMaxFrames);
  if (sampleRate_ < codecRate)
    frames = static_cast<int64_t>(static_cast<__int128>(frames) * sampleRate_ / codecRate);
  if (frames < 0) frames = 0;
  totalFrames_ = frames;
  return frames;
}

void TFFDecoder::ReadMetadata() {
  if (!format_) return;
  const struct {
    const char* key;
    std::string* text;
  } tags[] = {{"title", &title_}, {"artist", &artist_}, {"album", &album_},
              {"genre", &genre_}, {"track", &track_},   {"date", &date_}};
  const AVDictionary* streamTags =
      streamIndex_ >= 0 ? format_->streams[streamIndex_]->metadata : nullptr;
  for (const auto& tag : tags) {
    const AVDictionaryEntry* entry = av_dict_get(format_->metadata, tag.key, nullptr, 0);
    // Ogg keeps its comments with the stream rather than the container.
    if (!entry && streamTags) entry = av_dict_get(streamTags, tag.key, nullptr, 0);
    if (entry && entry->value) *tag.text = ValidUtf8(entry->value);
  }
}

bool TFFDecoder::SetUpResampler(int inFormat, int inRate, const AVChannelLayout& frameLayout) {
  // The resampler's filter grows with the ratio of the rates: a header claiming hundreds of
  // megahertz would have it compute gigabytes of coefficients for a minute. Real audio stays far
  // below this (DSD1024 decodes at 5644800 Hz).
  constexpr int kMostRate = 6144000;
  if (inRate > kMostRate) {
    lastError_ = "Unsupported sample rate of " + std::to_string(inRate) + " Hz";
    resamplerInFormat_ = -1;
    return false;
  }
  const int inChannels = frameLayout.nb_channels;
  const uint64_t labels = LayoutKey(frameLayout);
  AVChannelLayout inLayout{}, outLayout{};
  const std::vector<double> matrix = DownmixMatrix(inChannels, labels, channels_, &inLayout);
  av_channel_layout_default(&outLayout, channels_);
  SwrContext* resampler = nullptr;
  const int result =
      swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_FLT, sampleRate_, &inLayout,
                          static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  resampler_.reset(resampler);
  if (result < 0 || !resampler_) {
    // FFmpeg's resampler mixes at most 64 channels; beyond that its own answer says only
    // "Invalid argument".
    constexpr int kMostMixed = 64;
    lastError_ = inChannels > kMostMixed
                     ? "Could not allocate resample context (the file has " +
                           std::to_string(inChannels) + " channels; at most " +
                           std::to_string(kMostMixed) + " can be mixed)"
                     : result < 0 ? WithError("Could not allocate resample context", result)
                                  : "Could not allocate resample context (out of memory)";
    resampler_.reset();
    resamplerInFormat_ = -1;  // the next frame tries again
    return false;
  }
  int opened =
      matrix.empty() ? 0 : swr_set_matrix(resampler_.get(), matrix.data(), inChannels);
  if (opened >= 0) opened = swr_init(resampler_.get());
  if (opened < 0) {
    lastError_ = WithError("Could not open resample context", opened);
    resampler_.reset();
    resamplerInFormat_ = -1;
    return false;
  }
  resamplerInFormat_ = inFormat;
  resamplerInRate_ = inRate;
  resamplerInChannels_ = inChannels;
  resamplerInLayout_ = labels;
  return true;
}

bool TFFDecoder::HasMore() const {
  if (!ok_) return false;
  return endFlag_ == 0 || av_audio_fifo_size(fifo_.get()) > 0;
}

int TFFDecoder::ReadBlock(float* buffer, int maxFrames, int* permille) {
  if (permille) *permille = lengthKnown_ ? static_cast<int>(position_ * 1000 / length_) : 0;
  if (!ok_ || endFlag_ < 0) return AVERROR_EXIT;
  if (!buffer || maxFrames < 1) return AVERROR(EINVAL);
  const int wanted = std::min(maxFrames, kBlockFrames);

  while (av_audio_fifo_size(fifo_.get()) < wanted && endFlag_ == 0) {
    if (DecodeChunk() < 0) {
      lastError_ = "Decoder error: " + lastError_;
      endFlag_ = -1;
      return AVERROR_EXIT;
    }
  }
  const int n = std::min(av_audio_fifo_size(fifo_.get()), wanted);
  if (n > 0) {
    void* data = buffer;
    if (av_audio_fifo_read(fifo_.get(), &data, n) < n) {
      lastError_ = "Could not read data from FIFO";
      return AVERROR_EXIT;
    }
    // Not-a-number and infinite samples would poison every level and effect downstream.
    for (int i = 0; i < n * channels_; ++i) {
      if (std::isfinite(buffer[i])) continue;
      buffer[i] = std::isnan(buffer[i]) ? 0.0f : (buffer[i] > 0 ? 1.0f : -1.0f);
      ++replaced_;
    }
  }
  position_ += n;
  if (permille) *permille = lengthKnown_ ? static_cast<int>(position_ * 1000 / length_) : 0;
  return n;
}

// Feeds the decoder one packet of the audio stream (or, at the end of the input, the request to
// drain) and moves every frame it hands back through the resampler into the FIFO.
int TFFDecoder::DecodeChunk() {
  if (!inputEnded_) {
    // A container that fails this many reads in a row has nothing more to give.
    constexpr int kMostReadErrors = 64;
    int result = 0;
    for (;;) {
      result = av_read_frame(format_.get(), packet_.get());
      if (result == AVERROR_EOF) {
        inputEnded_ = true;
        break;
      }
      if (result < 0) {
        Damaged(WithError("Could not read frame", result));
        if (++readErrors_ >= kMostReadErrors) {
          inputEnded_ = true;
          break;
        }
        continue;
      }
      readErrors_ = 0;
      if (packet_->stream_index == streamIndex_) break;
      av_packet_unref(packet_.get());
    }
    result = avcodec_send_packet(codec_.get(), inputEnded_ ? nullptr : packet_.get());
    av_packet_unref(packet_.get());
    if (result == AVERROR(ENOMEM)) {
      lastError_ = WithError("Could not send packet for decoding", result);
      return result;
    }
    // A damaged packet is skipped, as its frame would be: one bad packet must not lose the file.
    if (result < 0 && result != AVERROR_EOF) {
      Damaged(WithError("Could not send packet for decoding", result));
      if (!inputEnded_) return 0;
    }
  }

  for (;;) {
    const int result = avcodec_receive_frame(codec_.get(), frame_.get());
    if (result == AVERROR(EAGAIN) && !inputEnded_) return 0;
    if (result < 0 && result != AVERROR_EOF && result != AVERROR(EAGAIN)) {
      Damaged(WithError("Could not decode frame", result));
      if (!inputEnded_) return 0;
    }
    if (result < 0) {
      // Drained: whatever the resampler still holds is the end of the audio.
      const int flushed = FlushResampler();
      if (flushed < 0) return flushed;
      endFlag_ = 1;
      return 0;
    }
    if ((frame_->flags & AV_FRAME_FLAG_CORRUPT) || frame_->decode_error_flags)
      Damaged("Damaged frame");
    const int converted = ConvertFrame();
    av_frame_unref(frame_.get());
    if (converted < 0) return converted;
  }
}

int TFFDecoder::ConvertFrame() {
  const AVFrame* frame = frame_.get();
  const int inRate = frame->sample_rate > 0 ? frame->sample_rate : codec_->sample_rate;
  const int inChannels = frame->ch_layout.nb_channels;
  if (!sawFrame_) {
    sawFrame_ = true;
    // A header that contradicts its own audio (a damaged STREAMINFO, say): the audio decides.
    // The codec context cannot tell, as some decoders overwrite its rate with the frame's.
    if (inRate != headerCodecRate_) {
      headerRate_ = headerCodecRate_;
      rateContradicted_ = true;
      sampleRate_ = inRate > 192000 ? 88200 : inRate;
    }
  }
  if (inChannels < 1 || inRate < 1) {
    Damaged("Damaged frame");
    return 0;
  }
  // A stream may change its format midway; feeding such frames to the old setup would read
  // past their channel planes.
  if (frame->format != resamplerInFormat_ || inRate != resamplerInRate_ ||
      inChannels != resamplerInChannels_ || LayoutKey(frame->ch_layout) != resamplerInLayout_) {
    const int flushed = FlushResampler();
    if (flushed < 0) return flushed;
    if (!SetUpResampler(frame->format, inRate, frame->ch_layout)) {
      Damaged(lastError_);  // this frame is lost; the next one tries again
      return 0;
    }
  }

  const int out = swr_get_out_samples(resampler_.get(), frame->nb_samples);
  if (out < 0) {
    lastError_ = WithError("Could not convert input samples", out);
    return out;
  }
  if (converted_.size() < static_cast<size_t>(out) * channels_) converted_.resize(out * channels_);
  auto* target = reinterpret_cast<uint8_t*>(converted_.data());
  const int count =
      swr_convert(resampler_.get(), &target, out, const_cast<const uint8_t**>(frame->extended_data),
                  frame->nb_samples);
  if (count < 0) {
    Damaged(WithError("Could not convert input samples", count));
    return 0;
  }
  return PushToFifo(count);
}

int TFFDecoder::FlushResampler() {
  if (!resampler_) return 0;
  for (;;) {
    const int out = swr_get_out_samples(resampler_.get(), 0);
    if (out <= 0) return 0;
    if (converted_.size() < static_cast<size_t>(out) * channels_)
      converted_.resize(out * channels_);
    auto* target = reinterpret_cast<uint8_t*>(converted_.data());
    const int count = swr_convert(resampler_.get(), &target, out, nullptr, 0);
    if (count < 0) {
      lastError_ = WithError("Could not convert input samples", count);
      return count;
    }
    if (count == 0) return 0;
    const int pushed = PushToFifo(count);
    if (pushed < 0) return pushed;
  }
}

int TFFDecoder::PushToFifo(int frames) {
  if (frames <= 0) return 0;
  void* data = converted_.data();
  if (av_audio_fifo_write(fifo_.get(), &data, frames) < frames) {
    lastError_ = "Could not write data to FIFO";
    return AVERROR_EXIT;
  }
  return 0;
}
