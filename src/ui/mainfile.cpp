// The main window's file commands: open (dialog, command line, recent files, dropped files),
// new, duplicate and split, save, save as and save selected, closing, help and about.
#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "base/host.h"
#include "engine/editdialogs.h"
#include "export/manager.h"
#include "ui/aboutbox.h"
#include "ui/fileproperties.h"
#include "ui/helpviewer.h"
#include "ui/hotkeys.h"
#include "ui/settform.h"
#ifdef CORVALENT_UPDATE_CHECK
#include "ui/updatecheck.h"
#endif
#include "ui/childwin.h"
#include "ui/globals.h"
#include "ui/main.h"
#include "ui/recordform.h"
#include "view/waveview.h"

namespace {

// The open dialog's file types: a description and its patterns.
const char* const kOpenFilters[][2] = {
    {"All supported files",
     "*.wav *.wma *.mp3 *.ogg *.aiff *.aif *.aac *.ac3 *.ape *.mpc *.mpp *.mp+ *.flac *.wv *.opus "
     "*.tta *.spx *.m4a *.mp4 *.dff *.dsf"},
    {"WAV Files (*.wav)", "*.wav"},
    {"Windows Media Audio Files (*.wma)", "*.wma"},
    {"MP3 Files (*.mp3)", "*.mp3"},
    {"Ogg Vorbis Files (*.ogg)", "*.ogg"},
    {"AIFF Audio Files (*.aiff,*.aif)", "*.aiff *.aif"},
    {"Advanced Audio Coding (*.aac)", "*.aac"},
    {"Dolby AC3 Files (*.ac3)", "*.ac3"},
    {"Monkey's Audio Files (*.ape)", "*.ape"},
    {"Musepack Files (*.mpc,*.mpp,*.mp+)", "*.mpc *.mpp *.mp+"},
    {"FLAC Files (*.flac)", "*.flac"},
    {"WavPack Files (*.wv)", "*.wv"},
    {"Opus Files (*.opus)", "*.opus"},
    {"TrueAudio Files (*.tta)", "*.tta"},
    {"Speex Files (*.spx)", "*.spx"},
    {"MPEG4 AAC/ALAC (*.mp4,*.m4a)", "*.m4a *.mp4"},
    {"Direct Stream Digital (*.dsf,*.dff)", "*.dff *.dsf"},
};

// Qt's name filter shows the patterns in parentheses; a description that already ends with
// its own list keeps it and the patterns follow.
QStringList OpenNameFilters() {
  QStringList filters;
  for (const auto& f : kOpenFilters)
    filters << QStringLiteral("%1 (%2)").arg(QLatin1String(f[0]), QLatin1String(f[1]));
  return filters;
}

// The writer registry's "description|patterns|description|patterns" as Qt name filters, one
// per writer in registry order.
QStringList SaveNameFilters() {
  QStringList filters;
  for (const TWriterClass& writer : EncManager().Classes()) {
    const QStringList pair = QString::fromStdString(writer.filter).split('|');
    const QString patterns = pair.value(1).replace(';', ' ');
    const QString shown = QStringLiteral("(%1)").arg(patterns);
    // Most descriptions already name their patterns; Qt reads them from the last parentheses.
    filters << (pair.value(0).endsWith(shown) ? pair.value(0)
                                              : QStringLiteral("%1 %2").arg(pair.value(0), shown));
  }
  return filters;
}

// The file type (from 1, as the save dialog counts) whose writer makes files like `path`, or 0.
int WriterTypeOf(const QString& path) {
  const QString suffix = QFileInfo(path).suffix();
  if (suffix.isEmpty()) return 0;
  const auto& classes = EncManager().Classes();
  for (size_t i = 0; i < classes.size(); ++i) {
    const QStringList patterns =
        QString::fromStdString(classes[i].filter).split('|').value(1).split(';');
    if (QString::fromStdString(classes[i].extension).compare(suffix, Qt::CaseInsensitive) == 0 ||
        patterns.contains("*." + suffix, Qt::CaseInsensitive))
      return static_cast<int>(i) + 1;
  }
  return 0;
}

int RunDialog(TEditorForm& form, QFileDialog& dialog) {
  return form.runFileDialog ? form.runFileDialog(dialog) : dialog.exec();
}

}  // namespace

// ---- Open

