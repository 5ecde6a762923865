/*
 * Writes WAV, RF64 and AIFF files through libsndfile, with the codec chosen from a fixed table of
 * rows. SettingsRequest filters that table by the document's rate and channels, lets AIFF see only
 * the first rows and preselects 16-bit PCM. On the command line, ApplyParams picks a row by name
 * or alias. Open reuses a stored block only when Fits finds that it matches the request; otherwise
 * it shows the dialog and stores the choice, and then CreateFile picks the container and opens
 * libsndfile. EncodedBytes and SizeProblem estimate whether the output passes the 32-bit size
 * limit, and UseLargeContainer reopens the file as RF64 where that is allowed.
 */
#include "export/pcmformat.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "export/writerutil.h"

namespace {

// The first ten CodecTable rows (PCM, float, μ-law, A-law) are the AIFF set; the ADPCM and GSM
// rows after them are WAV only.
constexpr size_t kAiffRows = 10;

// Short names for the command line, by subtype; resolved among the rows actually offered.
struct TAlias {
  std::string_view alias;
  int32_t subtype;
};
// An alias names a subtype, not a row: the row chosen is the first offered one of that subtype.
constexpr TAlias kAliases[] = {
    {"u8", SF_FORMAT_PCM_U8},    {"pcm16", SF_FORMAT_PCM_16},
    {"pcm24", SF_FORMAT_PCM_24}, {"pcm32", SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_FLOAT},  {"ulaw", SF_FORMAT_ULAW},
    {"alaw", SF_FORMAT_ALAW},    {"ima-adpcm", SF_FORMAT_IMA_ADPCM},
    {"gsm", SF_FORMAT_GSM610},   {"ms-adpcm", SF_FORMAT_MS_ADPCM},
};

std::string_view AliasOf(int32_t subtype) {
  for (const TAlias& entry : kAliases)
    if (entry.subtype == subtype) return entry.alias;
  // A subtype without alias gives an empty view.
  return {};
}

// Lower-cased ASCII with the micro and mu signs spelled "mu", so "mu-law" names "μ-law".
std::string Normalized(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i);
    // Both signs are two-byte UTF-8 sequences, and the extra step skips the second byte; only
    // ASCII A to Z is lowered, and other bytes pass unchanged.
    if (rest.starts_with("\xCE\xBC") || rest.starts_with("\xC2\xB5")) {
      out += "mu";
      ++i;
    } else {
      const char c = text[i];
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}

std::string OfferedList(const std::vector<TCodec>& rows) {
  std::string list;
  for (const TCodec& row : rows) {
    if (!list.empty()) list += ", ";
    // Each row appears as its quoted name followed by its alias, for the error messages.
    list += "\"" + row.name + "\" (" + std::string(AliasOf(row.subtype)) + ")";
  }
  return list;
}

bool Offered(const TCodec& row, uint32_t rate, int channels) {
  // -1 in a row matches any rate or channel count: "IMA ADPCM, 32kbps" is offered only at 8000 Hz
  // mono, the PCM rows everywhere.
  return (row.sampleRate == -1 || static_cast<uint32_t>(row.sampleRate) == rate) &&
         (row.channels == -1 || row.channels == channels);
}

}  // namespace

