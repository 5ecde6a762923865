// unique_ptr support for the library's handles.
#include "dsp/audiodsp.h"

namespace audiodsp {

// Each overload passes the handle to the library's matching Delete function, so a unique_ptr using
// this deleter frees the object the same way a direct call would.
void HandleDeleter::operator()(Biquad* h) const { DeleteBiquad(h); }
void HandleDeleter::operator()(EQ* h) const { DeleteEQ(h); }
void HandleDeleter::operator()(NGate* h) const { DeleteNGate(h); }
void HandleDeleter::operator()(Limiter* h) const { DeleteLimiter(h); }
void HandleDeleter::operator()(LACompressor* h) const { DeleteLACompressor(h); }
void HandleDeleter::operator()(Declicker* h) const { DeleteDeclicker(h); }
void HandleDeleter::operator()(SRC2* h) const { DeleteSRC2(h); }
void HandleDeleter::operator()(FFT* h) const { DeleteFFT(h); }
// ebur128_destroy takes the address of the state pointer, so the local copy is passed, and a null
// state is skipped.
void HandleDeleter::operator()(ebur128_state* st) const {
  if (st) ebur128_destroy(&st);
}

}  // namespace audiodsp