void TEditorForm::OpenAudioFile(const QString& path) {
  const QFileInfo info(path);
  if (info.exists() && info.isFile()) {
    const QString full = info.absoluteFilePath();
    // Names differing only in letter case are different files here, and one file may have
    // several names (links, "..", "."): the canonical paths decide, compared exactly.
    const QString canonical = info.canonicalFilePath();
    TMDIChild* found = nullptr;
    for (TMDIChild* child : Children()) {
      const QString open =
          QFileInfo(QString::fromStdString(child->Document().FileName())).canonicalFilePath();
      if (!open.isEmpty() && open == canonical) {
        found = child;
        break;
      }
    }
    if (found)
      mdiArea_->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(found->parentWidget()));
    else
      TMDIChild::OpenFile(*this, full);
  }
  ArrangeChilds(Qt::WindowMaximized);
}

void TEditorForm::OpenActionExecute() {
  QFileDialog dialog(this, "Open");
  dialog.setObjectName("OpenDialog");
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(OpenNameFilters());
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setSizeGripEnabled(true);
  if (RunDialog(*this, dialog) != QDialog::Accepted) return;
  for (const QString& file : dialog.selectedFiles()) OpenAudioFile(file);
}

void TEditorForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Only the first dropped file opens.
void TEditorForm::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty()) return;
  event->acceptProposedAction();
  const QUrl first = urls.first();
  if (first.isLocalFile()) OpenAudioFile(first.toLocalFile());
}

// ---- Recent files

void TEditorForm::BuildMRU() { RebuildMRUMenus(); }

void TEditorForm::PushMRU(const QString& path) {
  if (mru_.Push(path)) RebuildMRUMenus();
}

// Both places show the list in its order: the File menu after its own separator, and the Open
// button's drop-down. Entry k runs action k, whose caption is the path.
void TEditorForm::RebuildMRUMenus() {
  for (QAction* item : mruMenuItems_) fileMenu_->removeAction(item);
  mruMenuItems_.clear();
  mruMenu_->clear();
  const QStringList& items = mru_.Items();
  for (int k = 0; k < mruActions_.size(); ++k)
    mruActions_[k]->setText(k < items.size() ? items[k] : QString());
  if (items.isEmpty()) return;
  const QList<QAction*> menuActions = fileMenu_->actions();
  const int anchor = static_cast<int>(menuActions.indexOf(mruAnchor_));
  QAction* before = anchor + 1 < menuActions.size() ? menuActions[anchor + 1] : nullptr;
  for (int k = 0; k < items.size(); ++k) {
    fileMenu_->insertAction(before, mruActions_[k]);
    mruMenuItems_.append(mruActions_[k]);
    mruMenu_->addAction(mruActions_[k]);
  }
}

void TEditorForm::MRUActionExecute(QAction* action) {
  const QString path = action->text();
  if (QFileInfo(path).isFile()) {
    OpenAudioFile(path);
    return;
  }
  OperationHost().MessageBox("Information", "File not found!", TMsgIcon::Information, mbOK);
  if (mru_.Remove(path)) RebuildMRUMenus();
}

// ---- New, Duplicate, Split

void TEditorForm::NewActionExecute() {
  TFormatRequest& format = FormatSettings();
  if (!DialogHost().ShowDialog(format)) return;
  NewUntitled(format.Rate(), format.Channels());
}

TMDIChild* TEditorForm::NewUntitled(uint32_t rate, int channels) {
  const QString name = QStringLiteral("Untitled-%1").arg(untitled_);
  TMDIChild* child = TMDIChild::NewDocument(*this, rate, channels, name);
  ++untitled_;
  ArrangeChilds(Qt::WindowMaximized);
  return child;
}

void TEditorForm::RecordActionExecute() {
  TRecordForm form(*this);
  form.exec();
}

void TEditorForm::DuplicateActionExecute() {
  TMDIChild* source = ActiveChild();
  if (!source) return;
  const QString name = QStringLiteral("Untitled-%1").arg(untitled_);
  TMDIChild::Duplicate(*this, *source, name);
  ++untitled_;
  ArrangeChilds(Qt::WindowMaximized);
}

void TEditorForm::SplitActionExecute() {
  TMDIChild* source = ActiveChild();
  if (!source || !source->Document().Ready()) return;
  Twavefile& doc = source->Document();
  TSplitRequest& split = SplitSettings();
  if (!DialogHost().ShowDialog(split)) return;
  const auto parts = split.Parts(doc.Length(), doc.SampleRate());
  for (size_t k = 0; k < parts.size(); ++k) {
    try {
      TMDIChild::SplitPart(*this, *source, parts[k].first, parts[k].second,
                           QStringLiteral("Untitled-%1").arg(k));
    } catch (const std::bad_alloc&) {
      OperationHost().MessageBox("Error", "Not enough memory to create new window", TMsgIcon::Error,
                                 mbOK);
      break;
    }
  }
  ArrangeChilds(Qt::WindowMaximized);
}

