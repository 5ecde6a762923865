// One list of writer classes answers both questions a save has (what the Save dialog offers, in
// its order, and which class writes a given file name), so a format added here appears in both.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/maker.h"

// One registered writer class: its extension (without the dot), its file-dialog filter pair,
// its settings as key=value text for headless front ends, and its constructor.
struct TWriterClass {
  std::string extension;
  std::string filter;
  std::string settingsHelp;
  std::function<std::unique_ptr<TAudioWriter>(const std::string& fileName)> create;
};

class TEncManager {
 public:
  // Fills the list in its fixed order (replacing what was there).
  void RegisterWriters();
  // A new writer of the first class whose extension matches the name's (case-insensitive);
  // nullptr when none does.
  std::unique_ptr<TAudioWriter> FindWriter(const std::string& fileName) const;
  // Whether FindWriter would find a class; makes no instance.
  bool CanWrite(const std::string& fileName) const;
  // Every class's filter in list order, joined with "|": the Save dialog's filter, where
  // filter index i (from 1) stands for class i.
  std::string FilterString() const;
  const std::vector<TWriterClass>& Classes() const { return classes_; }

 private:
  const TWriterClass* Find(const std::string& fileName) const;

  std::vector<TWriterClass> classes_;
};

// The program-wide registry, registered on first use.
TEncManager& EncManager();
