// Load states of the two Ogg Vorbis libraries. Both are linked into the program, so "loading"
// one only counts the requests; the state still decides whether the writer may call the
// encoder, as it would if the libraries came and went at run time.
#pragma once

// Library kinds.
constexpr int kOggLibrary = 1;
constexpr int kVorbisLibrary = 2;
// The status a call into a library that is not loaded answers.
constexpr int kVorbisNotLoaded = -4001;

// Marks the library of `kind` loaded (once more); `path` would name another file to load and
// changes nothing for a linked library. False for an unknown kind.
bool LoadVorbisLibrary(int kind, const char* path = nullptr);
// 0 = not tried, -1 = loading, n > 0 = loaded n times.
int VorbisLibraryState(int kind);
