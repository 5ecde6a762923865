#include "engine/pcmsource.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/journalwriter.h"
#include "base/tempfiles.h"
#include "engine/cache.h"
#include "engine/recovery.h"

namespace {

// ---- Reading the header

uint64_t Number(const unsigned char* b, int size, bool big) {
  uint64_t v = 0;
  for (int i = 0; i < size; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * (big ? size - 1 - i : i));
  return v;
}

bool ReadAt(int fd, int64_t offset, void* data, size_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pread(fd, static_cast<char*>(data) + done, bytes - done,
                              static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A damaged header may chain chunks without end; real ones have a handful before the audio.
constexpr int kMostChunks = 256;

bool IntegerEncoding(int bits, bool unsigned8, TPcmEncoding& encoding) {
  switch (bits) {
    case 8: encoding = unsigned8 ? TPcmEncoding::Unsigned8 : TPcmEncoding::Signed8; return true;
    case 16: encoding = TPcmEncoding::Int16; return true;
    case 24: encoding = TPcmEncoding::Int24; return true;
    case 32: encoding = TPcmEncoding::Int32; return true;
    default: return false;
  }
}

bool FloatEncoding(int bits, TPcmEncoding& encoding) {
  if (bits != 32 && bits != 64) return false;
  encoding = bits == 32 ? TPcmEncoding::Float32 : TPcmEncoding::Float64;
  return true;
}

// The format fields of a WAVE "fmt " body (also Wave64's): the encoding, channels and rate.
bool WaveFormat(const unsigned char* fmt, size_t size, bool big, TPcmLayout& layout) {
  if (size < 16) return false;
  uint32_t tag = static_cast<uint32_t>(Number(fmt, 2, big));
  layout.channels = static_cast<int>(Number(fmt + 2, 2, big));
  layout.sampleRate = static_cast<uint32_t>(Number(fmt + 4, 4, big));
  const int align = static_cast<int>(Number(fmt + 12, 2, big));
  const int bits = static_cast<int>(Number(fmt + 14, 2, big));
  if (tag == 0xFFFE) {
    if (size < 40) return false;
    tag = static_cast<uint32_t>(Number(fmt + 24, 2, big));  // the sub-format GUID's first word
  }
  const bool ok = tag == 1 ? IntegerEncoding(bits, true, layout.encoding)
                           : tag == 3 && FloatEncoding(bits, layout.encoding);
  return ok && align == layout.BytesPerSample() * layout.channels;
}

// RIFF/RIFX/RF64/BW64 "WAVE".
bool ParseWave(int fd, int64_t fileSize, const unsigned char* head, TPcmLayout& layout) {
  const bool big = std::memcmp(head, "RIFX", 4) == 0;
  const bool rf64 = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
  if (std::memcmp(head + 8, "WAVE", 4) != 0) return false;
  layout.bigEndian = big;
  bool haveFormat = false;
  uint64_t rf64Data = 0;
  int64_t at = 12;
  for (int chunk = 0; chunk < kMostChunks; ++chunk) {
    unsigned char id[8];
    if (!ReadAt(fd, at, id, 8)) return false;
    const uint64_t size = Number(id + 4, 4, big);
    const int64_t body = at + 8;
    if (rf64 && std::memcmp(id, "ds64", 4) == 0) {
      unsigned char ds64[16];
      if (!ReadAt(fd, body, ds64, 16)) return false;
      rf64Data = Number(ds64 + 8, 8, false);
    } else if (std::memcmp(id, "fmt ", 4) == 0 && !haveFormat) {  // the first one counts
      unsigned char fmt[40] = {};
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size, sizeof fmt));
      if (!ReadAt(fd, body, fmt, n) || !WaveFormat(fmt, n, big, layout)) return false;
      haveFormat = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      if (!haveFormat) return false;
      uint64_t bytes = size;
      if (rf64 && size == 0xFFFFFFFF) bytes = rf64Data;
      else if (!rf64 && (size == 0 || size == 0xFFFFFFFF)) bytes = static_cast<uint64_t>(fileSize - body);
      layout.dataOffset = body;
      layout.claimedBytes = static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX / 2));
      return true;
    }
    at = body + static_cast<int64_t>(size + (size & 1));
    if (at >= fileSize) return false;
  }
  return false;
}

