// A host without windows: runs the progress "window" as a loop on the calling thread that
// executes main-thread work queued by the worker. Used by corvalent-cli and the tests.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/host.h"

class TSyncHost : public TOperationHost, public TDialogHost {
 public:
  TSyncHost();

  // Message boxes; default prints "CAPTION: TEXT" to standard error and answers OK (or Yes).
  std::function<TMsgResult(const std::string& caption, const std::string& text, TMsgIcon icon,
                           unsigned buttons)>
      onMessage;
  // Exception display; default prints "Error: TEXT" to standard error.
  std::function<void(const std::string& message)> onException;
  // Settings dialogs; default accepts the request as it stands.
  std::function<bool(TDialogRequest& request)> onDialog;
  // Progress, called on the main thread for every posted value.
  std::function<void(int permille)> onProgress;

  // Presses Cancel on the running operation (main thread, e.g. from onProgress).
  void Cancel();
  // The caption of the last modal operation.
  const std::string& LastCaption() const { return lastCaption_; }

  void RunModal(const std::string& caption, const TModalOperation& op) override;
  void CloseModal() override;
  void PostProgress(int permille) override;
  void Invoke(const std::function<void()>& fn) override;
  void Post(std::function<void()> fn) override;
  TMsgResult MessageBox(const std::string& caption, const std::string& text, TMsgIcon icon,
                        unsigned buttons) override;
  void ShowException(const std::string& message) override;
  bool ShowDialog(TDialogRequest& request) override;

 private:
  std::thread::id mainThread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = true;
  TModalOperation running_;
  std::string lastCaption_;
};

// Installs a host for the lifetime of the object and restores the previous one after.
class TScopedHost {
 public:
  explicit TScopedHost(TSyncHost& host);
  ~TScopedHost();
  TScopedHost(const TScopedHost&) = delete;
  TScopedHost& operator=(const TScopedHost&) = delete;

 private:
  TOperationHost* previousOperation_;
  TDialogHost* previousDialog_;
};
