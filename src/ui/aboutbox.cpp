/*
 * Builds the About dialog: logo, name, platform and build version, a link that opens the help page
 * delivered with the program in the desktop's default handler, and a link that runs a
 * caller-supplied update check, shown only when that callback is given. The Close button accepts
 * the dialog, and the dialog's size is fixed from its content.
 */
#include "ui/aboutbox.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/globals.h"

#ifndef CORVALENT_VERSION
// Fallback for a build that does not define the version, so the version line still formats.
#define CORVALENT_VERSION "0.0.0"
#endif

TAboutBox::TAboutBox(QWidget* parent, std::function<void()> checkUpdates) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle("About Corvalent");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 14);
  layout->setSpacing(6);

  auto* top = new QHBoxLayout;
  auto* logo = new QLabel;
  logo->setPixmap(QIcon(":/icons/corvalent.svg").pixmap(56, 56));
  top->addWidget(logo, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  auto* name = new QLabel("Corvalent");
  QFont big = name->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.6);
  name->setFont(big);
  texts->addWidget(name);
  texts->addWidget(new QLabel("Audio editor for Linux"));
  texts->addWidget(new QLabel(QStringLiteral("Product Version: %1 (x64)").arg(CORVALENT_VERSION)));
  // The product information is the help page delivered with the program.
  auto* info = new QLabel("<a href=\"info\">Product Information</a>");
  info->setObjectName("ProductInformation");
  // The help page is looked up at click time; when DeliveredDataFile returns an empty path, the
  // click does nothing.
  connect(info, &QLabel::linkActivated, this, [] {
    const QString page = DeliveredDataFile("help/corvalent.html");
    if (!page.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(page));
  });
  texts->addWidget(info);
  if (checkUpdates) {
    auto* updates = new QLabel("<a href=\"updates\">Check updates...</a>");
    updates->setObjectName("CheckUpdates");
    // The callback is captured by value, so the link keeps working after the constructor's
    // argument is gone.
    connect(updates, &QLabel::linkActivated, this, [checkUpdates] { checkUpdates(); });
    texts->addWidget(updates);
  }
  top->addSpacing(12);
  top->addLayout(texts, 1);
  layout->addLayout(top);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* close = new QPushButton("Close");
  // As the default button, Close is what Enter triggers.
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(close);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  // The dialog is at least 340 pixels wide and otherwise as large as its content: a size hint of
  // 300 x 180 becomes 340 x 180, and it cannot be resized.
  setFixedSize(sizeHint().expandedTo(QSize(340, 0)));
}