// Sony Wave64: GUID-named chunks whose sizes include their 24-byte headers, 8-byte aligned.
bool ParseWave64(int fd, int64_t fileSize, TPcmLayout& layout) {
  static const unsigned char kSuffix[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                            0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
  bool haveFormat = false;
  int64_t at = 40;
  for (int chunk = 0; chunk < kMostChunks; ++chunk) {
    unsigned char id[24];
    if (!ReadAt(fd, at, id, 24)) return false;
    const uint64_t size = Number(id + 16, 8, false);
    if (size < 24 || size > static_cast<uint64_t>(INT64_MAX / 2)) return false;
    const int64_t body = at + 24;
    const bool known = std::memcmp(id + 4, kSuffix, 12) == 0;
    if (known && std::memcmp(id, "fmt ", 4) == 0) {
      unsigned char fmt[40] = {};
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size - 24, sizeof fmt));
      if (!ReadAt(fd, body, fmt, n) || !WaveFormat(fmt, n, false, layout)) return false;
      haveFormat = true;
    } else if (known && std::memcmp(id, "data", 4) == 0) {
      if (!haveFormat) return false;
      layout.dataOffset = body;
      layout.claimedBytes = static_cast<int64_t>(size - 24);
      return true;
    }
    at += static_cast<int64_t>((size + 7) & ~uint64_t{7});
    if (at >= fileSize) return false;
  }
  return false;
}

// The 80-bit extended float of an AIFF sample rate, rounded to whole hertz.
uint32_t ExtendedRate(const unsigned char* b) {
  const int exponent = static_cast<int>(Number(b, 2, true) & 0x7FFF);
  const uint64_t mantissa = Number(b + 2, 8, true);
  if (b[0] & 0x80 || mantissa == 0) return 0;
  const double rate = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return rate >= 1 && rate < 4e9 ? static_cast<uint32_t>(std::lround(rate)) : 0;
}

bool ParseAiff(int fd, int64_t fileSize, const unsigned char* head, TPcmLayout& layout) {
  const bool aifc = std::memcmp(head + 8, "AIFC", 4) == 0;
  if (!aifc && std::memcmp(head + 8, "AIFF", 4) != 0) return false;
  layout.bigEndian = true;
  bool haveFormat = false;
  int64_t at = 12;
  for (int chunk = 0; chunk < kMostChunks; ++chunk) {
    unsigned char id[8];
    if (!ReadAt(fd, at, id, 8)) return false;
    const uint64_t size = Number(id + 4, 4, true);
    const int64_t body = at + 8;
    if (std::memcmp(id, "COMM", 4) == 0) {
      unsigned char comm[22] = {};
      if (size < 18 || !ReadAt(fd, body, comm, aifc ? 22 : 18)) return false;
      layout.channels = static_cast<int>(Number(comm, 2, true));
      const int bits = static_cast<int>(Number(comm + 6, 2, true));
      layout.sampleRate = ExtendedRate(comm + 8);
      const unsigned char* type = comm + 18;
      bool ok;
      if (!aifc || std::memcmp(type, "NONE", 4) == 0 || std::memcmp(type, "twos", 4) == 0) {
        ok = IntegerEncoding(bits, false, layout.encoding);
      } else if (std::memcmp(type, "sowt", 4) == 0) {
        ok = bits != 8 && IntegerEncoding(bits, false, layout.encoding);
        layout.bigEndian = false;
      } else if (std::memcmp(type, "fl32", 4) == 0 || std::memcmp(type, "FL32", 4) == 0) {
        ok = FloatEncoding(32, layout.encoding);
      } else if (std::memcmp(type, "fl64", 4) == 0 || std::memcmp(type, "FL64", 4) == 0) {
        ok = FloatEncoding(64, layout.encoding);
      } else if (std::memcmp(type, "in24", 4) == 0) {
        ok = IntegerEncoding(24, false, layout.encoding);
      } else if (std::memcmp(type, "in32", 4) == 0) {
        ok = IntegerEncoding(32, false, layout.encoding);
      } else {
        ok = false;
      }
      if (!ok) return false;
      haveFormat = true;
    } else if (std::memcmp(id, "SSND", 4) == 0) {
      unsigned char ssnd[8];
      if (!haveFormat || size < 8 || !ReadAt(fd, body, ssnd, 8)) return false;
      const uint64_t offset = Number(ssnd, 4, true);
      if (offset > size - 8) return false;
      layout.dataOffset = body + 8 + static_cast<int64_t>(offset);
      const int64_t bytes = static_cast<int64_t>(size - 8 - offset);
      // The sound chunk, not the frame count of COMM, says where the audio ends (as the
      // decoder reads it; the decoder judges the frame count's promise itself).
      layout.claimedBytes = bytes;
      return true;
    }
    at = body + static_cast<int64_t>(size + (size & 1));
    if (at >= fileSize) return false;
  }
  return false;
}

