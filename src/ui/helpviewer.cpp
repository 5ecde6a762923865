/*
 * OpenHelpPage first checks that the file exists, then offers it to the caller's opener, and only
 * when that is absent or declines does it hand the file to a THelpViewer. ShowPage opens the file
 * itself first, so that an unreadable or empty page comes back as an error text instead of a blank
 * window.
 */
#include "ui/helpviewer.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

THelpViewer::THelpViewer(QWidget* owner) : QDialog(owner, Qt::Window) {
  setObjectName("HelpViewer");
  setWindowTitle("Corvalent Help");
  browser_ = new QTextBrowser(this);
  browser_->setObjectName("HelpBrowser");
  browser_->setOpenExternalLinks(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  // A comfortable page, but never beyond the screen.
  QSize size(760, 680);
  // Example: a 1024x600 free area gives 921x540 at nine tenths, so the window opens at 760x540.
  if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  resize(size);
}

QString THelpViewer::ShowPage(const QString& file) {
  // Read first: the browser shows an empty page for a file it cannot read, and says nothing.
  QFile page(file);
  if (!page.open(QIODevice::ReadOnly)) return page.errorString();
  if (page.size() == 0) return QStringLiteral("the file is empty");
  page.close();
  browser_->setSource(QUrl::fromLocalFile(file));
  show();
  raise();
  activateWindow();
  return {};
}

QString OpenHelpPage(QWidget* owner, const QString& file,
                     const std::function<bool(const QUrl&)>& openExternally) {
  if (!QFile::exists(file)) return QStringLiteral("the file is missing");
  if (openExternally && openExternally(QUrl::fromLocalFile(file))) return {};
  // A viewer made earlier has the owner as parent, so findChild finds it and one window serves
  // every later call; with no owner each call builds a new one.
  auto* viewer = owner ? owner->findChild<THelpViewer*>() : nullptr;
  if (!viewer) viewer = new THelpViewer(owner);
  return viewer->ShowPage(file);
}
