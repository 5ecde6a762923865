// The About box: product name, version, a link to the product information and one that checks
// for updates.
#pragma once

#include <QDialog>
#include <functional>

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  // `checkUpdates` runs the interactive update check from the "Check updates..." link; without
  // it (a build without the update check) there is no link.
  explicit TAboutBox(QWidget* parent = nullptr, std::function<void()> checkUpdates = {});
};