// Core Audio Format with linear PCM.
bool ParseCaf(int fd, int64_t fileSize, TPcmLayout& layout) {
  bool haveFormat = false;
  int64_t at = 8;
  for (int chunk = 0; chunk < kMostChunks; ++chunk) {
    unsigned char id[12];
    if (!ReadAt(fd, at, id, 12)) return false;
    const int64_t size = static_cast<int64_t>(Number(id + 4, 8, true));
    const int64_t body = at + 12;
    if (std::memcmp(id, "desc", 4) == 0) {
      unsigned char desc[32];
      if (size < 32 || !ReadAt(fd, body, desc, 32)) return false;
      const uint64_t rateBits = Number(desc, 8, true);
      double rate;
      std::memcpy(&rate, &rateBits, sizeof rate);
      if (std::memcmp(desc + 8, "lpcm", 4) != 0 || !(rate >= 1 && rate < 4e9)) return false;
      const uint32_t flags = static_cast<uint32_t>(Number(desc + 12, 4, true));
      const uint32_t framesPerPacket = static_cast<uint32_t>(Number(desc + 20, 4, true));
      layout.channels = static_cast<int>(Number(desc + 24, 4, true));
      const int bits = static_cast<int>(Number(desc + 28, 4, true));
      layout.sampleRate = static_cast<uint32_t>(std::lround(rate));
      layout.bigEndian = (flags & 2) == 0;
      const bool ok = (flags & 1) ? FloatEncoding(bits, layout.encoding)
                                  : bits != 8 && IntegerEncoding(bits, false, layout.encoding);
      if (!ok || framesPerPacket != 1 || layout.channels < 1 || layout.channels > 2) return false;
      if (static_cast<int64_t>(Number(desc + 16, 4, true)) != layout.FrameBytes()) return false;
      haveFormat = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      if (!haveFormat) return false;
      layout.dataOffset = body + 4;  // after the edit count
      const int64_t bytes = size < 0 ? fileSize - layout.dataOffset : size - 4;
      layout.claimedBytes = std::max<int64_t>(bytes, 0);
      return true;
    }
    if (size < 0) return false;
    at = body + size;
    if (at >= fileSize) return false;
  }
  return false;
}

// ---- Lease breaks: the kernel signals this process with the descriptor whose lease another
// program wants; a handler passes it on through a pipe to a thread that copies the frames out.

std::mutex& Registry() {
  static std::mutex mutex;
  return mutex;
}
std::map<int, TPcmFile*>& Leased() {
  static std::map<int, TPcmFile*> files;
  return files;
}
int breakPipe[2] = {-1, -1};

int LeaseSignal() { return SIGRTMIN + 4; }

void OnLeaseBreak(int, siginfo_t* info, void*) {
  const int saved = errno;
  const int fd = info->si_fd;
  [[maybe_unused]] const ssize_t n = ::write(breakPipe[1], &fd, sizeof fd);
  errno = saved;
}

void WatchLeases(int pipe) {
  for (;;) {
    int fd;
    const ssize_t n = ::read(pipe, &fd, sizeof fd);
    if (n < 0 && errno == EINTR) continue;
    if (n != sizeof fd) return;
    std::lock_guard lock(Registry());
    const auto it = Leased().find(fd);
    // The file stays registered (so alive) while its frames are copied.
    if (it != Leased().end()) it->second->CopyOut();
  }
}

// Once per process: a forked child (a test standing in for a program) has none of its parent's
// threads, and must not share its parent's pipe.
bool StartLeaseWatch() {
  static std::mutex mutex;
  static pid_t watching = 0;
  static bool handled = false;
  const std::lock_guard lock(mutex);
  if (watching == ::getpid()) return true;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  breakPipe[0] = ends[0];
  breakPipe[1] = ends[1];
  if (!handled) {
    struct sigaction action {};
    action.sa_sigaction = OnLeaseBreak;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(LeaseSignal(), &action, nullptr) != 0) return false;
    handled = true;
  }
  std::thread(WatchLeases, ends[0]).detach();
  watching = ::getpid();
  return true;
}

