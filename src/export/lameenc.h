// The LAME encoder's stream interface (the calls and configuration record of its encoder DLL),
// implemented over libmp3lame. The MP3 writer keeps the configuration record as its settings
// block, so its layout is fixed: packed, little-endian, as below.
#pragma once

#include <cstddef>
#include <cstdint>

using BE_ERR = uint32_t;
using HBE_STREAM = uintptr_t;

constexpr BE_ERR BE_ERR_SUCCESSFUL = 0x00000000;
constexpr BE_ERR BE_ERR_INVALID_FORMAT = 0x00000001;
constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 0x00000002;
constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 0x00000003;
constexpr BE_ERR BE_ERR_INVALID_HANDLE = 0x00000004;
constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 0x00000005;

// dwConfig: the LAME layout of the record (the older MP3 layout is not offered).
constexpr uint32_t BE_CONFIG_LAME = 256;

// nMode
constexpr int32_t BE_MP3_MODE_STEREO = 0;
constexpr int32_t BE_MP3_MODE_JSTEREO = 1;
constexpr int32_t BE_MP3_MODE_DUALCHANNEL = 2;
constexpr int32_t BE_MP3_MODE_MONO = 3;

// nPreset (the ones the writer uses; other values leave LAME's defaults)
constexpr int32_t LQP_NOPRESET = -1;
constexpr int32_t LQP_ABR = 11;
constexpr int32_t LQP_CBR = 12;

// nVbrMethod
constexpr int32_t VBR_METHOD_NONE = -1;
constexpr int32_t VBR_METHOD_DEFAULT = 0;
constexpr int32_t VBR_METHOD_OLD = 1;
constexpr int32_t VBR_METHOD_NEW = 2;
constexpr int32_t VBR_METHOD_MTRH = 3;
constexpr int32_t VBR_METHOD_ABR = 4;

#pragma pack(push, 1)
struct BE_CONFIG {
  uint32_t dwConfig;
  uint32_t dwStructVersion;
  uint32_t dwStructSize;
  uint32_t dwSampleRate;
  uint32_t dwReSampleRate;  // 0: the encoder decides
  int32_t nMode;
  uint32_t dwBitrate;     // CBR bit rate, VBR minimum (kbps)
  uint32_t dwMaxBitrate;  // VBR maximum (kbps)
  int32_t nPreset;
  uint32_t dwMpegVersion;
  uint32_t dwPsyModel;
  uint32_t dwEmphasis;
  int32_t bPrivate;
  int32_t bCRC;
  int32_t bCopyright;
  int32_t bOriginal;
  int32_t bWriteVBRHeader;
  int32_t bEnableVBR;
  int32_t nVBRQuality;    // 0 (best) .. 9
  uint32_t dwVbrAbr_bps;  // ABR target, bits per second
  int32_t nVbrMethod;
  int32_t bNoRes;
  int32_t bStrictIso;
  uint16_t nQuality;  // low byte the quality when the high byte is its complement, else 5
  uint8_t btReserved[255 - 4 * sizeof(uint32_t) - sizeof(uint16_t)];
};
#pragma pack(pop)

static_assert(sizeof(BE_CONFIG) == 331);
static_assert(offsetof(BE_CONFIG, nQuality) == 92);

// Starts an encoder for the configuration. Answers the most 16-bit samples (all channels) one
// beEncodeChunk call may pass and the size of the output buffer every call needs, the flush's
// included; the encoder is told that size, so it fails a call rather than write past it.
BE_ERR beInitStream(const BE_CONFIG* config, uint32_t* samples, uint32_t* bufferSize,
                    HBE_STREAM* stream);
// Encodes `samples` interleaved 16-bit samples (all channels counted, at most the agreed chunk);
// `*outputBytes` receives the bytes placed in `output`.
BE_ERR beEncodeChunk(HBE_STREAM stream, uint32_t samples, const int16_t* pcm, uint8_t* output,
                     uint32_t* outputBytes);
// Flushes the last frames into `output`.
BE_ERR beDeinitStream(HBE_STREAM stream, uint8_t* output, uint32_t* outputBytes);
BE_ERR beCloseStream(HBE_STREAM stream);
// The VBR header frame (stream length, seek table, encoder delay and padding) to put in place of
// the blank frame that opens a stream started with bWriteVBRHeader; call after beDeinitStream.
// `*outputBytes` is 0 when the stream has no such frame.
BE_ERR beInfoTag(HBE_STREAM stream, uint8_t* output, uint32_t size, uint32_t* outputBytes);
