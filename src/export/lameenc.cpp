#include "export/lameenc.h"

#include <lame/lame.h>

namespace {
lame_global_flags* Flags(HBE_STREAM stream) { return reinterpret_cast<lame_global_flags*>(stream); }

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
  lame_global_flags* gf = lame_init();
  if (!gf) return BE_ERR_NO_MORE_HANDLES;
  // LAME prints nothing of its own; failures come back as results.
  lame_set_errorf(gf, [](const char*, va_list) {});
  lame_set_debugf(gf, [](const char*, va_list) {});
  lame_set_msgf(gf, [](const char*, va_list) {});
  if (!Configure(gf, *config)) {
    lame_close(gf);
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  }
  const uint32_t frame = static_cast<uint32_t>(lame_get_framesize(gf) * lame_get_num_channels(gf));
  *samples = frame;
  *bufferSize = frame * 5 / 4 + 7200;  // LAME's worst case for one call of that size
  *stream = reinterpret_cast<HBE_STREAM>(gf);
  return BE_ERR_SUCCESSFUL;
}

BE_ERR beEncodeChunk(HBE_STREAM stream, uint32_t samples, const int16_t* pcm, uint8_t* output,
                     uint32_t* outputBytes) {
  lame_global_flags* gf = Flags(stream);
  if (!gf || !outputBytes) return BE_ERR_INVALID_HANDLE;
  *outputBytes = 0;
  int result;
  if (lame_get_num_channels(gf) == 1)
    result = lame_encode_buffer(gf, pcm, pcm, static_cast<int>(samples), output, 0);
  else
    result = lame_encode_buffer_interleaved(gf, const_cast<short*>(pcm),
                                            static_cast<int>(samples / 2), output, 0);
  if (result < 0) return result == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT_PARAMETERS;
  *outputBytes = static_cast<uint32_t>(result);
  return BE_ERR_SUCCESSFUL;
}

BE_ERR beDeinitStream(HBE_STREAM stream, uint8_t* output, uint32_t* outputBytes) {
  lame_global_flags* gf = Flags(stream);
  if (!gf || !outputBytes) return BE_ERR_INVALID_HANDLE;
  *outputBytes = 0;
  const int result = lame_encode_flush(gf, output, 0);
  if (result < 0) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  *outputBytes = static_cast<uint32_t>(result);
  return BE_ERR_SUCCESSFUL;
}

BE_ERR beCloseStream(HBE_STREAM stream) {
  lame_global_flags* gf = Flags(stream);
  if (!gf) return BE_ERR_INVALID_HANDLE;
  lame_close(gf);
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