constexpr int64_t kChunkFrames = 64 * kIndexBlock;

}  // namespace

// ---- Layout

int TPcmLayout::BytesPerSample() const {
  switch (encoding) {
    case TPcmEncoding::Unsigned8:
    case TPcmEncoding::Signed8: return 1;
    case TPcmEncoding::Int16: return 2;
    case TPcmEncoding::Int24: return 3;
    case TPcmEncoding::Int32:
    case TPcmEncoding::Float32: return 4;
    case TPcmEncoding::Float64: return 8;
  }
  return 1;
}

std::string TPcmLayout::CodecName() const {
  const char* order = bigEndian ? "be" : "le";
  switch (encoding) {
    case TPcmEncoding::Unsigned8: return "pcm_u8";
    case TPcmEncoding::Signed8: return "pcm_s8";
    case TPcmEncoding::Int16: return std::string("pcm_s16") + order;
    case TPcmEncoding::Int24: return std::string("pcm_s24") + order;
    case TPcmEncoding::Int32: return std::string("pcm_s32") + order;
    case TPcmEncoding::Float32: return std::string("pcm_f32") + order;
    case TPcmEncoding::Float64: return std::string("pcm_f64") + order;
  }
  return {};
}

bool ParsePcmLayout(int fd, TPcmLayout& layout) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int64_t fileSize = st.st_size;
  unsigned char head[16];
  if (!ReadAt(fd, 0, head, sizeof head)) return false;
  layout = TPcmLayout{};
  static const unsigned char kWave64[16] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                            0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
  bool ok = false;
  if (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RIFX", 4) == 0 ||
      std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0)
    ok = ParseWave(fd, fileSize, head, layout);
  else if (std::memcmp(head, kWave64, 16) == 0)
    ok = ParseWave64(fd, fileSize, layout);
  else if (std::memcmp(head, "FORM", 4) == 0)
    ok = ParseAiff(fd, fileSize, head, layout);
  else if (std::memcmp(head, "caff", 4) == 0)
    ok = ParseCaf(fd, fileSize, layout);
  if (!ok || layout.channels < 1 || layout.channels > 2 || layout.sampleRate == 0) return false;
  if (layout.dataOffset > fileSize) return false;
  // A header may promise more than the file holds: the frames are what is there. A torn last
  // frame is one damaged packet to the decoder.
  const int64_t bytes = std::min(layout.claimedBytes, fileSize - layout.dataOffset);
  layout.frames = bytes / layout.FrameBytes();
  layout.tornFrame = bytes % layout.FrameBytes() != 0;
  return true;
}

// ---- Conversion: the arithmetic of the decoder's path, value for value.