const std::array<TCodec, 26>& CodecTable() {
  // Float, μ-law and A-law have one row each for one and for two channels, so three or more
  // channels leave only the four PCM rows; the order here is the dialog's order, and the first ten
  // rows must stay the AIFF set.
  static const std::array<TCodec, 26> table = {{
      {"PCM unsigned 8 bit", -1, -1, SF_FORMAT_PCM_U8},
      {"PCM signed 16 bit", -1, -1, SF_FORMAT_PCM_16},
      {"PCM signed 24 bit", -1, -1, SF_FORMAT_PCM_24},
      {"PCM signed 32 bit", -1, -1, SF_FORMAT_PCM_32},
      {"IEEE float signed 32 bit", -1, 1, SF_FORMAT_FLOAT},
      {"IEEE float signed 32 bit", -1, 2, SF_FORMAT_FLOAT},
      {"\xCE\xBC-law", -1, 1, SF_FORMAT_ULAW},
      {"\xCE\xBC-law", -1, 2, SF_FORMAT_ULAW},
      {"A-law", -1, 1, SF_FORMAT_ALAW},
      {"A-law", -1, 2, SF_FORMAT_ALAW},
      {"IMA ADPCM, 32kbps", 8000, 1, SF_FORMAT_IMA_ADPCM},
      {"IMA ADPCM, 45kbps", 11025, 1, SF_FORMAT_IMA_ADPCM},
      {"IMA ADPCM, 89kbps", 22050, 1, SF_FORMAT_IMA_ADPCM},
      {"IMA ADPCM, 177kbps", 44100, 1, SF_FORMAT_IMA_ADPCM},
      {"GSM 6.10, 13kbps", 8000, 1, SF_FORMAT_GSM610},
      {"GSM 6.10, 18kbps", 11025, 1, SF_FORMAT_GSM610},
      {"GSM 6.10, 36kbps", 22050, 1, SF_FORMAT_GSM610},
      {"GSM 6.10, 72kbps", 44100, 1, SF_FORMAT_GSM610},
      {"Microsoft ADPCM, 33kbps", 8000, 1, SF_FORMAT_MS_ADPCM},
      {"Microsoft ADPCM, 66kbps", 8000, 2, SF_FORMAT_MS_ADPCM},
      {"Microsoft ADPCM, 45kbps", 11025, 1, SF_FORMAT_MS_ADPCM},
      {"Microsoft ADPCM, 90kbps", 11025, 2, SF_FORMAT_MS_ADPCM},
      {"Microsoft ADPCM, 89kbps", 22050, 1, SF_FORMAT_MS_ADPCM},
      {"Microsoft ADPCM, 178kbps", 22050, 2, SF_FORMAT_MS_ADPCM},
      {"Microsoft ADPCM, 177kbps", 44100, 1, SF_FORMAT_MS_ADPCM},
      {"Microsoft ADPCM, 355kbps", 44100, 2, SF_FORMAT_MS_ADPCM},
  }};
  return table;
}

void TWavSettingsRequest::ApplyParams(const TParams& params) {
  // Any key but codec is refused before anything is chosen.
  for (const auto& [key, value] : params)
    if (key != "codec")
      throw EParamError("Unknown parameter \"" + key + "\" for " + DialogName() +
                        " (known: codec)");
  const auto codec = params.find("codec");
  if (codec == params.end()) return;

  // Names and aliases compare after the same normalisation, so letter case and the mu spelling do
  // not matter.
  const std::string wanted = Normalized(codec->second);
  int32_t subtype = 0;
  for (const TAlias& entry : kAliases)
    if (wanted == entry.alias) subtype = entry.subtype;
  // A name counts as known if it matches any table row, offered or not, which tells an unknown
  // codec from one not offered for this format.
  bool known = subtype != 0;
  for (const TCodec& row : CodecTable())
    if (Normalized(row.name) == wanted) known = true;
  if (!known)
    throw EParamError("Unknown codec \"" + codec->second + "\"; offered: " + OfferedList(rows));

  // The first offered row wins: "ms-adpcm" selects "Microsoft ADPCM, 355kbps" at 44100 Hz stereo
  // and the 177kbps row at 44100 Hz mono.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (subtype != 0 ? rows[i].subtype == subtype : Normalized(rows[i].name) == wanted) {
      selected = static_cast<int>(i);
      return;
    }
  }
  // Known, but not among the rows for this rate and channel count.
  throw EParamError("Codec \"" + codec->second + "\" is not offered for " +
                    std::to_string(sampleRate) + " Hz, " + std::to_string(channels) +
                    (channels == 1 ? " channel" : " channels") + "; offered: " + OfferedList(rows));
}

TSndFileWriter::TSndFileWriter(std::string fileName, TContainer container)
    : TAudioWriter(std::move(fileName)), container_(container) {}

TWavSettingsRequest TSndFileWriter::SettingsRequest(const TWaveFormat& format) const {
  TWavSettingsRequest request;
  request.caption = container_ == TContainer::Wav ? "WAV Settings" : "AIFF Settings";
  request.sampleRate = format.nSamplesPerSec;
  request.channels = format.nChannels;
  const auto& table = CodecTable();
  // AIFF looks only at the first kAiffRows entries.
  const size_t count = container_ == TContainer::Wav ? table.size() : kAiffRows;
  for (size_t i = 0; i < count; ++i) {
    if (!Offered(table[i], format.nSamplesPerSec, format.nChannels)) continue;
    // 16-bit PCM is offered for every format in both containers, so a fresh request always has
    // this row preselected.
    if (table[i].subtype == SF_FORMAT_PCM_16)
      request.selected = static_cast<int>(request.rows.size());
    request.rows.push_back(table[i]);
  }
  return request;
}

