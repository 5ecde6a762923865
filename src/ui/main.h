// The main window: the multiple-document frame with the menu bar, the toolbar, the selection
// fields, the cursor display, the level meter, the status bar and the volume slider. It owns the
// command set, the recent-files list and the file dialogs; every command acts on the active
// document window.
#pragma once

#include <QFileDialog>
#include <QHash>
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <vector>

#include "ui/commands.h"
#include "ui/globals.h"
#include "ui/recentfiles.h"
#include "ui/shortcuts.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSlider;
class QToolBar;
class QToolButton;
class TKeyboardForm;
class TPropertiesForm;
class TsettingsForm;
class TUpdateChecker;
class TMDIChild;
class TVUMeter;

class TEditorForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TEditorForm(QWidget* parent = nullptr);
  ~TEditorForm() override;

  // ---- What other windows and the tests use
  QAction* Action(const char* name) const;
  QList<QAction*> Actions() const { return actionList_; }
  TMDIChild* ActiveChild() const;
  // The document windows, oldest first.
  QList<TMDIChild*> Children() const;
  QMdiArea* MdiArea() const { return mdiArea_; }
  const TRecentFiles& RecentFiles() const { return mru_; }
  QList<QAction*> RecentActions() const { return mruActions_; }
  QMenu* FileMenu() const { return fileMenu_; }
  QMenu* MRUMenu() const { return mruMenu_; }
  QMenu* PopupMenu() const { return popup_; }

  // Opens a file in a document window, or brings the window that has it to the front.
  void OpenAudioFile(const QString& path);
  // A new empty document "Untitled-N" in a window of its own.
  TMDIChild* NewUntitled(uint32_t rate, int channels);
  void PushMRU(const QString& path);
  void ArrangeChilds(Qt::WindowStates state);
  void enablecontrols(bool hasDocument);
  void StopAll();
  void setuptoolbar(bool small);
  void setundolevels(int n);
  void setplaybackdevice(int index);
  // The commands' action names in command order, and their own keys (Play's and Stop's as
  // remembered, not as moved while something plays).
  QStringList CommandNames() const;
  std::vector<TShortcut> CommandShortcuts() const;
  // Gives every command its key (one per command, in command order) and remembers the play and
  // stop keys anew.
  void ApplyShortcuts(const std::vector<TShortcut>& keys);
  TKeyboardForm* KeyboardForm() const { return keyboardForm_; }
  TPropertiesForm* PropertiesForm() const { return propertiesForm_; }
  // Made at its first use, when the output devices are listed for it.
  TsettingsForm* SettingsForm();
  TColorProfiles& ColorProfiles() { return colorProfiles_; }
  // The update check (null when the program is built without it), and its quiet run at start
  // when the `updates` setting is on.
  TUpdateChecker* UpdateChecker() const { return updateChecker_; }
  void StartQuietUpdateCheck();
  // The files of the command line, opened at the first show.
  void SetStartupFiles(const QStringList& files) { startupFiles_ = files; }

  // How file dialogs are run: the window shows them modally; tests answer them.
  std::function<int(QFileDialog& dialog)> runFileDialog;
  // How the desktop opens a page (its browser); the tests put in a desktop that cannot.
  std::function<bool(const QUrl& url)> openUrl;

  // ---- The controls the document windows write
  QLineEdit* selstart = nullptr;
  QLineEdit* selstop = nullptr;
  QCheckBox* sel = nullptr;
  QToolButton* PickStartMS = nullptr;
  QToolButton* PickStopMS = nullptr;
  QLabel* timedisplay = nullptr;
  QLabel* statusPanel0 = nullptr;
  QLabel* statusPanel1 = nullptr;
  QSlider* volumebar = nullptr;
  TVUMeter* VUMeter1 = nullptr;
  QToolBar* ToolBar1 = nullptr;

  // ---- Shared state read by the document windows
  bool applicationClosing() const { return appClosing_; }
  bool noToAll() const { return noToAll_; }
  void setNoToAll() { noToAll_ = true; }
  TShortcut playKey() const { return playKey_; }
  TShortcut stopKey() const { return stopKey_; }
  // While something plays, Play's key serves Stop when Stop has no key of its own; afterwards
  // it returns to Play.
  void PlayKeyServesStop(bool playing);
  // A command's own key (the one the shortcut editor shows), without the fixed second keys.
  TShortcut CommandKey(const QAction* action) const;
  int untitledCounter() const { return untitled_; }
  // The format text of the status bar and the scale-format conversions.
  void SetSelectionMask();

  // ---- Command handlers (the command table binds them)
  void NewActionExecute();
  void OpenActionExecute();
  void DuplicateActionExecute();
  void SaveActionExecute();
  void SaveAsActionExecute();
  void SaveSelectedActionExecute();
  void CloseActionExecute();
  void CloseAllExecute();
  void PropertiesActionExecute();
  void SettingsActionExecute();
  void KeysboardActionExecute();
  void ExitActionExecute();
  void ZoomInActionExecute();
  void ZoomOutActionExecute();
  void ZoomFullActionExecute();
  void Zoom11ActionExecute();
  void ZoomToSelectionActionExecute();
  void VZoomInActionExecute();
  void VZoomOutActionExecute();
  void VZoomAllActionExecute();
  void MsScalesActionExecute();
  void SmplScalesActionExecute();
  void UndoActionExecute();
  void RedoActionExecute();
  void CutActionExecute();
  void CopyActionExecute();
  void PasteActionExecute();
  void PasteBeginningActionExecute();
  void PasteEndActionExecute();
  void PasteReplaceActionExecute();
  void PasteOverwriteActionExecute();
  void PasteMixActionExecute();
  void DeleteActionExecute();
  void TrimActionExecute();
  void TrimSilenceActionExecute();
  void MuteActionExecute();
  void InsertSilenceActionExecute();
  void SwapActionExecute();
  void SplitActionExecute();
  void BeginSelectionActionExecute();
  void EndSelectionActionExecute();
  void SnapSelectionActionExecute();
  void DeselectActionExecute();
  void SelectFromBeginningActionExecute();
  void SelectFromEndActionExecute();
  void SelectViewActionExecute();
  void SelectAllActionExecute();
  void GoStartActionExecute();
  void PlayActionExecute();
  void StopActionExecute();
  void RecordActionExecute();
  void PlayLoopActionExecute();
  void PauseActionExecute();
  void GoEndActionExecute();
  void ForwardActionExecute();
  void RewindActionExecute();
  void NormalizeActionExecute();
  void ReverseActionExecute();
  void InvertActionExecute();
  void AplifyActionExecute();
  void ConvertActionExecute();
  void FadeInActionExecute();
  void FadeOutActionExecute();
  void LowPassActionExecute();
  void EqualizerActionExecute();
  void SmoothActionExecute();
  void NoiseGateActionExecute();
  void LimiterActionExecute();
  void CompressorActionExecute();
  void LoudnessActionExecute();
  void DeclickerActionExecute();
  void FrequencyAnalysisActionExecute();
  void StatisticsActionExecute();
  void WindowCascadeExecute();
  void WindowTileHorizontalExecute();
  void WindowTileVerticalExecute();
  void WindowMinimizeAllExecute();
  void WindowArrangeExecute();
  void HelpContentActionExecute();
  void HelpAbout1Execute();
  void CheckUpdatesActionExecute();
  void MRUActionExecute(QAction* action);

  // Called by a document window when it goes away.
  void ChildDestroyed(Qt::WindowStates lastState);
  // Adds a document window to the frame and shows it.
  void AddChild(TMDIChild* child);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateToolbar();
  QWidget* CreateBottomPanel();
  void CreateStatusBar();
  void BuildMRU();
  void RebuildMRUMenus();
  void ApplyStartStates();
  void KeepOnScreen();
  void SetWindowMenu();
  void selClick();
  void PickStartClick();
  void PickStopClick();
  void volumebarChange(int position);
  void SubWindowActivated(QMdiSubWindow* window);
  // The active window when it exists and its document is ready.
  TMDIChild* ReadyChild() const;
  // Asks for a save path with the writer registry's filters; empty when cancelled. `typeIndex`
  // is the file-type index to preselect (0 keeps the first) and receives the chosen one; the
  // dialog starts in `folder` with `baseName` (when given) and the type's extension filled in.
  QString AskSavePath(int& typeIndex, const QString& folder, const QString& baseName);
  int StartSaveType(const QString& document) const;
  QString StartSaveFolder(const QString& document) const;
  void SelectRange(int64_t a, int64_t b);
  // Writes a frame position into a selection field in the scale format.
  QString PositionText(TMDIChild* child, int64_t frame) const;
  void TileChildren(bool horizontal);
  void RunEffect(bool (*command)(class Twavefile&, bool, int64_t, int64_t));
  void TransportAfterPlay(TMDIChild* child, const char* started);
  // Every change of a command's key goes through here, so the fixed second keys (Ctrl+Q for
  // Exit, Ctrl+Shift+Z for Redo) stay with their commands unless a command takes them as its
  // own key.
  void SetCommandKey(QAction* action, TShortcut key);

  QMdiArea* mdiArea_ = nullptr;
  TKeyboardForm* keyboardForm_ = nullptr;
  TPropertiesForm* propertiesForm_ = nullptr;
  TsettingsForm* settingsForm_ = nullptr;
  TColorProfiles colorProfiles_;
  TUpdateChecker* updateChecker_ = nullptr;
  QPointer<TMDIChild> propertiesChild_;  // the document the properties window shows
  QHash<QString, QAction*> actions_;
  QList<QAction*> actionList_;
  QActionGroup* scaleGroup_ = nullptr;
  QMenu* fileMenu_ = nullptr;
  QMenu* windowMenu_ = nullptr;
  QMenu* mruMenu_ = nullptr;
  QMenu* popup_ = nullptr;
  QAction* mruAnchor_ = nullptr;  // the File-menu separator the recent files follow
  QList<QAction*> mruActions_;     // Action1 .. Action5
  QList<QAction*> mruMenuItems_;   // what the File menu shows of them (separator first)
  QGroupBox* levelsGroup_ = nullptr;
  TRecentFiles mru_;
  QStringList startupFiles_;
  bool firstShow_ = true;
  bool appClosing_ = false;
  bool noToAll_ = false;
  int untitled_ = 0;
  int lastSaveType_ = 0;
  QString lastSaveFolder_;
  TShortcut playKey_;
  TShortcut stopKey_;
  unsigned savedFpMask_ = 0;
};