namespace {
template <int Bytes, bool Big>
inline uint64_t Load(const unsigned char* p) {
  // Whole-word loads (swapped when the order differs from the machine's) let the loops below
  // vectorise; odd widths are put together byte by byte.
  if constexpr (Bytes == 2 || Bytes == 4 || Bytes == 8) {
    using Word = std::conditional_t<Bytes == 2, uint16_t, std::conditional_t<Bytes == 4, uint32_t, uint64_t>>;
    Word w;
    std::memcpy(&w, p, Bytes);
    if constexpr (Big != (std::endian::native == std::endian::big)) {
      if constexpr (Bytes == 2) w = __builtin_bswap16(w);
      else if constexpr (Bytes == 4) w = __builtin_bswap32(w);
      else w = __builtin_bswap64(w);
    }
    return w;
  }
  uint64_t v = 0;
  for (int i = 0; i < Bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * (Big ? Bytes - 1 - i : i));
  return v;
}

// out[i] = value(i) for i in [0, n): a group of values is read before any is stored (the raw
// bytes may alias the floats as far as the compiler knows), so each group turns into vector
// code, which a loop of unknown length does not at the usual optimisation level.
template <typename F>
inline void ConvertEach(int64_t n, float* out, F value) {
  constexpr int kGroup = 16;
  int64_t i = 0;
  for (; i + kGroup <= n; i += kGroup) {
    float group[kGroup];
    for (int j = 0; j < kGroup; ++j) group[j] = value(i + j);
    std::memcpy(out + i, group, sizeof group);
  }
  for (; i < n; ++i) out[i] = value(i);
}

template <bool Big>
int64_t ConvertOrder(const unsigned char* raw, float* out, int64_t n, TPcmEncoding encoding) {
  int64_t replaced = 0;
  switch (encoding) {
    case TPcmEncoding::Unsigned8:
      ConvertEach(n, out, [&](int64_t i) { return (static_cast<int>(raw[i]) - 0x80) * (1.0f / (1 << 7)); });
      break;
    case TPcmEncoding::Signed8:
      ConvertEach(n, out, [&](int64_t i) { return static_cast<int8_t>(raw[i]) * (1.0f / (1 << 7)); });
      break;
    case TPcmEncoding::Int16:
      ConvertEach(n, out, [&](int64_t i) {
        return static_cast<int16_t>(Load<2, Big>(raw + 2 * i)) * (1.0f / (1 << 15));
      });
      break;
    case TPcmEncoding::Int24:
      ConvertEach(n, out, [&](int64_t i) {
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(Load<3, Big>(raw + 3 * i)) << 8);
        return static_cast<float>(v) * (1.0f / (1U << 31));
      });
      break;
    case TPcmEncoding::Int32:
      ConvertEach(n, out, [&](int64_t i) {
        return static_cast<float>(static_cast<int32_t>(Load<4, Big>(raw + 4 * i))) * (1.0f / (1U << 31));
      });
      break;
    case TPcmEncoding::Float32:
      ConvertEach(n, out, [&](int64_t i) {
        const uint32_t bits = static_cast<uint32_t>(Load<4, Big>(raw + 4 * i));
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
      });
      break;
    case TPcmEncoding::Float64:
      ConvertEach(n, out, [&](int64_t i) {
        const uint64_t bits = Load<8, Big>(raw + 8 * i);
        double d;
        std::memcpy(&d, &bits, 8);
        return static_cast<float>(d);
      });
      break;
  }
  if (encoding == TPcmEncoding::Float32 || encoding == TPcmEncoding::Float64) {
    for (int64_t i = 0; i < n; ++i) {
      if (std::isfinite(out[i])) continue;
      out[i] = std::isnan(out[i]) ? 0.0f : (out[i] > 0 ? 1.0f : -1.0f);
      ++replaced;
    }
  }
  return replaced;
}

// ---- Block extremes for the index. Converting a stored integer to float is monotonic (an
// exact power-of-two scale of a correctly rounded value), so the extremes of a converted block
// are the converted extremes of its integers: the index of integer files converts two values
// per block and channel instead of every sample.

template <TPcmEncoding E, bool Big>
inline int32_t LoadInteger(const unsigned char* p) {
  if constexpr (E == TPcmEncoding::Unsigned8) return static_cast<int32_t>(p[0]) - 0x80;
  else if constexpr (E == TPcmEncoding::Signed8) return static_cast<int8_t>(p[0]);
  else if constexpr (E == TPcmEncoding::Int16) return static_cast<int16_t>(Load<2, Big>(p));
  else if constexpr (E == TPcmEncoding::Int24)
    return static_cast<int32_t>(static_cast<uint32_t>(Load<3, Big>(p)) << 8);
  else return static_cast<int32_t>(Load<4, Big>(p));
}

// The float a stored integer (as LoadInteger gives it) converts to, as ConvertOrder computes it.
template <TPcmEncoding E>
inline float IntegerToFloat(int32_t v) {
  if constexpr (E == TPcmEncoding::Unsigned8 || E == TPcmEncoding::Signed8)
    return v * (1.0f / (1 << 7));
  else if constexpr (E == TPcmEncoding::Int16) return v * (1.0f / (1 << 15));
  else return static_cast<float>(v) * (1.0f / (1U << 31));
}

constexpr int BytesOf(TPcmEncoding e) {
  return e == TPcmEncoding::Unsigned8 || e == TPcmEncoding::Signed8 ? 1
         : e == TPcmEncoding::Int16                                  ? 2
         : e == TPcmEncoding::Int24                                  ? 3
         : e == TPcmEncoding::Float64                                ? 8
                                                                     : 4;
}

using TBlockExtremes = void (*)(const unsigned char* raw, int64_t frames, int channels,
                                Tindextype out[2]);