bool TSndFileWriter::Fits(const TSettingsSlot& slot, const TWavSettingsRequest& request,
                          TPcmSettings& settings) const {
  // A block of any other size is not from this writer.
  if (slot.size() != sizeof(TPcmSettings)) return false;
  std::memcpy(&settings, slot.data(), sizeof settings);
  if (settings.sampleRate != static_cast<int32_t>(request.sampleRate) ||
      settings.channels != request.channels)
    return false;
  // A block only ever comes from this writer's own dialog for the same format, so its subtype
  // is offered; checking keeps a stray block from reaching libsndfile.
  for (const TCodec& row : request.rows)
    if (row.subtype == settings.subtype) return true;
  return false;
}

bool TSndFileWriter::Open(const TWaveFormat& format, TSettingsSlot& slot) {
  // Any earlier file is dropped first, so a cancelled or failed Open leaves no handle open.
  handle_.reset();
  opened_ = false;
  TWavSettingsRequest request = SettingsRequest(format);
  TPcmSettings settings;
  if (!Fits(slot, request, settings)) {
    if (!DialogHost().ShowDialog(request)) return false;
    // A front end that confirms without a selection has chosen nothing: same as Cancel.
    if (request.selected < 0 || request.selected >= static_cast<int>(request.rows.size()))
      return false;
    // The block pairs the document's format with the subtype, so Fits accepts it on a later save
    // only for that same format.
    settings = {static_cast<int32_t>(format.nSamplesPerSec), format.nChannels,
                request.rows[request.selected].subtype};
    // The slot becomes exactly one block, the size that Fits checks.
    slot.resize(sizeof settings);
    std::memcpy(slot.data(), &settings, sizeof settings);
  }

  // Names that already carry the extension in another letter case keep it: on a
  // case-sensitive file system, rewriting "song.WAV" as "song.wav" would save beside the file
  // the document names instead of over it.
  const std::string ext = container_ == TContainer::Wav ? ".wav" : ".aiff";
  if (LowerFileExt(fileName_) != ext) fileName_ = ChangeFileExt(fileName_, ext);
  try {
    CreateFile(settings);
  } catch (const std::exception& e) {
    ReportCreateFailure((container_ == TContainer::Wav ? "Could not create WAV file: "
                                                       : "Could not create AIFF file: ") +
                            fileName_,
                        e);
    return false;
  }
  return true;
}

