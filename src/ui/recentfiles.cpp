/*
 * Keeps recent paths in a QStringList capped at kLimit. IndexOf's case-insensitive search backs
 * Contains, Push and Remove, and Push trims the tail after prepending.
 */
#include "ui/recentfiles.h"

int TRecentFiles::IndexOf(const QString& path) const {
  for (int i = 0; i < items_.size(); ++i)
    if (items_[i].compare(path, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void TRecentFiles::Assign(const QStringList& paths) {
  items_ = paths.mid(0, kLimit);
}

bool TRecentFiles::Push(const QString& path) {
  if (Contains(path)) return false;
  items_.prepend(path);
  while (items_.size() > kLimit) items_.removeLast();
  return true;
}

bool TRecentFiles::Remove(const QString& path) {
  const int i = IndexOf(path);
  if (i < 0) return false;
  items_.removeAt(i);
  return true;
}