// One block of `frames` stored frames: each channel's extremes, as a block fed to the index
// would have them (the maximum at least -1, the minimum at most +1).
template <TPcmEncoding E, bool Big>
void IntegerBlockExtremes(const unsigned char* raw, int64_t frames, int channels, Tindextype out[2]) {
  // Running extremes over consecutive samples in lanes; lane j always sees channel j % channels
  // (the lane count is even), and the lanes vectorise.
  using Lane = std::conditional_t<BytesOf(E) <= 2, int16_t, int32_t>;
  constexpr int kLanes = 32 / sizeof(Lane);
  constexpr int kBytes = BytesOf(E);
  Lane hi[kLanes], lo[kLanes];
  std::fill(hi, hi + kLanes, std::numeric_limits<Lane>::min());
  std::fill(lo, lo + kLanes, std::numeric_limits<Lane>::max());
  const int64_t n = frames * channels;
  int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (int j = 0; j < kLanes; ++j) {
      const Lane v = static_cast<Lane>(LoadInteger<E, Big>(raw + (i + j) * kBytes));
      hi[j] = v > hi[j] ? v : hi[j];
      lo[j] = v < lo[j] ? v : lo[j];
    }
  }
  for (int j = 0; i < n; ++i, ++j) {
    const Lane v = static_cast<Lane>(LoadInteger<E, Big>(raw + i * kBytes));
    hi[j] = v > hi[j] ? v : hi[j];
    lo[j] = v < lo[j] ? v : lo[j];
  }
  int32_t most[2] = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
  int32_t least[2] = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
  for (int j = 0; j < kLanes; ++j) {
    const int c = j % channels;
    most[c] = std::max<int32_t>(most[c], hi[j]);
    least[c] = std::min<int32_t>(least[c], lo[j]);
  }
  for (int c = 0; c < channels; ++c)
    out[c] = Tindextype{std::max(-1.0f, IntegerToFloat<E>(most[c])),
                        std::min(1.0f, IntegerToFloat<E>(least[c]))};
}

template <bool Big>
TBlockExtremes IntegerExtremesOrder(TPcmEncoding encoding) {
  switch (encoding) {
    case TPcmEncoding::Unsigned8: return IntegerBlockExtremes<TPcmEncoding::Unsigned8, Big>;
    case TPcmEncoding::Signed8: return IntegerBlockExtremes<TPcmEncoding::Signed8, Big>;
    case TPcmEncoding::Int16: return IntegerBlockExtremes<TPcmEncoding::Int16, Big>;
    case TPcmEncoding::Int24: return IntegerBlockExtremes<TPcmEncoding::Int24, Big>;
    case TPcmEncoding::Int32: return IntegerBlockExtremes<TPcmEncoding::Int32, Big>;
    default: return nullptr;
  }
}

// The block kernel for stored integers; null for floats, which are converted first (their
// extremes depend on which values are replaced).
TBlockExtremes IntegerExtremes(TPcmEncoding encoding, bool bigEndian) {
  return bigEndian ? IntegerExtremesOrder<true>(encoding) : IntegerExtremesOrder<false>(encoding);
}

// The same for a block of converted floats.
void FloatBlockExtremes(const float* p, int64_t frames, int channels, Tindextype out[2]) {
  constexpr int kLanes = 8;
  float hi[kLanes], lo[kLanes];
  std::fill(hi, hi + kLanes, -1.0f);
  std::fill(lo, lo + kLanes, 1.0f);
  const int64_t n = frames * channels;
  int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (int j = 0; j < kLanes; ++j) {
      const float v = p[i + j];
      hi[j] = v > hi[j] ? v : hi[j];
      lo[j] = v < lo[j] ? v : lo[j];
    }
  }
  for (int j = 0; i < n; ++i, ++j) {
    hi[j] = p[i] > hi[j] ? p[i] : hi[j];
    lo[j] = p[i] < lo[j] ? p[i] : lo[j];
  }
  for (int c = 0; c < channels; ++c) out[c] = Tindextype{-1.0f, 1.0f};
  for (int j = 0; j < kLanes; ++j) {
    const int c = j % channels;
    out[c].max = std::max(out[c].max, hi[j]);
    out[c].min = std::min(out[c].min, lo[j]);
  }
}
}  // namespace

int64_t ConvertPcmSamples(const unsigned char* raw, float* out, int64_t samples,
                          TPcmEncoding encoding, bool bigEndian) {
  return bigEndian ? ConvertOrder<true>(raw, out, samples, encoding)
                   : ConvertOrder<false>(raw, out, samples, encoding);
}

// ---- The file

