// The seams through which the engine reaches a person or a front end. The engine never
// includes a GUI header: the Qt program, corvalent-cli and the tests each implement these.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

enum class TMsgIcon { Warning, Error, Information, Question };

// mbNoToAll: the close question of a document window while the program ends with several open.
enum TMsgButtons : unsigned { mbOK = 1, mbCancel = 2, mbYes = 4, mbNo = 8, mbNoToAll = 16 };

enum class TMsgResult { OK, Cancel, Yes, No, NoToAll };

// An operation shown with the modal progress window.
struct TModalOperation {
  std::function<void()> start;          // starts the worker thread once the window shows
  std::function<void()> requestCancel;  // the Cancel button
};

// Operation host: progress window, main-thread calls, message boxes, exception display.
class TOperationHost {
 public:
  virtual ~TOperationHost() = default;
  // Shows the progress window modally with `caption`; returns after CloseModal.
  virtual void RunModal(const std::string& caption, const TModalOperation& op) = 0;
  // Closes the progress window; called on the main thread by the operation's completion.
  virtual void CloseModal() = 0;
  // Per-mille progress from a worker thread (the progress window's message 1025).
  virtual void PostProgress(int permille) = 0;
  // Runs fn on the main thread and waits for it.
  virtual void Invoke(const std::function<void()>& fn) = 0;
  // Queues fn to run on the main thread; does not wait.
  virtual void Post(std::function<void()> fn) = 0;
  // A message box; called on the main thread (workers go through Invoke).
  virtual TMsgResult MessageBox(const std::string& caption, const std::string& text, TMsgIcon icon,
                                unsigned buttons) = 0;
  // The application's exception display.
  virtual void ShowException(const std::string& message) = 0;
};

// Parameters of a settings dialog, as key=value text for headless front ends.
using TParams = std::map<std::string, std::string>;

// A bad key or value in TParams; the CLI reports it as a usage error.
class EParamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One settings dialog's request: what the dialog shows and what the person chooses. Each
// writer or effect defines its own request type; the Qt front end shows the matching dialog,
// headless front ends fill the same fields from key=value text.
class TDialogRequest {
 public:
  virtual ~TDialogRequest() = default;
  // The dialog's form name, e.g. "wavsettings".
  virtual std::string DialogName() const = 0;
  // Fills the choices from key=value text; raises EParamError on an unknown key or bad value.
  virtual void ApplyParams(const TParams& params) = 0;
};

class TDialogHost {
 public:
  virtual ~TDialogHost() = default;
  // Shows the dialog; false when the person cancels.
  virtual bool ShowDialog(TDialogRequest& request) = 0;
};

// Program-wide hosts, set by the front end at start. Without one set, a synchronous
// console host is used (see synchost.h).
TOperationHost& OperationHost();
void SetOperationHost(TOperationHost* host);
TDialogHost& DialogHost();
void SetDialogHost(TDialogHost* host);
// What the front end installed, or nullptr.
TOperationHost* InstalledOperationHost();
TDialogHost* InstalledDialogHost();
