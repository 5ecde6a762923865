#include "export/manager.h"

#include "export/pcmformat.h"

namespace {
template <class TWriter>
TWriterClass ClassOf() {
  return {TWriter::Extension(), TWriter::Filter(),
          [](const std::string& fileName) -> std::unique_ptr<TAudioWriter> {
            return std::make_unique<TWriter>(fileName);
          }};
}
}  // namespace

void TEncManager::RegisterWriters() {
  // The Save dialog lists the formats in this order: WAV, MP3, Opus, FLAC, AIFF, Ogg Vorbis
  // (left out only when loading its libraries raises), WMA (only when its encoder is available)
  // and AAC last. A writer is added here, at its place in that order, as its format is built.
  classes_ = {
      ClassOf<TWAVWriter>(),
      ClassOf<TAIFFWriter>(),
  };
}

const TWriterClass* TEncManager::Find(const std::string& fileName) const {
  const std::string ext = LowerFileExt(fileName);
  for (const TWriterClass& writerClass : classes_)
    if (ext == "." + writerClass.extension) return &writerClass;
  return nullptr;
}

std::unique_ptr<TAudioWriter> TEncManager::FindWriter(const std::string& fileName) const {
  const TWriterClass* writerClass = Find(fileName);
  return writerClass ? writerClass->create(fileName) : nullptr;
}

bool TEncManager::CanWrite(const std::string& fileName) const { return Find(fileName) != nullptr; }

std::string TEncManager::FilterString() const {
  std::string filter;
  for (const TWriterClass& writerClass : classes_) {
    if (!filter.empty()) filter += "|";
    filter += writerClass.filter;
  }
  return filter;
}

TEncManager& EncManager() {
  static TEncManager manager = [] {
    TEncManager registered;
    registered.RegisterWriters();
    return registered;
  }();
  return manager;
}