std::unique_ptr<TPcmFile> TPcmFile::Open(const std::string& path, std::string* why) {
  auto refuse = [&](const char* reason) -> std::unique_ptr<TPcmFile> {
    if (why) *why = reason;
    return nullptr;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return refuse("cannot be opened");
  if (!StartLeaseWatch()) {
    ::close(fd);
    return refuse("no lease watch");
  }
  // The lease comes first, so the header cannot change between reading it and relying on it.
  std::lock_guard lock(Registry());
  // The break is signalled to the whole process: the thread that opens may be gone by then.
  const f_owner_ex owner{F_OWNER_PID, ::getpid()};
  if (::fcntl(fd, F_SETSIG, LeaseSignal()) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0 ||
      ::fcntl(fd, F_SETOWN_EX, &owner) != 0) {
    ::close(fd);
    return refuse("no lease");
  }
  TPcmLayout layout;
  if (!ParsePcmLayout(fd, layout) || layout.frames <= 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    return refuse("no PCM container");
  }
  auto file = std::make_unique<TPcmFile>(fd, layout);
  file->leased_ = true;
  file->path_ = path;
  Leased()[fd] = file.get();
  return file;
}

TPcmFile::TPcmFile(int fd, const TPcmLayout& layout) : fd_(fd), layout_(layout) {}

std::string TPcmFile::CopyName() {
  std::shared_lock lock(switching_);
  return copyName_;
}

TPcmFile::~TPcmFile() {
  {
    std::lock_guard lock(Registry());
    if (leased_) {
      Leased().erase(fd_);
      ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    }
  }
  if (fd_ >= 0) ::close(fd_);
  copy_.reset();
  if (!copyName_.empty()) RemoveSampleFile(copyName_);  // a journal may still name it
}

int64_t TPcmFile::ReadOriginal(int64_t first, float* destination, int64_t frames,
                               int64_t* replaced) {
  frames = std::min(frames, layout_.frames - first);
  if (frames <= 0 || first < 0) return 0;
  const int frameBytes = layout_.FrameBytes();
  thread_local std::vector<unsigned char> raw;
  raw.resize(static_cast<size_t>(frames * frameBytes));
  // A short read inside the frames means the file was cut while open: an error, not silence.
  if (!ReadAt(fd_, layout_.dataOffset + first * frameBytes, raw.data(), raw.size()))
    throw EReadError();
  const int64_t n = ConvertPcmSamples(raw.data(), destination, frames * layout_.channels,
                                     layout_.encoding, layout_.bigEndian);
  if (replaced) *replaced += n;
  return frames;
}

int64_t TPcmFile::Read(int64_t first, float* destination, int64_t frames) {
  return ReadCounting(first, destination, frames, nullptr);
}

int64_t TPcmFile::ReadCounting(int64_t first, float* destination, int64_t frames,
                               int64_t* replaced) {
  std::shared_lock lock(switching_);
  if (copy_) return ReadCopy(first, destination, frames);
  return ReadOriginal(first, destination, frames, replaced);
}

int64_t TPcmFile::ReadCopy(int64_t first, float* destination, int64_t frames) {
  frames = std::min(frames, layout_.frames - first);
  if (frames <= 0 || first < 0) return 0;
  const int64_t frameBytes = int64_t{4} * layout_.channels;
  return copy_->ReadAt(first * frameBytes, destination, frames * frameBytes) / frameBytes;
}

int64_t TPcmFile::IndexChunk(int64_t firstBlock, int64_t blocks, Tindexdata& rows,
                             TIndexScratch& scratch) {
  const int channels = layout_.channels;
  const int64_t first = firstBlock * kIndexBlock;
  const int64_t frames = std::min(blocks * kIndexBlock, layout_.frames - first);
  if (frames <= 0) return 0;
  Tindextype out[2];
  auto store = [&](int64_t block) {
    for (int c = 0; c < channels; ++c) rows[static_cast<size_t>(c)][static_cast<size_t>(block)] = out[c];
  };
  std::shared_lock lock(switching_);
  const TBlockExtremes integers = IntegerExtremes(layout_.encoding, layout_.bigEndian);
  if (integers && !copy_) {
    const int64_t frameBytes = layout_.FrameBytes();
    scratch.raw.resize(static_cast<size_t>(frames * frameBytes));
    // A short read inside the frames means the file was cut while open: an error, not silence.
    if (!ReadAt(fd_, layout_.dataOffset + first * frameBytes, scratch.raw.data(), scratch.raw.size()))
      throw EReadError();
    for (int64_t at = 0, b = firstBlock; at < frames; at += kIndexBlock, ++b) {
      integers(scratch.raw.data() + at * frameBytes, std::min<int64_t>(kIndexBlock, frames - at),
               channels, out);
      store(b);
    }
    return frames;
  }
  scratch.samples.resize(static_cast<size_t>(frames * channels));
  const int64_t got = copy_ ? ReadCopy(first, scratch.samples.data(), frames)
                            : ReadOriginal(first, scratch.samples.data(), frames, &scratch.replaced);
  for (int64_t at = 0, b = firstBlock; at < got; at += kIndexBlock, ++b) {
    FloatBlockExtremes(scratch.samples.data() + at * channels,
                       std::min<int64_t>(kIndexBlock, got - at), channels, out);
    store(b);
  }
  return got;
}

bool TPcmFile::CopyOut() {
  if (copy_ || fd_ < 0) return true;
  bool ok = true;
  std::string name;
  std::unique_ptr<TSampleStream> stream;
  try {
    name = NewTempFileName();
    stream = std::make_unique<TSampleStream>(name);
    std::vector<float> block(static_cast<size_t>(kChunkFrames * layout_.channels));
    for (int64_t at = 0; at < layout_.frames;) {
      const int64_t n = ReadOriginal(at, block.data(), kChunkFrames, nullptr);
      if (n <= 0) break;
      const int64_t bytes = n * layout_.channels * 4;
      if (stream->Write(block.data(), bytes) != bytes) throw EReadError();
      at += n;
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    stream.reset();
    if (!name.empty()) ::unlink(name.c_str());
  } else {
    std::unique_lock lock(switching_);
    copy_ = std::move(stream);
    copyName_ = name;
  }
  // Documents naming the file in their journals name the copy before the file may change.
  if (ok) JournalCopiedFile(this, name);
  // Whether or not the copy worked, the other program must not wait for ever.
  if (leased_) {
    Leased().erase(fd_);
    ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    leased_ = false;
  }
  if (ok) {
    std::unique_lock lock(switching_);
    ::close(fd_);
    fd_ = -1;
  }
  return ok;
}

bool TPcmFile::BuildIndex(TFilter& index, const std::function<bool(int)>& progress) {
  const int channels = layout_.channels;
  const int64_t blocks = (layout_.frames + kIndexBlock - 1) / kIndexBlock;
  Tindexdata rows(static_cast<size_t>(channels), std::vector<Tindextype>(static_cast<size_t>(blocks)));
  std::atomic<int64_t> done{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::atomic<int64_t> replaced{0};
  const int64_t chunkBlocks = kChunkFrames / kIndexBlock;

  // Blocks [from, to) in chunks.
  auto work = [&](int64_t from, int64_t to, TIndexScratch& scratch) {
    try {
      for (int64_t b = from; b < to && !stop; b += chunkBlocks) {
        const int64_t n = IndexChunk(b, std::min(chunkBlocks, to - b), rows, scratch);
        if (n <= 0) break;
        done += n;
      }
    } catch (const std::exception&) {
      failed = true;
      stop = true;
    }
  };
  // Two halves on two cores; the calling thread reports progress while it works on its own.
  const int64_t half = blocks / 2;
  std::atomic<bool> secondDone{false};
  std::thread second([&] {
    TIndexScratch scratch;
    work(half, blocks, scratch);
    replaced += scratch.replaced;
    secondDone = true;
  });
  TIndexScratch scratch;
  for (int64_t b = 0; b < half && !stop; b += chunkBlocks) {
    work(b, std::min(half, b + chunkBlocks), scratch);
    if (!progress(static_cast<int>(done * 1000 / std::max<int64_t>(layout_.frames, 1))))
      stop = true;
  }
  replaced += scratch.replaced;
  // The calling thread's half may be done long before the other one.
  while (!stop && !secondDone) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!progress(static_cast<int>(done * 1000 / std::max<int64_t>(layout_.frames, 1))))
      stop = true;
  }
  second.join();
  if (failed) throw EReadError();
  if (stop) return false;
  // Sample values that were not numbers, as the decoding path counts them for its warning.
  replaced_ = replaced.load();
  index.SetBlocks(std::move(rows));
  return true;
}
