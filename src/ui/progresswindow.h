// The progress window: the GUI's operation host. It is shown modally while a document runs a
// long operation on its worker thread, starts the worker when it shows, displays the per-mille
// progress the worker posts with the elapsed and remaining time, asks the worker to stop on
// Cancel, and closes when the document's completion says so. It also carries the other
// main-thread services of the host: calls from the worker, message boxes and the exception
// display.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <functional>
#include <string>

#include "base/host.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TProgressForm : public QDialog, public TOperationHost {
  Q_OBJECT

 public:
  // `mainWindow` is the window the progress window centres on and message boxes belong to.
  explicit TProgressForm(QWidget* mainWindow = nullptr);
  ~TProgressForm() override;

  // ---- TOperationHost
  void RunModal(const std::string& caption, const TModalOperation& op) override;
  void CloseModal() override;
  // Any thread; the value reaches UpdateProgress on the main thread.
  void PostProgress(int permille) override;
  // Any thread; runs fn on the main thread and waits for it.
  void Invoke(const std::function<void()>& fn) override;
  // Any thread; queues fn for the main thread.
  void Post(std::function<void()> fn) override;
  TMsgResult MessageBox(const std::string& caption, const std::string& text, TMsgIcon icon,
                        unsigned buttons) override;
  void ShowException(const std::string& message) override;

  // Puts the window in the middle of the main window (outer sizes).
  void AlignPosition();
  // One progress message: `permille` 0..1000, `elapsedMs` since the window showed.
  void UpdateProgress(int permille);
  void UpdateProgressAt(int permille, int64_t elapsedMs);
  // A duration as a time of day "hh:nn:ss": rounded to whole milliseconds, then cut to whole
  // seconds; a day or more wraps around.
  static QString DurationText(double ms);
  // Whether an operation is running (between RunModal and its return).
  bool Running() const { return running_; }

  // Replaces the message boxes and the exception display (scripted answers in tests). Called
  // on the main thread.
  std::function<TMsgResult(const std::string& caption, const std::string& text, TMsgIcon icon,
                           unsigned buttons)>
      onMessage;
  std::function<void(const std::string& message)> onException;

  QProgressBar* ProgressBar;
  QLabel* Label1;
  QLabel* Label2;
  QPushButton* Button1;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  // The Cancel button: asks the worker to stop; the window stays until the document closes it.
  void Button1Click();
  bool OnMainThread() const;
  QWidget* DialogParent() const;

  QWidget* mainWindow_;
  TModalOperation op_;
  QElapsedTimer started_;
  bool running_ = false;
  bool started_op_ = false;
  bool closeRequested_ = false;
};

// The application's exception display text: the message, with a full stop added when it ends
// in a letter or digit.
QString ExceptionText(const std::string& message);
