// The help page: opened by the desktop (its browser) where it can, otherwise shown in a window
// of the program's own, so F1 works on a machine with no browser at all.
#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

class QTextBrowser;

// The program's own help window: the page in a text browser, its links followed inside it
// (links to the web go to the desktop).
class THelpViewer : public QDialog {
  Q_OBJECT

 public:
  explicit THelpViewer(QWidget* owner);
  // Shows `file`; "" when it shows, else why it cannot (the file's error).
  QString ShowPage(const QString& file);

  QTextBrowser* Browser() const { return browser_; }

 private:
  QTextBrowser* browser_;
};

// Opens the help page `file` with `openExternally` (the desktop), else in the owner's help
// window. "" when the page shows one way or the other, otherwise why it does not.
QString OpenHelpPage(QWidget* owner, const QString& file,
                     const std::function<bool(const QUrl&)>& openExternally);
