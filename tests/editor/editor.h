// The editor's windows under test: a main window with its settings, temporary files and hosts
// pointed into the test's own folder, message boxes and settings dialogs answered by script,
// file dialogs answered by script.
#pragma once

#include <sndfile.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <atomic>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/tempfiles.h"
#include "playback/virtualdevice.h"
#include "support/testfiles.h"
#include "ui/childwin.h"
#include "ui/globals.h"
#include "ui/main.h"
#include "ui/progresswindow.h"
#include "view/waveview.h"

// Settings dialogs answered by applying key=value text; a request with no script is accepted as
// it stands. Records the dialogs shown.
class TScriptedDialogs : public TDialogHost {
 public:
  bool ShowDialog(TDialogRequest& request) override {
    shown.push_back(request.DialogName());
    if (!answers.empty()) {
      const auto [accept, params] = answers.front();
      answers.pop_front();
      if (!accept) return false;
      request.ApplyParams(params);
    }
    return true;
  }
  std::deque<std::pair<bool, TParams>> answers;
  std::vector<std::string> shown;
};

// A caption as the desktop shows it: Qt's "[*]" mark becomes "*" while the window is modified.
inline QString Shown(const QWidget* window) {
  QString title = window->windowTitle();
  return title.replace("[*]", window->isWindowModified() ? "*" : "");
}

class EditorTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    systemTemp_ = Path("system-tmp");
    std::filesystem::create_directories(systemTemp_);
    oldTmp_ = Saved("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(systemTemp_));
    oldConfig_ = Saved("XDG_CONFIG_HOME");
    const QString config = QString::fromStdString(Path("config"));
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    progress_ = std::make_unique<TProgressForm>();
    progress_->onMessage = [this](const std::string& caption, const std::string& text, TMsgIcon,
                                  unsigned buttons) {
      messages.push_back(caption + ": " + text);
      messageButtons.push_back(buttons);
      if (answers.empty()) return (buttons & mbOK) ? TMsgResult::OK : TMsgResult::Cancel;
      const TMsgResult answer = answers.front();
      answers.pop_front();
      return answer;
    };
    progress_->onException = [this](const std::string& text) { exceptions.push_back(text); };
    SetOperationHost(progress_.get());
    SetDialogHost(&dialogs);
    // No sound card here: every player plays on the virtual device, a little faster than real
    // time, and the test can hear what it played.
    TWaveView::SetPlayerDeviceFactory([this](const TDSGuid*) {
      TVirtualOptions options;
      options.speed = 4.0;
      options.tap = [this](const float*, int64_t count, int) { heardFrames += count; };
      return std::make_unique<TVirtualDevice>(options);
    });
  }

  void TearDown() override {
    if (form) {
      answers.assign(16, TMsgResult::No);
      form->close();
      form.reset();
    }
    InternalClipboard().reset();
    TWaveView::SetPlayerDeviceFactory(nullptr);
    SetDialogHost(nullptr);
    SetOperationHost(nullptr);
    progress_.reset();
    Restore("TMPDIR", oldTmp_);
    Restore("XDG_CONFIG_HOME", oldConfig_);
    SetTempFolder(engineFolder_);
    config = TConfig();
    TempFolderTest::TearDown();
  }

  // A main window as the program makes it; its temporary files go to the test's folder.
  TEditorForm& MakeForm(const QStringList& files = {}) {
    form = std::make_unique<TEditorForm>();
    SetTempFolder(engineFolder_);
    config.tempfolder = QString::fromStdString(engineFolder_);
    form->runFileDialog = [this](QFileDialog& dialog) { return AnswerFileDialog(dialog); };
    form->SetStartupFiles(files);
    form->show();
    return *form;
  }

  // A stereo (or mono) sine as a float WAV file in the test's folder.
  QString SineFile(const std::string& name, int channels, int64_t frames, int rate = 44100) {
    const std::string path = Path(name);
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, channels, frames,
                   Sine(440, rate, 0.5f));
    return QString::fromStdString(path);
  }

  // The next of `fileAnswers`, or Cancel when none is left.
  int AnswerFileDialog(QFileDialog& dialog) {
    if (fileAnswers.empty()) return int(QDialog::Rejected);
    const auto [filter, path] = fileAnswers.front();
    fileAnswers.pop_front();
    if (filter >= 0) dialog.selectNameFilter(dialog.nameFilters().value(filter));
    dialog.selectFile(path);
    fileDialogFilters = dialog.nameFilters();
    return int(QDialog::Accepted);
  }

  bool Enabled(const char* action) const { return form->Action(action)->isEnabled(); }

  std::unique_ptr<TEditorForm> form;
  TScriptedDialogs dialogs;
  std::deque<TMsgResult> answers;
  std::vector<std::string> messages;
  std::vector<unsigned> messageButtons;
  std::vector<std::string> exceptions;
  // File dialog answers: (name filter index or -1, path).
  std::deque<std::pair<int, QString>> fileAnswers;
  QStringList fileDialogFilters;
  std::atomic<int64_t> heardFrames{0};

 private:
  static std::optional<QByteArray> Saved(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qgetenv(name);
  }
  static void Restore(const char* name, const std::optional<QByteArray>& value) {
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }

  std::unique_ptr<TProgressForm> progress_;
  std::string systemTemp_;
  std::optional<QByteArray> oldTmp_;
  std::optional<QByteArray> oldConfig_;
};
