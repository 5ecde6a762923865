// The recent-files list: at most five full paths, most recent first. A path already in the list
// keeps its place; letter case does not make two paths different.
#pragma once

#include <QStringList>

class TRecentFiles {
 public:
  static constexpr int kLimit = 5;

  const QStringList& Items() const { return items_; }
  int Count() const { return static_cast<int>(items_.size()); }
  bool Contains(const QString& path) const { return IndexOf(path) >= 0; }
  int IndexOf(const QString& path) const;

  // Fills the list as stored (the first kLimit entries).
  void Assign(const QStringList& paths);
  // Adds a path at the front; false when it was already there (nothing changes).
  bool Push(const QString& path);
  // Removes the path; false when it was not there.
  bool Remove(const QString& path);

 private:
  QStringList items_;
};
