#include "export/manager.h"

#include "base/host.h"
#include "export/aacformat.h"
#include "export/flacformat.h"
#include "export/libvorbis.h"
#include "export/mp3format.h"
#include "export/oggformat.h"
#include "export/opusformat.h"
#include "export/pcmformat.h"
#include "export/wmaformat.h"

namespace {
template <class TWriter>
TWriterClass ClassOf() {
  return {TWriter::Extension(), TWriter::Filter(), TWriter::SettingsHelp(),
          [](const std::string& fileName) -> std::unique_ptr<TAudioWriter> {
            return std::make_unique<TWriter>(fileName);
          }};
}
}  // namespace

void TEncManager::RegisterWriters() {
  // The Save dialog lists the formats in this order, and filter index i stands for class i.
  classes_ = {
      ClassOf<TWAVWriter>(),  ClassOf<TMP3Writer>(),  ClassOf<TOPUSWriter>(),
      ClassOf<TFLACWriter>(), ClassOf<TAIFFWriter>(),
  };
  // The Ogg libraries' answers do not matter here (a writer without them fails in Open); only a
  // loader that breaks down keeps the format out.
  try {
    LoadVorbisLibrary(kOggLibrary);
    LoadVorbisLibrary(kVorbisLibrary);
    classes_.push_back(ClassOf<TOGGWriter>());
  } catch (const std::exception&) {
    OperationHost().MessageBox("Error", "Vorbis DDL Initialization Error", TMsgIcon::Error, mbOK);
  }
  if (WmaAvailable()) classes_.push_back(ClassOf<TWMAwriter>());
  classes_.push_back(ClassOf<TAACwriter>());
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
