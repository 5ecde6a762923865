/*
 * Counts load requests for each library kind; neither function ever uses slot 0 of the array.
 */
#include "export/libvorbis.h"

#include <atomic>

namespace {
std::atomic<int> g_states[3];
}

bool LoadVorbisLibrary(int kind, const char* /*path*/) {
  if (kind != kOggLibrary && kind != kVorbisLibrary) return false;
  g_states[kind] += 1;
  return true;
}

int VorbisLibraryState(int kind) {
  return kind == kOggLibrary || kind == kVorbisLibrary ? g_states[kind].load() : 0;
}
