// An FFmpeg encoder feeding an FFmpeg muxer: what the AAC/M4A and WMA writers share. 16-bit
// interleaved samples go in; whole encoder frames go out to the file, the last one short.
// Each set-up step answers false on failure so that the writer raises its own message.
#pragma once

#include <cstdint>
#include <string>

#include "export/maker.h"

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

class TFFEncoder {
 public:
  TFFEncoder() = default;
  ~TFFEncoder();
  TFFEncoder(const TFFEncoder&) = delete;
  TFFEncoder& operator=(const TFFEncoder&) = delete;

  // Whether the linked FFmpeg has the encoder.
  static bool Available(const char* encoderName);
  // Whether the encoder opens for this format and bit rate (nothing is written).
  static bool Accepts(const char* encoderName, int rate, int channels, int64_t bitRate);

  bool FindEncoder(const char* encoderName);
  // The encoder lists the rate among those it takes (or lists none).
  bool SetSampleRate(int rate);
  bool SetChannels(int channels);
  bool SetBitRate(int64_t bitRate);
  bool OpenEncoder();
  // Samples per channel in one encoder frame.
  int FrameSize() const;
  // Creates the file with the muxer and stores the non-empty texts as its tags.
  bool CreateOutput(const std::string& fileName, const char* muxer, const TMetadata& metadata);
  bool BeginWriting();
  // Why the last set-up step that failed did, in the library's or the system's words ("" when
  // it gave none).
  const std::string& LastError() const { return lastError_; }
  // `step` followed by LastError() in parentheses, when there is one.
  std::string Explained(const std::string& step) const;

  // Adds `frames` interleaved 16-bit frames; every frame that fills up is encoded and written.
  // Raises std::runtime_error(kDiskWriteError) when the file cannot take the packets; false
  // when the encoder refused a frame (that frame is lost).
  bool Write(const int16_t* samples, int64_t frames);
  // Encodes the short last frame, drains the encoder, writes the trailer and closes the file;
  // raises when any of it does not reach the disk.
  void Finish();

 private:
  bool EncodePending();
  // The encoder has a frame of overlap that it cannot drain.
  bool HoldsOverlap() const;
  // Sends a frame (nullptr: drains) and writes the packets that come out.
  bool Send(AVFrame* frame);
  void ReceivePackets(bool draining);
  void WritePacket(AVPacket* packet);

  const AVCodec* codec_ = nullptr;
  AVCodecContext* context_ = nullptr;
  AVFormatContext* output_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int pending_ = 0;      // samples per channel in frame_
  int64_t nextPts_ = 0;  // in samples
  bool headerWritten_ = false;
  bool fileOpen_ = false;
  std::string lastError_;
};
