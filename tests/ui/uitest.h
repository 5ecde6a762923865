// Helpers of the ui tests: acting on a modal dialog once it shows.
#pragma once

#include <QApplication>
#include <QTimer>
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