// ---- Save

void TEditorForm::SaveActionExecute() {
  TMDIChild* child = ActiveChild();
  if (!child || !child->Document().Modified()) return;
  if (EncManager().CanWrite(child->Document().FileName()))
    child->Document().Save();
  else
    SaveAsActionExecute();
}

// A document's own format when it can be written, else the type saved last.
int TEditorForm::StartSaveType(const QString& document) const {
  const int own = WriterTypeOf(document);
  return own > 0 ? own : lastSaveType_;
}

// The document's folder when it has one on disk, else the folder saved into last, else home.
QString TEditorForm::StartSaveFolder(const QString& document) const {
  const QFileInfo info(document);
  if (info.isAbsolute() && info.absoluteDir().exists()) return info.absolutePath();
  if (!lastSaveFolder_.isEmpty() && QFileInfo(lastSaveFolder_).isDir()) return lastSaveFolder_;
  return QDir::homePath();
}

QString TEditorForm::AskSavePath(int& typeIndex, const QString& folder, const QString& baseName) {
  const QStringList filters = SaveNameFilters();
  QFileDialog dialog(this, "Save As");
  dialog.setObjectName("SaveDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  // The dialog itself must not ask about replacing: the window asks after forcing the extension.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  const auto& classes = EncManager().Classes();
  const int preset = typeIndex > 0 && typeIndex <= filters.size() ? typeIndex - 1 : 0;
  if (preset < filters.size()) dialog.selectNameFilter(filters[preset]);
  if (!classes.empty())
    dialog.setDefaultSuffix(QString::fromStdString(classes[static_cast<size_t>(preset)].extension));
  dialog.setDirectory(folder);
  if (!baseName.isEmpty() && !classes.empty())
    dialog.selectFile(baseName + "." +
                      QString::fromStdString(classes[static_cast<size_t>(preset)].extension));
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
    const auto i = filters.indexOf(filter);
    if (i >= 0) dialog.setDefaultSuffix(QString::fromStdString(classes[static_cast<size_t>(i)].extension));
  });
  if (RunDialog(*this, dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const std::string typed = dialog.selectedFiles().first().toStdString();
  // A name typed with the extension of a format that is saved here chooses that format, and the
  // list follows it; any other name gets the extension of the type chosen in the list.
  const std::string typedExtension = LowerFileExt(typed);
  std::string path;
  for (size_t i = 0; i < classes.size() && path.empty(); ++i) {
    if (typedExtension == "." + classes[i].extension) {
      typeIndex = static_cast<int>(i) + 1;
      path = typed;
    }
  }
  if (path.empty()) {
    const auto chosen = filters.indexOf(dialog.selectedNameFilter());
    typeIndex = static_cast<int>(chosen < 0 ? 0 : chosen) + 1;
    path = ChangeFileExt(typed, "." + classes[static_cast<size_t>(typeIndex - 1)].extension);
  }
  const QString result = QString::fromStdString(path);
  lastSaveFolder_ = QFileInfo(result).absolutePath();
  return result;
}

void TEditorForm::SaveAsActionExecute() {
  TMDIChild* child = ActiveChild();
  if (!child) return;
  const QString document = QString::fromStdString(child->Document().FileName());
  int type = StartSaveType(document);
  const QString path =
      AskSavePath(type, StartSaveFolder(document), QFileInfo(document).completeBaseName());
  if (path.isEmpty()) return;
  if (QFileInfo::exists(path) &&
      OperationHost().MessageBox("Error", ("This file " + path + " already exists. Overwrite?").toStdString(),
                                 TMsgIcon::Error, mbYes | mbNo) != TMsgResult::Yes)
    return;
  lastSaveType_ = type;
  child->Document().SaveAs(path.toStdString());
  child->updatecaption(QString::fromStdString(child->Document().FileName()));
}

void TEditorForm::SaveSelectedActionExecute() {
  TMDIChild* child = ActiveChild();
  if (!child || !child->HasSelection()) return;
  // The part gets a name of its own: only the folder and the format are the document's.
  const QString document = QString::fromStdString(child->Document().FileName());
  int type = StartSaveType(document);
  const QString path = AskSavePath(type, StartSaveFolder(document), {});
  if (path.isEmpty()) return;
  if (QFileInfo::exists(path) &&
      OperationHost().MessageBox("Error", "This file already exists. Overwrite?", TMsgIcon::Error,
                                 mbYes | mbNo) != TMsgResult::Yes)
    return;
  child->Document().SaveSelection(path.toStdString(), child->SelStart(), child->SelEnd());
}

// ---- Closing

void TEditorForm::CloseActionExecute() {
  if (QMdiSubWindow* w = mdiArea_->activeSubWindow() ? mdiArea_->activeSubWindow()
                                                      : mdiArea_->currentSubWindow())
    w->close();
}

void TEditorForm::CloseAllExecute() {
  QList<QMdiSubWindow*> windows = mdiArea_->subWindowList(QMdiArea::CreationOrder);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (!(*it)->close()) break;
}

void TEditorForm::ExitActionExecute() { close(); }

void TEditorForm::PropertiesActionExecute() {
  TMDIChild* child = ReadyChild();
  if (!child) return;
  propertiesChild_ = child;
  propertiesForm_->setfilename(child->Document());
  const QRect outer = frameGeometry();
  propertiesForm_->move(outer.center() - propertiesForm_->rect().center());
  propertiesForm_->show();
  propertiesForm_->raise();
  propertiesForm_->activateWindow();
}

TsettingsForm* TEditorForm::SettingsForm() {
  if (!settingsForm_) {
    QStringList devices;
    const TDSDevices& list = OutputDevices();
    for (int i = 0; i < list.Count(); ++i)
      devices.append(QString::fromStdString(list.Item(i).Description));
    settingsForm_ = new TsettingsForm(*this, colorProfiles_, devices);
    settingsForm_->runFileDialog = [this](QFileDialog& dialog) {
      return runFileDialog ? runFileDialog(dialog) : dialog.exec();
    };
  }
  return settingsForm_;
}

void TEditorForm::SettingsActionExecute() {
  TsettingsForm& form = *SettingsForm();
  form.FormShow();
  const QRect outer = frameGeometry();
  form.move(outer.center() - form.rect().center());
  form.exec();
  // New colours show in every document at once, whatever the answer.
  for (TMDIChild* child : Children()) {
    child->View()->InvalidateEnvelope();
    child->View()->Repaint();
  }
}

void TEditorForm::KeysboardActionExecute() {
  keyboardForm_->FormShow(actionList_, CommandShortcuts());
  const QRect outer = frameGeometry();
  keyboardForm_->move(outer.center() - keyboardForm_->rect().center());
  if (keyboardForm_->exec() == QDialog::Accepted) ApplyShortcuts(keyboardForm_->Shortcuts());
}

// ---- Help

void TEditorForm::HelpContentActionExecute() {
  const QString file = DeliveredDataFile("help/corvalent.html");
  const QString shown =
      file.isEmpty() ? QCoreApplication::applicationDirPath() + "/help/corvalent.html" : file;
  // The desktop's browser, else the program's own help window; failing both, the reason.
  const QString problem = OpenHelpPage(
      this, shown, openUrl ? openUrl : [](const QUrl& url) { return QDesktopServices::openUrl(url); });
  if (!problem.isEmpty())
    OperationHost().ShowException(
        QStringLiteral("Unable to open help file %1: %2").arg(shown, problem).toStdString());
}

void TEditorForm::HelpAbout1Execute() {
  std::function<void()> checkUpdates;
  if (updateChecker_) checkUpdates = [this] { CheckUpdatesActionExecute(); };
  TAboutBox about(this, checkUpdates);
  about.exec();
}

#ifdef CORVALENT_UPDATE_CHECK
namespace {
QUrl UpdateAddress() {
  return QUrl(config.updateurl.isEmpty() ? QStringLiteral(CORVALENT_UPDATE_URL) : config.updateurl);
}
}  // namespace
#endif

// Built without the update check, neither command exists and the checker is null.
void TEditorForm::CheckUpdatesActionExecute() {
#ifdef CORVALENT_UPDATE_CHECK
  if (updateChecker_) updateChecker_->Start(TUpdateChecker::TMode::Interactive, UpdateAddress());
#endif
}

void TEditorForm::StartQuietUpdateCheck() {
#ifdef CORVALENT_UPDATE_CHECK
  if (updateChecker_ && config.updates)
    updateChecker_->Start(TUpdateChecker::TMode::Quiet, UpdateAddress());
#endif
}
