/*
 * Runs a modal operation as a blocking loop on the calling thread. RunModal records that thread as
 * the main one, starts the operation, then runs tasks that Post, PostProgress and Invoke put on a
 * mutex-guarded queue, until CloseModal marks the queue closed and it has drained. Invoke from
 * another thread posts its work and waits for the loop to run it. MessageBox, ShowException and
 * ShowDialog defer to the optional callbacks when set. TScopedHost installs a host as both
 * operation and dialog host and puts the previous ones back when it is destroyed.
 */
#include "base/synchost.h"

#include <future>
#include <iostream>

TSyncHost::TSyncHost() : mainThread_(std::this_thread::get_id()) {}

void TSyncHost::RunModal(const std::string& caption, const TModalOperation& op) {
  // Invoke compares callers against this id, so a call made from inside the loop runs at once
  // instead of queuing work that this same thread would have to wait for.
  mainThread_ = std::this_thread::get_id();
  lastCaption_ = caption;
  {
    std::lock_guard lock(mutex_);
    // closed_ starts true, so it must be cleared here or the wait below would return at once.
    closed_ = false;
  }
  running_ = op;
  // Tasks that start posts are queued and run once the loop begins.
  if (op.start) op.start();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return closed_ || !queue_.empty(); });
      // Woken with an empty queue can only mean CloseModal was called.
      if (queue_.empty()) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // The task runs without the lock, so it may call Post or CloseModal itself.
    task();
    std::lock_guard lock(mutex_);
    // Tasks queued before or after CloseModal still run; the loop ends only when the queue is both
    // closed and empty.
    if (closed_ && queue_.empty()) break;
  }
  running_ = {};
}

void TSyncHost::CloseModal() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  wake_.notify_all();
}

void TSyncHost::Cancel() {
  if (running_.requestCancel) running_.requestCancel();
}

void TSyncHost::PostProgress(int permille) {
  Post([this, permille] {
    if (onProgress) onProgress(permille);
  });
}

void TSyncHost::Invoke(const std::function<void()>& fn) {
  if (std::this_thread::get_id() == mainThread_) {
    fn();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  Post([&] {
    fn();
    done.set_value();
  });
  // Blocks until a RunModal loop runs the task; the task stays queued while no loop is running.
  finished.wait();
}

void TSyncHost::Post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  wake_.notify_all();
}

TMsgResult TSyncHost::MessageBox(const std::string& caption, const std::string& text, TMsgIcon icon,
                                 unsigned buttons) {
  if (onMessage) return onMessage(caption, text, icon, buttons);
  std::cerr << caption << ": " << text << std::endl;
  // With no handler set, OK is preferred when offered, then Yes; any other button set also answers
  // OK.
  if (buttons & mbOK) return TMsgResult::OK;
  if (buttons & mbYes) return TMsgResult::Yes;
  return TMsgResult::OK;
}

void TSyncHost::ShowException(const std::string& message) {
  if (onException) {
    onException(message);
    return;
  }
  std::cerr << "Error: " << message << std::endl;
}

bool TSyncHost::ShowDialog(TDialogRequest& request) { return onDialog ? onDialog(request) : true; }

TScopedHost::TScopedHost(TSyncHost& host)
    : previousOperation_(InstalledOperationHost()), previousDialog_(InstalledDialogHost()) {
  SetOperationHost(&host);
  SetDialogHost(&host);
}

TScopedHost::~TScopedHost() {
  SetOperationHost(previousOperation_);
  SetDialogHost(previousDialog_);
}
