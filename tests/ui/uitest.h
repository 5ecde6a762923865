// Helpers of the ui tests: acting on a modal dialog once it shows.
#pragma once

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/testfiles.h"
#include "ui/progresswindow.h"
#include "ui/qtdialoghost.h"

// Runs `act` on the next modal dialog of type T once it shows (it may come up later, from
// inside an engine call).
template <class T>
void WhenShown(std::function<void(T&)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* form = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!form) return;
    timer->stop();
    timer->deleteLater();
    act(*form);
  });
  timer->start();
}

// Screenshots for a person to look at: <test program folder>/screenshots/ui/NAME@SCALE.png.
inline QString ShotPath(const QString& name) {
  const QString folder = QCoreApplication::applicationDirPath() + "/screenshots/ui";
  QDir().mkpath(folder);
  const qreal scale = qApp->primaryScreen() ? qApp->primaryScreen()->devicePixelRatio() : 1.0;
  return QString("%1/%2@%3x.png").arg(folder, name).arg(scale);
}

// The window with its title bar drawn in, as the person sees it (the offscreen platform has no
// window frame of its own).
inline void Shoot(QWidget& window, const QString& name) {
  window.show();
  QApplication::processEvents();
  const QPixmap content = window.grab();
  const qreal dpr = content.devicePixelRatio();
  const int titleHeight = 24;
  QPixmap shot(QSize(content.width(), content.height() + int(titleHeight * dpr)));
  shot.setDevicePixelRatio(dpr);
  shot.fill(QColor(60, 60, 60));
  {
    QPainter p(&shot);
    p.setPen(Qt::white);
    p.drawText(QRect(8, 0, window.width() - 16, titleHeight), Qt::AlignVCenter,
               window.windowTitle());
    p.drawPixmap(0, titleHeight, content);
  }
  EXPECT_TRUE(shot.save(ShotPath(name)));
  window.hide();
}

// The engine asking through the Qt dialog host, with the progress window as its operation host;
// message boxes and exception texts are recorded instead of shown.
class DialogHostTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    previousOperation_ = InstalledOperationHost();
    previousDialogs_ = InstalledDialogHost();
    progress_ = std::make_unique<TProgressForm>();
    progress_->onMessage = [this](const std::string& caption, const std::string& text, TMsgIcon,
                                  unsigned) {
      messages_.push_back(caption + ": " + text);
      return TMsgResult::OK;
    };
    progress_->onException = [this](const std::string& text) { messages_.push_back(text); };
    SetOperationHost(progress_.get());
    SetDialogHost(&host_);
  }
  void TearDown() override {
    SetOperationHost(previousOperation_);
    SetDialogHost(previousDialogs_);
    TempFolderTest::TearDown();
  }

  TQtDialogHost host_;
  std::unique_ptr<TProgressForm> progress_;
  std::vector<std::string> messages_;
  TOperationHost* previousOperation_ = nullptr;
  TDialogHost* previousDialogs_ = nullptr;
};