void TSndFileWriter::CreateFile(const TPcmSettings& settings) {
  int format = settings.subtype;
  // AIFF ignores large_; WAV becomes RF64 after UseLargeContainer, WAVEX for the 24-bit, 32-bit
  // and float subtypes, and plain WAV otherwise.
  if (container_ == TContainer::Aiff)
    format |= SF_FORMAT_AIFF;
  else if (large_)
    format |= SF_FORMAT_RF64;
  else if (settings.subtype == SF_FORMAT_PCM_24 || settings.subtype == SF_FORMAT_PCM_32 ||
           settings.subtype == SF_FORMAT_FLOAT)
    format |= SF_FORMAT_WAVEX;
  else
    format |= SF_FORMAT_WAV;
  info_ = {};
  info_.samplerate = settings.sampleRate;
  info_.channels = settings.channels;
  info_.format = format;
  info_.sections = 1;
  info_.seekable = 1;

  std::error_code ec;
  // Checked before sf_open, so a failure removes only a file that this call created.
  const bool existed = std::filesystem::exists(fileName_, ec);
  handle_.reset(sf_open(fileName_.c_str(), SFM_WRITE, &info_));
  if (!handle_) {
    // libsndfile may have created the file before refusing the format; leave nothing behind
    // that was not there before.
    if (!existed) std::filesystem::remove(fileName_, ec);
    throw std::runtime_error(std::string("Can not create SNDLIB compressor (") +
                             sf_strerror(nullptr) + ")");
  }
  // Integer encodings saturate samples beyond full scale instead of wrapping around.
  if (settings.subtype != SF_FORMAT_FLOAT)
    sf_command(handle_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // WAV keeps the texts in its LIST/INFO chunk; AIFF keeps those it has chunks for, and
  // libsndfile refuses the others.
  const std::pair<int, const std::string*> tags[] = {
      {SF_STR_TITLE, &metadata_.title},       {SF_STR_ARTIST, &metadata_.artist},
      {SF_STR_ALBUM, &metadata_.album},       {SF_STR_GENRE, &metadata_.genre},
      {SF_STR_TRACKNUMBER, &metadata_.track}, {SF_STR_DATE, &metadata_.date}};
  // Empty texts are not set at all.
  for (const auto& [id, text] : tags)
    if (!text->empty()) sf_set_string(handle_.get(), id, text->c_str());
  opened_ = true;
}

long double TSndFileWriter::EncodedBytes(int64_t frames) const {
  // Channels below 1 count as 1, so the block arithmetic below never divides by zero.
  const int channels = std::max(info_.channels, 1);
  // long double keeps frames × channels from overflowing.
  const long double samples = static_cast<long double>(frames) * channels;
  // The ADPCM encodings code blocks whose size libsndfile chooses from rate × channels.
  const int rateChannels = info_.samplerate * channels;
  // Block bytes by rate × channels: 8000 mono gives 256, 22050 mono 512, 44100 stereo 2048.
  const int64_t block = rateChannels < 12000 ? 256 : rateChannels < 23000 ? 512
                        : rateChannels < 44000 ? 1024 : 2048;
  auto blocks = [&](int64_t framesPerBlock, int64_t bytesPerBlock) {
    // Whole blocks only, rounded up.
    return static_cast<long double>((frames + framesPerBlock - 1) / framesPerBlock) * bytesPerBlock;
  };
  switch (info_.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16: return samples * 2;
    case SF_FORMAT_PCM_24: return samples * 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return samples * 4;
    // 256-byte mono blocks hold 2 × 252 + 1 = 505 frames, so 1000 frames take 2 blocks, which is
    // 512 bytes.
    case SF_FORMAT_IMA_ADPCM: return blocks(2 * (block - 4 * channels) / channels + 1, block);
    // 256-byte mono blocks hold 2 + 2 × 249 = 500 frames.
    case SF_FORMAT_MS_ADPCM: return blocks(2 + 2 * (block - 7 * channels) / channels, block);
    // 320 frames per 65-byte block.
    case SF_FORMAT_GSM610: return blocks(320, 65);
    default: return samples;  // 8-bit, μ-law and A-law
  }
}

std::string TSndFileWriter::SizeProblem(int64_t frames) const {
  // RF64 has no such limit.
  if (large_) return {};
  // Room for the header chunks in front of the audio.
  constexpr long double kHeaderRoom = 1024;
  // The largest size a 32-bit field can state; 16-bit stereo passes it beyond 1073741567 frames,
  // near 6.8 hours at 44100 Hz.
  constexpr long double kMostBytes = 4294967295.0L;
  if (EncodedBytes(frames) + kHeaderRoom <= kMostBytes) return {};
  return std::string("File size exceeds the limit of 4 GB. ") +
         (container_ == TContainer::Wav ? "WAV" : "AIFF") +
         " file may be unreadable. Please reduce the size of audio data or select another codec.";
}

std::string TSndFileWriter::LargeContainerOffer() const {
  // A copy with the container swapped for RF64 and the subtype kept, so that libsndfile can say
  // whether it accepts the pair.
  SF_INFO rf64 = info_;
  rf64.format = SF_FORMAT_RF64 | (info_.format & SF_FORMAT_SUBMASK);
  // Empty, meaning no offer, for AIFF, for a file already RF64 or when libsndfile rejects the
  // pair.
  if (container_ != TContainer::Wav || large_ || !sf_format_check(&rf64)) return {};
  return "Save it as RF64 instead? RF64 is WAV without the 4 GB limit; FFmpeg, libsndfile and "
         "broadcast tools read it, some older programs do not.";
}

bool TSndFileWriter::UseLargeContainer() {
  if (LargeContainerOffer().empty()) return false;
  // Rebuilt from the open file's info_, so the rate, channels and subtype carry over.
  TPcmSettings settings{info_.samplerate, info_.channels, info_.format & SF_FORMAT_SUBMASK};
  handle_.reset();
  opened_ = false;
  // Set before CreateFile, which picks RF64 when it sees it.
  large_ = true;
  try {
    CreateFile(settings);
  } catch (const std::exception& e) {
    ReportCreateFailure("Could not create WAV file: " + fileName_, e);
    return false;
  }
  return true;
}

void TSndFileWriter::Finish() {
  // Released so that the file is closed once, here, where a failure to finish it becomes the disk
  // error; a second call finds no handle.
  SNDFILE* file = handle_.release();
  if (file && sf_close(file) != 0) throw std::runtime_error(kDiskWriteError);
}

std::string TSndFileWriter::SettingsHelp() {
  return "codec=NAME, a row of the WAV/AIFF settings dialog by its name (e.g. codec=\"PCM signed "
         "24 bit\") or u8, pcm16, pcm24, pcm32, float, ulaw, alaw, ima-adpcm, gsm, ms-adpcm (WAV "
         "only: the last three); without codec= the dialog's preselected row (pcm16)";
}

namespace {
// Floats to clipped 16-bit samples with exactly the values libsndfile's clipping conversion
// gives (scaled to 32 bits, rounded to nearest even, the low half dropped; NaN becomes the
// most negative value), but in vector registers: libsndfile's own loop rounds one value per
// library call and was the largest cost of saving.
void FloatsToShorts(const float* in, int16_t* out, int64_t n) {
  // 2^31: floats from -1 to 1 span the whole int32 range before the low 16 bits are dropped.
  constexpr float kScale = 2147483648.0f;
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(kScale);
  const __m128i most = _mm_set1_epi32(INT32_MAX);
  // Eight floats per round, two vectors of four packed into eight shorts; whatever remains goes
  // through the scalar loop.
  for (; i + 8 <= n; i += 8) {
    __m128i half[2];
    for (int h = 0; h < 2; ++h) {
      const __m128 t = _mm_mul_ps(_mm_loadu_ps(in + i + 4 * h), scale);
      // Beyond the range and NaN convert to INT32_MIN; the high end clips to INT32_MAX.
      const __m128i high = _mm_castps_si128(_mm_cmpge_ps(t, scale));
      const __m128i v = _mm_cvtps_epi32(t);
      // After the arithmetic shift each lane is already within 16-bit range, so the saturating
      // pack below clips nothing.
      half[h] = _mm_srai_epi32(_mm_or_si128(_mm_and_si128(high, most), _mm_andnot_si128(high, v)), 16);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(half[0], half[1]));
  }
#endif
  for (; i < n; ++i) {
    const float t = in[i] * kScale;
    int32_t v;
    // 0.5 gives 2^30 and 16384 after the shift; 1.0 clips to INT32_MAX and 32767; -1.0 and NaN
    // give INT32_MIN and -32768.
    if (std::isnan(t) || t <= -kScale) v = INT32_MIN;
    else if (t >= kScale) v = INT32_MAX;
    else v = static_cast<int32_t>(std::lrintf(t));
    out[i] = static_cast<int16_t>(v >> 16);
  }
}
}  // namespace

int64_t TSndFileWriter::Write(const float* buffer, int64_t byteCount, int /*channels*/) {
  // items counts interleaved samples, so the channel count is not needed.
  const sf_count_t items = byteCount / 4;
  if (!handle_) throw std::runtime_error("Can not write data to the disk!");
  // 16-bit output is converted here; every other subtype hands the floats to libsndfile, which
  // CreateFile set to clip for the integer ones.
  if ((info_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
    shorts_.resize(static_cast<size_t>(items));
    FloatsToShorts(buffer, shorts_.data(), items);
    if (sf_write_short(handle_.get(), shorts_.data(), items) != items)
      throw std::runtime_error("Can not write data to the disk!");
    // The count of samples written, not bytes.
    return items;
  }
  if (sf_write_float(handle_.get(), buffer, items) != items)
    throw std::runtime_error("Can not write data to the disk!");
  return items;
}

TWAVWriter::TWAVWriter(std::string fileName)
    : TSndFileWriter(std::move(fileName), TContainer::Wav) {}

TAIFFWriter::TAIFFWriter(std::string fileName)
    : TSndFileWriter(std::move(fileName), TContainer::Aiff) {}
