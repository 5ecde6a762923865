#include "export/lameenc.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
// One encoder and the sizes its caller agreed to at the start.
struct TLameStream {
  ~TLameStream() {
    if (gf) lame_close(gf);
  }
  lame_global_flags* gf = nullptr;
  uint32_t chunkSamples = 0;  // most samples (all channels) one beEncodeChunk call may pass
  uint32_t bufferSize = 0;    // bytes of every output buffer the caller passes
};

TLameStream* StreamOf(HBE_STREAM stream) { return reinterpret_cast<TLameStream*>(stream); }
lame_global_flags* Flags(HBE_STREAM stream) {
  TLameStream* s = StreamOf(stream);
  return s ? s->gf : nullptr;
}

// LAME's worst case for the bytes of a call that makes `samples` samples per channel at the
// output rate.
uint64_t WorstCaseBytes(double samples) { return static_cast<uint64_t>(std::ceil(1.25 * samples)) + 7200; }

// Chooses how much input one call takes and the buffer that holds any call's output, the flush
// included. LAME resamples to a rate of its own (up to 8 kHz from a rate of a few Hz, down to
// 48 kHz from megahertz), so both are counted at its output rate: a chunk makes about one frame
// there, and the flush pads up to 16 input samples' worth of resampler delay plus a few frames.
void SizeChunks(TLameStream& s) {
  const double in = lame_get_in_samplerate(s.gf), out = lame_get_out_samplerate(s.gf);
  const double frame = lame_get_framesize(s.gf), ratio = out / in;
  const int channels = lame_get_num_channels(s.gf);
  const double perChannel = std::max(1.0, std::floor(frame / ratio));
  const double chunkOut = std::ceil(perChannel * ratio) + frame;
  const double flushOut = 16 * std::ceil(ratio) + std::ceil(ratio) + 8 * 1152;
  s.chunkSamples = static_cast<uint32_t>(perChannel) * static_cast<uint32_t>(channels);
  s.bufferSize = static_cast<uint32_t>(std::max(WorstCaseBytes(chunkOut), WorstCaseBytes(flushOut)));
}

MPEG_mode ModeOf(int32_t mode) {
  switch (mode) {
    case BE_MP3_MODE_JSTEREO:
      return JOINT_STEREO;
    case BE_MP3_MODE_DUALCHANNEL:
      return DUAL_CHANNEL;
    case BE_MP3_MODE_MONO:
      return MONO;
    default:
      return STEREO;
  }
}

vbr_mode VbrModeOf(int32_t method) {
  switch (method) {
    case VBR_METHOD_NONE:
      return vbr_off;
    case VBR_METHOD_OLD:
      return vbr_rh;
    case VBR_METHOD_NEW:
    case VBR_METHOD_MTRH:
      return vbr_mtrh;
    case VBR_METHOD_ABR:
      return vbr_abr;
    default:
      return vbr_default;
  }
}

// Applies the record to a fresh encoder; false when LAME refuses a value.
bool Configure(lame_global_flags* gf, const BE_CONFIG& c) {
  const bool mono = c.nMode == BE_MP3_MODE_MONO;
  bool ok = lame_set_in_samplerate(gf, static_cast<int>(c.dwSampleRate)) == 0 &&
            lame_set_num_channels(gf, mono ? 1 : 2) == 0 && lame_set_mode(gf, ModeOf(c.nMode)) == 0;
  if (c.dwReSampleRate != 0)
    ok = ok && lame_set_out_samplerate(gf, static_cast<int>(c.dwReSampleRate)) == 0;
  const int low = c.nQuality & 0xFF, high = (c.nQuality >> 8) & 0xFF;
  ok = ok && lame_set_quality(gf, low == (~high & 0xFF) ? low : 5) == 0;

  if (c.bEnableVBR) {
    const vbr_mode vbr = VbrModeOf(c.nVbrMethod);
    ok = ok && lame_set_VBR(gf, vbr) == 0 && lame_set_VBR_q(gf, c.nVBRQuality) == 0;
    if (vbr == vbr_abr)
      ok = ok && lame_set_VBR_mean_bitrate_kbps(gf, static_cast<int>(c.dwVbrAbr_bps / 1000)) == 0;
    if (c.dwBitrate != 0)
      ok = ok && lame_set_VBR_min_bitrate_kbps(gf, static_cast<int>(c.dwBitrate)) == 0;
    if (c.dwMaxBitrate != 0)
      ok = ok && lame_set_VBR_max_bitrate_kbps(gf, static_cast<int>(c.dwMaxBitrate)) == 0;
  } else {
    ok = ok && lame_set_VBR(gf, vbr_off) == 0 &&
         lame_set_brate(gf, static_cast<int>(c.dwBitrate)) == 0;
  }
  ok = ok && lame_set_bWriteVbrTag(gf, c.bWriteVBRHeader ? 1 : 0) == 0 &&
       lame_set_error_protection(gf, c.bCRC ? 1 : 0) == 0 &&
       lame_set_copyright(gf, c.bCopyright ? 1 : 0) == 0 &&
       lame_set_original(gf, c.bOriginal ? 1 : 0) == 0 &&
       lame_set_extension(gf, c.bPrivate ? 1 : 0) == 0 &&
       lame_set_strict_ISO(gf, c.bStrictIso ? 1 : 0) == 0 &&
       lame_set_disable_reservoir(gf, c.bNoRes ? 1 : 0) == 0;
  return ok && lame_init_params(gf) >= 0;
}
}  // namespace

