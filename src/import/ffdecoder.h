// Turns any audio file FFmpeg can read into interleaved 32-bit float frames of one or two
// channels. The document's loading worker makes one decoder per load and uses it from that one
// thread:
//
//   TFFDecoder decoder(fileName);
//   if (!decoder.Ok()) report(decoder.LastError());
//   decoder.ResetPosition();
//   while ((n = decoder.ReadBlock(buffer, TFFDecoder::kBlockFrames, &permille)) > 0) ...
//   if (n < 0) report(decoder.LastError());
//
// The class is Qt-free and knows nothing of the engine. FFmpeg's own console output is turned
// off program-wide when the first decoder is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct SwrContext;
struct AVAudioFifo;
struct AVFrame;
struct AVPacket;
struct AVChannelLayout;

class TFFDecoder {
 public:
  // The largest block ReadBlock delivers, in frames.
  static constexpr int kBlockFrames = 4096;

  // Opens the file, picks its best audio stream and prepares decoding. Never throws for file
  // problems: Ok() tells whether the file can be read, LastError() why not.
  explicit TFFDecoder(const std::string& fileName);
  // Reads a file held in memory (the bytes must stay valid while the decoder lives); `name`
  // stands for the file in messages and as the format-guessing hint.
  TFFDecoder(const std::string& name, const uint8_t* data, size_t size);
  ~TFFDecoder();
  TFFDecoder(const TFFDecoder&) = delete;
  TFFDecoder& operator=(const TFFDecoder&) = delete;

  // Opened, ready to decode, and the file has at least one frame.
  bool Ok() const { return ok_; }
  // The text of the last failure, e.g. "Audio file is empty" or "Decoder error".
  const std::string& LastError() const { return lastError_; }
  const std::string& FileName() const { return fileName_; }

  // Output format: 1 channel for a mono file, 2 for everything else (more than two are
  // downmixed); the file's sample rate, except that rates above 192000 Hz become 88200 Hz;
  // always 32 bits (float).
  int Channels() const { return channels_; }
  int SampleRate() const { return sampleRate_; }
  int Bits() const { return bits_; }
  // Expected length in output frames, from the container (or, without a container duration,
  // from its packet durations). Compressed formats may decode a few frames more or fewer. A
  // pipe without a duration gives 1, and its progress stays at 0.
  int64_t Length() const { return length_; }

  // Container metadata as UTF-8; empty when the file has no such tag.
  const std::string& Track() const { return track_; }
  const std::string& Title() const { return title_; }
  const std::string& Artist() const { return artist_; }
  const std::string& Album() const { return album_; }
  const std::string& Genre() const { return genre_; }
  const std::string& Date() const { return date_; }

  // Frames delivered so far; ResetPosition sets it back to 0 (it does not rewind the file).
  int64_t Position() const { return position_; }
  void ResetPosition() { position_ = 0; }
  // False once the end of the file (or a decoding failure) was reached and every decoded frame
  // has been delivered.
  bool HasMore() const;

  // Decodes up to min(maxFrames, kBlockFrames) frames into buffer (room for that many frames ×
  // Channels() floats). Returns the frames delivered, 0 at the end of the data, or a negative
  // FFmpeg error value on failure (LastError() then says "Decoder error"). permille (may be
  // null) receives Position() × 1000 / Length(); it can pass 1000 when the length was an
  // underestimate.
  int ReadBlock(float* buffer, int maxFrames, int* permille);

  // After reading: why the file counts as damaged (packets the decoder rejected and skipped,
  // fewer frames than the header promised, a header rate the audio contradicts, sample values
  // that were not numbers), as a sentence for the person; "" when it was read whole.
  std::string Damage() const { return DamageAfter(position_, replaced_, damaged_); }
  // The same judgement for a reader that got `frames` frames of this file by other means, with
  // `replacedSamples` values that were not numbers and `damagedPackets` packets lost.
  std::string DamageAfter(int64_t frames, int64_t replacedSamples, int64_t damagedPackets) const;
  // FFmpeg's name of the stream's codec ("pcm_s16le", "flac", ...); empty when none was opened.
  std::string CodecName() const;
  // Packets the decoder rejected (skipped) or reported as damaged.
  int64_t DamagedPackets() const { return damaged_; }
  // NaN and infinite samples replaced on the way in (NaN by 0, ±infinity by ±1).
  int64_t ReplacedSamples() const { return replaced_; }

 private:
  struct TMemoryInput;
  struct FFFree {
    void operator()(AVIOContext* p) const;
    void operator()(AVFormatContext* p) const;
    void operator()(AVCodecContext* p) const;
    void operator()(SwrContext* p) const;
    void operator()(AVAudioFifo* p) const;
    void operator()(AVFrame* p) const;
    void operator()(AVPacket* p) const;
  };

  TFFDecoder(const std::string& fileName, std::unique_ptr<TMemoryInput> memory);
  int OpenInput();
  int64_t TotalFrames();
  void Rewind();
  void ReadMetadata();
  bool SetUpResampler(int inFormat, int inRate, const AVChannelLayout& layout);
  int DecodeChunk();
  int ConvertFrame();
  int FlushResampler();
  int PushToFifo(int frames);
  int Prime();
  void Damaged(const std::string& detail);

  // Declared in the order they are set up; they are freed in reverse.
  std::unique_ptr<TMemoryInput> memory_;  // a file in memory, read through io_
  std::unique_ptr<AVIOContext, FFFree> io_;
  std::unique_ptr<AVFormatContext, FFFree> format_;
  std::unique_ptr<AVCodecContext, FFFree> codec_;
  std::unique_ptr<SwrContext, FFFree> resampler_;
  std::unique_ptr<AVAudioFifo, FFFree> fifo_;
  std::unique_ptr<AVFrame, FFFree> frame_;
  std::unique_ptr<AVPacket, FFFree> packet_;

  int streamIndex_ = -1;
  int64_t totalFrames_ = -1;
  int64_t position_ = 0;
  // 0 while reading, 1 once the file is read and the decoder and resampler are drained, -1
  // after a decoding failure.
  int endFlag_ = 0;
  // The container reported its end; the decoder is being drained.
  bool inputEnded_ = false;

  std::string fileName_;
  int channels_ = 0;
  int sampleRate_ = 0;
  int bits_ = 32;
  std::string track_, title_, artist_, album_, genre_, date_;
  int64_t length_ = 0;
  bool ok_ = false;
  std::string lastError_;

  // What the resampler was set up for; a frame that differs sets it up again.
  int resamplerInFormat_ = -1;
  int resamplerInRate_ = 0;
  int resamplerInChannels_ = 0;
  uint64_t resamplerInLayout_ = 0;
  // Reused between frames for the resampler's interleaved output.
  std::vector<float> converted_;

  // What went wrong on the way: counted, and the last reason kept for a stream that yields
  // nothing at all.
  int64_t damaged_ = 0;
  int64_t replaced_ = 0;
  std::string lastDamage_;
  int readErrors_ = 0;       // consecutive failed packet reads
  bool sawFrame_ = false;    // a frame has reached the resampler
  int headerCodecRate_ = 0;  // the codec's rate as the header gives it
  int headerRate_ = 0;       // the codec's rate from the header, when the audio contradicts it
  bool rateContradicted_ = false;  // the first frame's rate is not the header's
  bool exactLength_ = false;  // the header's length is exact (uncompressed audio, known duration)
  bool promised_ = false;     // the header's length is worth comparing with what was read
  bool lengthKnown_ = false;  // the length is more than a stand-in (a pipe has none)
};