BE_ERR beInitStream(const BE_CONFIG* config, uint32_t* samples, uint32_t* bufferSize,
                    HBE_STREAM* stream) {
  if (!config || !samples || !bufferSize || !stream) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  *stream = 0;
  if (config->dwConfig != BE_CONFIG_LAME) return BE_ERR_INVALID_FORMAT;
  auto s = std::make_unique<TLameStream>();
  s->gf = lame_init();
  lame_global_flags* gf = s->gf;
  if (!gf) return BE_ERR_NO_MORE_HANDLES;
  // LAME prints nothing of its own; failures come back as results.
  lame_set_errorf(gf, [](const char*, va_list) {});
  lame_set_debugf(gf, [](const char*, va_list) {});
  lame_set_msgf(gf, [](const char*, va_list) {});
  if (!Configure(gf, *config)) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  SizeChunks(*s);
  *samples = s->chunkSamples;
  *bufferSize = s->bufferSize;
  *stream = reinterpret_cast<HBE_STREAM>(s.release());
  return BE_ERR_SUCCESSFUL;
}

BE_ERR beEncodeChunk(HBE_STREAM stream, uint32_t samples, const int16_t* pcm, uint8_t* output,
                     uint32_t* outputBytes) {
  lame_global_flags* gf = Flags(stream);
  if (!gf || !outputBytes) return BE_ERR_INVALID_HANDLE;
  *outputBytes = 0;
  // More input than agreed could make more output than the buffer holds.
  if (samples > StreamOf(stream)->chunkSamples) return BE_ERR_BUFFER_TOO_SMALL;
  const int size = static_cast<int>(StreamOf(stream)->bufferSize);
  int result;
  if (lame_get_num_channels(gf) == 1)
    result = lame_encode_buffer(gf, pcm, pcm, static_cast<int>(samples), output, size);
  else
    result = lame_encode_buffer_interleaved(gf, const_cast<short*>(pcm),
                                            static_cast<int>(samples / 2), output, size);
  if (result < 0) return result == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT_PARAMETERS;
  *outputBytes = static_cast<uint32_t>(result);
  return BE_ERR_SUCCESSFUL;
}

BE_ERR beDeinitStream(HBE_STREAM stream, uint8_t* output, uint32_t* outputBytes) {
  lame_global_flags* gf = Flags(stream);
  if (!gf || !outputBytes) return BE_ERR_INVALID_HANDLE;
  *outputBytes = 0;
  const int result =
      lame_encode_flush(gf, output, static_cast<int>(StreamOf(stream)->bufferSize));
  if (result == -1) return BE_ERR_BUFFER_TOO_SMALL;
  if (result < 0) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  *outputBytes = static_cast<uint32_t>(result);
  return BE_ERR_SUCCESSFUL;
}

BE_ERR beCloseStream(HBE_STREAM stream) {
  std::unique_ptr<TLameStream> owned(StreamOf(stream));
  if (!owned) return BE_ERR_INVALID_HANDLE;
  return BE_ERR_SUCCESSFUL;
}

BE_ERR beInfoTag(HBE_STREAM stream, uint8_t* output, uint32_t size, uint32_t* outputBytes) {
  lame_global_flags* gf = Flags(stream);
  if (!gf || !outputBytes) return BE_ERR_INVALID_HANDLE;
  *outputBytes = 0;
  if (!lame_get_bWriteVbrTag(gf)) return BE_ERR_SUCCESSFUL;
  const size_t bytes = lame_get_lametag_frame(gf, output, size);
  if (bytes > size) return BE_ERR_BUFFER_TOO_SMALL;
  *outputBytes = static_cast<uint32_t>(bytes);
  return BE_ERR_SUCCESSFUL;
}
