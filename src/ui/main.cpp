// The main window's construction: actions from the command table, menus, toolbar, the bottom
// panel with the selection fields, cursor and meter, the status bar with the volume slider, and
// the start and end of the program.
#include "ui/main.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cfenv>

#include "base/utils.h"
#include "ui/childwin.h"
#include "ui/elidedlabel.h"
#include "ui/globals.h"
#include "ui/fileproperties.h"
#include "ui/focusreturn.h"
#include "ui/hotkeys.h"
#ifdef CORVALENT_UPDATE_CHECK
#include "ui/updatecheck.h"
#endif
#include "view/vumeter.h"
#include "view/waveview.h"

// The icons live in the GUI library, which is static: its resources are registered by hand.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace {

// The designed client size and the smallest the window may get.
constexpr int kDesignedWidth = 907;
constexpr int kDesignedHeight = 573;

// A caption as the desktop shows it: Qt's "[*]" mark as "*" when modified, else nothing.
QString ShownTitle(const QWidget& window) {
  QString title = window.windowTitle();
  return title.replace(QStringLiteral("[*]"),
                       window.isWindowModified() ? QStringLiteral("*") : QString());
}

QIcon CommandIcon(const char* name) {
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)), QSize(16, 16));
  icon.addFile(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)), QSize(24, 24));
  return icon;
}

}  // namespace

TEditorForm::TEditorForm(QWidget* parent) : QMainWindow(parent) {
  InitIconResources();
  setObjectName("EditorForm");
  setWindowTitle("Corvalent");
  setMinimumSize(750, 350);
  setAcceptDrops(true);

  // The sample arithmetic relies on quiet floating-point faults for the whole run.
  savedFpMask_ = static_cast<unsigned>(fegetexcept());
  fedisableexcept(FE_ALL_EXCEPT);

  QStringList recent;
  LoadSettings(recent);
  mru_.Assign(recent);

  mdiArea_ = new QMdiArea;
  mdiArea_->setObjectName("MDIClient");
  mdiArea_->setBackground(palette().brush(QPalette::Dark));
  mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(mdiArea_, &QMdiArea::subWindowActivated, this, &TEditorForm::SubWindowActivated);

  CreateActions();
  CreateMenus();
  CreateToolbar();

  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(mdiArea_, 1);
  column->addWidget(CreateBottomPanel());
  setCentralWidget(central);
  CreateStatusBar();

  // The user's keys replace the designed ones; then the play and stop keys are remembered:
  // Play's key moves to Stop while playing when Stop has none of its own.
  std::vector<TShortcut> keys;
  if (LoadShortcuts(UserShortcutsFile(), CommandNames(), keys))
    for (qsizetype i = 0; i < actionList_.size(); ++i)
      SetCommandKey(actionList_[i], keys[static_cast<size_t>(i)]);
  playKey_ = CommandKey(Action("PlayAction"));
  stopKey_ = CommandKey(Action("StopAction"));
#ifdef CORVALENT_UPDATE_CHECK
  updateChecker_ = new TUpdateChecker(this);
#endif
  keyboardForm_ = new TKeyboardForm(this);
  propertiesForm_ = new TPropertiesForm(this);
  propertiesForm_->OnApplyTags = [this](const TMetadata& tags) {
    if (propertiesChild_) propertiesChild_->Document().SetTags(tags);
  };

  LoadStartupColorProfiles(colorProfiles_);
  BuildMRU();
  SetSelectionMask();
  // A size stored on a larger (or differently scaled) screen is fitted to this one.
  const QSize wanted =
      config.width != -1 && config.height != -1
          ? QSize(config.width, config.height)
          : QSize(kDesignedWidth, kDesignedHeight + menuBar()->sizeHint().height() +
                                      ToolBar1->sizeHint().height() +
                                      statusBar()->sizeHint().height());
  const QScreen* screen = QGuiApplication::primaryScreen();
  resize(FitWindowSize(wanted, screen ? screen->availableGeometry().size() : QSize(),
                       minimumSize()));
  volumebar->setValue(config.volume);
  if (config.toolbarmode == 0) setuptoolbar(true);
  if (config.toolbarmode == 1) setuptoolbar(false);

  ApplyStartStates();
  enablecontrols(false);
  new TFocusReturn(this, [this]() -> QWidget* {
    TMDIChild* child = ActiveChild();
    return child ? static_cast<QWidget*>(child->View()) : nullptr;
  });
}

TEditorForm::~TEditorForm() {
  // Document windows go first: their documents' events refer to this window.
  for (TMDIChild* child : Children()) delete child;
  // Their frames (and those of windows closed but not yet deleted) go with the area after this
  // window's own part is gone; their "destroyed" signals must not reach it then.
  for (QMdiSubWindow* frame : findChildren<QMdiSubWindow*>()) frame->disconnect(this);
  InternalClipboard().reset();
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(static_cast<int>(savedFpMask_));
}

QAction* TEditorForm::Action(const char* name) const {
  return actions_.value(QLatin1String(name), nullptr);
}

void TEditorForm::CreateActions() {
  for (const TCommandDef& def : CommandTable()) {
    auto* action = new QAction(QString::fromUtf8(def.menuText ? def.menuText : def.caption), this);
    action->setObjectName(def.name);
    action->setProperty("caption", QString::fromUtf8(def.caption));
    action->setProperty("category", QString::fromUtf8(def.category));
    action->setIconText(QString::fromUtf8(def.caption).trimmed().remove('&'));
    action->setToolTip(QString::fromUtf8(def.hint));
    action->setStatusTip(QString::fromUtf8(def.hint));
    if (def.icon) action->setIcon(CommandIcon(def.icon));
    action->setShortcutContext(Qt::WindowShortcut);
    const TCommandHandler handler = def.handler;
    connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    // A button that goes off under the pointer (Stop when playback ends) never hears the
    // pointer leave, so its hint would stay in the status bar.
    connect(action, &QAction::changed, this, [this, action] {
      if (!action->isEnabled() && statusBar()->currentMessage() == action->statusTip())
        statusBar()->clearMessage();
    });
    actions_.insert(def.name, action);
    actionList_.append(action);
    addAction(action);  // keys work even when the action is in no visible menu
  }
  // The designed keys, once every command exists (a key may concern another's second key).
  for (const TCommandDef& def : CommandTable())
    if (def.key) SetCommandKey(Action(def.name), QKeySequence(QString::fromUtf8(def.key))[0]);
  scaleGroup_ = new QActionGroup(this);
  for (const char* name : {"MsScalesAction", "SmplScalesAction"}) {
    Action(name)->setCheckable(true);
    scaleGroup_->addAction(Action(name));
  }

  for (int i = 0; i < TRecentFiles::kLimit; ++i) {
    auto* action = new QAction(this);
    action->setObjectName(QStringLiteral("Action%1").arg(i + 1));
    connect(action, &QAction::triggered, this, [this, action] { MRUActionExecute(action); });
    mruActions_.append(action);
  }
}

QStringList TEditorForm::CommandNames() const {
  QStringList names;
  for (const QAction* action : actionList_) names.append(action->objectName());
  return names;
}

std::vector<TShortcut> TEditorForm::CommandShortcuts() const {
  std::vector<TShortcut> keys;
  for (const QAction* action : actionList_) {
    TShortcut key = CommandKey(action);
    if (action->objectName() == QLatin1String("PlayAction")) key = playKey_;
    if (action->objectName() == QLatin1String("StopAction")) key = stopKey_;
    keys.push_back(key);
  }
  return keys;
}

namespace {
// Keys that Exit and Redo answer to besides their own, as programs of this desktop do. They
// are no command's key: the shortcut editor and shortcuts.txt never show them.
struct TSecondKey {
  const char* command;
  QKeyCombination key;
};
const TSecondKey kSecondKeys[] = {{"ExitAction", Qt::CTRL | Qt::Key_Q},
                                  {"RedoAction", Qt::CTRL | Qt::SHIFT | Qt::Key_Z}};
const char* const kCommandKey = "commandKey";
}  // namespace

TShortcut TEditorForm::CommandKey(const QAction* action) const {
  const QVariant key = action->property(kCommandKey);
  return key.isValid() ? QKeyCombination::fromCombined(key.toInt()) : TShortcut();
}

void TEditorForm::SetCommandKey(QAction* action, TShortcut key) {
  if (IsNone(key)) key = TShortcut();
  action->setProperty(kCommandKey, key.toCombined());
  action->setShortcut(IsNone(key) ? QKeySequence() : QKeySequence(key));
  // A second key stays with its command while no command has it as its own key (two commands
  // on one key would both stay silent).
  for (const TSecondKey& second : kSecondKeys) {
    QAction* owner = Action(second.command);
    if (!owner) continue;
    bool taken = false;
    for (const QAction* other : actionList_) taken = taken || CommandKey(other) == second.key;
    QList<QKeySequence> keys;
    if (!IsNone(CommandKey(owner))) keys.append(QKeySequence(CommandKey(owner)));
    if (!taken) keys.append(QKeySequence(second.key));
    owner->setShortcuts(keys);
  }
}

void TEditorForm::PlayKeyServesStop(bool playing) {
  if (!IsNone(stopKey_)) return;
  SetCommandKey(Action("StopAction"), playing ? playKey_ : TShortcut());
  SetCommandKey(Action("PlayAction"), playing ? TShortcut() : playKey_);
}

void TEditorForm::ApplyShortcuts(const std::vector<TShortcut>& keys) {
  for (qsizetype i = 0; i < actionList_.size() && i < static_cast<qsizetype>(keys.size()); ++i)
    SetCommandKey(actionList_[i], keys[static_cast<size_t>(i)]);
  playKey_ = CommandKey(Action("PlayAction"));
  stopKey_ = CommandKey(Action("StopAction"));
  bool playing = false;
  for (TMDIChild* child : Children()) playing = playing || child->Playing();
  if (playing) PlayKeyServesStop(true);
}

void TEditorForm::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("ActionMainMenuBar1");
  for (const TMenuDef& def : MenuTable()) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(def.title));
    menu->setSeparatorsCollapsible(true);
    QMenu* target = menu;
    for (const char* entry : def.entries) {
      const QString item = QString::fromUtf8(entry);
      if (item == "-") {
        target->addSeparator();
      } else if (item.startsWith('>')) {
        target = menu->addMenu(item.mid(1));
      } else if (item == "<") {
        target = menu;
      } else if (item == "@MRU") {
        mruAnchor_ = target->addSeparator();
      } else if (QAction* action = Action(entry)) {
        target->addAction(action);
      }
    }
    if (def.title == QLatin1String("&File")) fileMenu_ = menu;
    if (def.title == QLatin1String("&Window")) windowMenu_ = menu;
  }
  SetWindowMenu();

  popup_ = new QMenu(this);
  popup_->setObjectName("PopupActionBar1");
  for (const char* entry : PopupTable()) {
    if (QLatin1String(entry) == QLatin1String("-"))
      popup_->addSeparator();
    else
      popup_->addAction(Action(entry));
  }
}

void TEditorForm::CreateToolbar() {
  ToolBar1 = addToolBar("ToolBar1");
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
  ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
  mruMenu_ = new QMenu(this);
  mruMenu_->setObjectName("MRUMenu");
  for (const char* entry : ToolbarTable()) {
    const QLatin1String item(entry);
    if (item == QLatin1String("|") || item == QLatin1String("||")) {
      auto* gap = new QWidget;
      gap->setFixedWidth(item.size() == 1 ? 5 : 8);
      ToolBar1->addWidget(gap);
      continue;
    }
    QAction* action = Action(entry);
    if (!action) continue;
    ToolBar1->addAction(action);
    if (item == QLatin1String("OpenAction")) {
      auto* button = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(action));
      button->setMenu(mruMenu_);
      button->setPopupMode(QToolButton::MenuButtonPopup);
    }
  }
}

QWidget* TEditorForm::CreateBottomPanel() {
  auto* panel = new QWidget;
  panel->setObjectName("Panel2");
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(6, 2, 6, 4);
  row->setSpacing(8);

  auto* selection = new QGroupBox(" ");
  selection->setObjectName("GroupBox1");
  auto* selRow = new QHBoxLayout(selection);
  selRow->setContentsMargins(8, 2, 8, 4);
  sel = new QCheckBox("Selection  ");
  sel->setObjectName("sel");
  sel->setToolTip("Selection On/Off");
  selRow->addWidget(sel);
  auto field = [&](const char* label, const char* name, QLineEdit*& edit, QToolButton*& pick,
                   const char* pickName) {
    selRow->addWidget(new QLabel(label));
    edit = new QLineEdit;
    edit->setObjectName(name);
    const QFontMetrics metrics(edit->font());
    edit->setFixedWidth(metrics.horizontalAdvance(QString(14, '0')) + 12);
    selRow->addWidget(edit);
    pick = new QToolButton;
    pick->setObjectName(pickName);
    pick->setIcon(QIcon(":/icons/pick.svg"));
    pick->setToolTip("Pick cursor position");
    pick->setAutoRaise(true);
    selRow->addWidget(pick);
  };
  field("Begin:", "selstart", selstart, PickStartMS, "PickStartMS");
  field("End:", "selstop", selstop, PickStopMS, "PickStopMS");
  connect(sel, &QCheckBox::clicked, this, [this] { selClick(); });
  for (QLineEdit* field : {selstart, selstop}) {
    connect(field, &QLineEdit::editingFinished, this, [this, field] {
      // Enter keeps the focus in the field; leaving it has already moved the focus on.
      if (TMDIChild* c = ActiveChild()) c->SelectionFieldEdited(field->hasFocus());
    });
  }
  connect(PickStartMS, &QToolButton::clicked, this, [this] { PickStartClick(); });
  connect(PickStopMS, &QToolButton::clicked, this, [this] { PickStopClick(); });
  row->addWidget(selection);

  auto* cursor = new QGroupBox("  Cursor  ");
  cursor->setObjectName("GroupBox3");
  auto* cursorRow = new QHBoxLayout(cursor);
  cursorRow->setContentsMargins(8, 0, 8, 2);
  timedisplay = new QLabel("00:00:00.000");
  timedisplay->setObjectName("timedisplay");
  timedisplay->setAlignment(Qt::AlignCenter);
  timedisplay->setToolTip("Cursor position");
  QFont big = timedisplay->font();
  big.setBold(true);
  big.setPixelSize(21);
  timedisplay->setFont(big);
  timedisplay->setMinimumWidth(QFontMetrics(big).horizontalAdvance("000:00:00.000") + 8);
  cursorRow->addWidget(timedisplay);
  row->addWidget(cursor);

  levelsGroup_ = new QGroupBox("  Levels  ");
  levelsGroup_->setObjectName("GroupBox2");
  auto* levelsRow = new QHBoxLayout(levelsGroup_);
  levelsRow->setContentsMargins(8, 2, 8, 4);
  VUMeter1 = new TVUMeter(levelsGroup_);
  VUMeter1->setObjectName("VUMeter1");
  VUMeter1->setToolTip("VU Meter");
  VUMeter1->setBackcolor(0);
  VUMeter1->setForecolor(5555555);
  VUMeter1->setShowlabels(true);  // a dB scale under the bars
  VUMeter1->setMinimumHeight(25 + VUMeter1->ScaleHeight());
  levelsRow->addWidget(VUMeter1);
  row->addWidget(levelsGroup_, 1);

  panel->setFixedHeight(qMax(68, panel->sizeHint().height()));
  return panel;
}

void TEditorForm::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar");
  // The two texts share the room 4:3 and shorten themselves when the window is narrow.
  statusPanel0 = new TElidedLabel;
  statusPanel0->setObjectName("StatusPanel0");
  statusPanel1 = new TElidedLabel;
  statusPanel1->setObjectName("StatusPanel1");
  bar->addWidget(statusPanel0, 4);
  bar->addWidget(statusPanel1, 3);
  volumebar = new QSlider(Qt::Horizontal);
  volumebar->setObjectName("volumebar");
  volumebar->setRange(1, 10000);
  volumebar->setTickPosition(QSlider::NoTicks);
  volumebar->setFixedSize(150, 20);
  volumebar->setToolTip("Playback Volume");
  bar->addPermanentWidget(volumebar);
  // The slider keeps a little room from the window's right edge.
  auto* gap = new QWidget;
  gap->setFixedWidth(20);
  bar->addPermanentWidget(gap);
  bar->setSizeGripEnabled(false);
  connect(volumebar, &QSlider::valueChanged, this, [this](int v) { volumebarChange(v); });
}

void TEditorForm::setuptoolbar(bool small) {
  const int icon = small ? 16 : 24;
  ToolBar1->setIconSize(QSize(icon, icon));
  const int button = small ? 24 : 31;
  for (QAction* action : ToolBar1->actions())
    if (QWidget* w = ToolBar1->widgetForAction(action); w && qobject_cast<QToolButton*>(w))
      w->setMinimumSize(button, button);
}

void TEditorForm::ApplyStartStates() {
  for (const TCommandDef& def : CommandTable()) Action(def.name)->setEnabled(def.startsEnabled);
}

// The document row of the command-state table, and with no document the commands that need one.
void TEditorForm::enablecontrols(bool hasDocument) {
  for (const TCommandDef& def : CommandTable())
    if (def.rule == TEnableRule::Document) Action(def.name)->setEnabled(hasDocument);
  for (QWidget* w : std::initializer_list<QWidget*>{sel, selstart, selstop, PickStartMS,
                                                    PickStopMS})
    w->setEnabled(hasDocument);
  for (const TCommandDef& def : CommandTable())
    if (def.rule == TEnableRule::Windows) Action(def.name)->setEnabled(hasDocument);
  // Play and Play/Loop belong to the document row too; Stop and Pause only ever go off here.
  Action("PlayAction")->setEnabled(hasDocument);
  Action("PlayLoopAction")->setEnabled(hasDocument);
  if (!hasDocument) {
    // Nothing is left that the fields and texts could describe.
    sel->setChecked(false);
    selstart->clear();
    selstop->clear();
    timedisplay->setText(QString::fromStdString(MsToTimeText(0)));
    statusPanel0->clear();
    statusPanel1->clear();
    statusBar()->clearMessage();
    for (const char* name :
         {"UndoAction", "RedoAction", "CutAction", "CopyAction", "DeleteAction",
          "SaveSelectedAction", "StopAction", "PauseAction", "TrimAction", "ZoomToSelectionAction",
          "SnapSelectionAction", "PasteReplaceAction"})
      Action(name)->setEnabled(false);
  }
}

void TEditorForm::setundolevels(int n) {
  config.undolevels = n;
  for (TMDIChild* child : Children()) child->SetUndolevels(n);
}

void TEditorForm::setplaybackdevice(int index) {
  config.pcard = index;
  for (TMDIChild* child : Children()) child->SetPCard(index);
}

void TEditorForm::SetWindowMenu() {
  // The Window menu lists the document windows after the arrangement commands.
  connect(windowMenu_, &QMenu::aboutToShow, this, [this] {
    for (QAction* a : windowMenu_->actions())
      if (a->property("windowEntry").toBool()) windowMenu_->removeAction(a), a->deleteLater();
    const QList<QMdiSubWindow*> windows = mdiArea_->subWindowList();
    if (windows.isEmpty()) return;
    QAction* separator = windowMenu_->addSeparator();
    separator->setProperty("windowEntry", true);
    int n = 1;
    for (QMdiSubWindow* w : windows) {
      QAction* a = windowMenu_->addAction(QStringLiteral("&%1 %2").arg(n++).arg(ShownTitle(*w)));
      a->setProperty("windowEntry", true);
      a->setCheckable(true);
      a->setChecked(w == mdiArea_->activeSubWindow());
      connect(a, &QAction::triggered, this, [this, w] { mdiArea_->setActiveSubWindow(w); });
    }
  });
}

TMDIChild* TEditorForm::ActiveChild() const {
  QMdiSubWindow* w = mdiArea_->activeSubWindow();
  if (!w) {
    // Offscreen and while the frame is inactive, the area reports no active window; the
    // current one is still the one the commands act on.
    w = mdiArea_->currentSubWindow();
  }
  return w ? qobject_cast<TMDIChild*>(w->widget()) : nullptr;
}

QList<TMDIChild*> TEditorForm::Children() const {
  QList<TMDIChild*> list;
  for (QMdiSubWindow* w : mdiArea_->subWindowList(QMdiArea::CreationOrder))
    if (auto* child = qobject_cast<TMDIChild*>(w->widget())) list.append(child);
  return list;
}

TMDIChild* TEditorForm::ReadyChild() const {
  TMDIChild* child = ActiveChild();
  return child && child->Document().Ready() ? child : nullptr;
}

void TEditorForm::AddChild(TMDIChild* child) {
  QMdiSubWindow* window = mdiArea_->addSubWindow(child);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowIcon(QIcon(":/icons/document.svg"));
  window->resize(700, 430);
  window->setMinimumSize(360, 180);
  window->show();
  mdiArea_->setActiveSubWindow(window);
  for (const TCommandDef& def : CommandTable())
    if (def.rule == TEnableRule::Windows) Action(def.name)->setEnabled(true);
}

void TEditorForm::SubWindowActivated(QMdiSubWindow* window) {
  if (!window) return;
  if (auto* child = qobject_cast<TMDIChild*>(window->widget())) child->FormActivate();
}

void TEditorForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!firstShow_) return;
  firstShow_ = false;
  KeepOnScreen();
  // A name that is no file (a folder, a missing path) is loaded all the same, so that the person
  // sees why it cannot be opened, as for any unreadable file, instead of nothing at all.
  for (const QString& file : startupFiles_) {
    if (QFileInfo(file).isFile()) {
      OpenAudioFile(file);
    } else {
      TMDIChild::OpenFile(*this, QFileInfo(file).absoluteFilePath());
      ArrangeChilds(Qt::WindowMaximized);
    }
  }
}

// The window's frame (title bar and borders, known once shown) within the screen's free area.
void TEditorForm::KeepOnScreen() {
  const QScreen* screen = this->screen();
  if (!screen || isMaximized() || isFullScreen()) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = frameGeometry();
  const QSize frameExtra = frame.size() - size();
  const QSize fitted = FitWindowSize(frame.size(), area.size(), minimumSize() + frameExtra);
  if (fitted != frame.size()) resize(fitted - frameExtra);
  QPoint at = frame.topLeft();
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - fitted.width())));
  at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - fitted.height())));
  if (at != frame.topLeft()) move(at);
}

void TEditorForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
}

void TEditorForm::closeEvent(QCloseEvent* event) {
  appClosing_ = true;
  noToAll_ = false;
  bool agreed = true;
  // Every window is asked before any closes, so a Cancel at the last question leaves all of
  // them open; the topmost is asked first, as the frame's close query does.
  QList<QMdiSubWindow*> windows = mdiArea_->subWindowList(QMdiArea::StackingOrder);
  std::reverse(windows.begin(), windows.end());
  QList<TMDIChild*> children;
  for (QMdiSubWindow* w : windows)
    if (auto* child = qobject_cast<TMDIChild*>(w->widget())) children.append(child);
  try {
    for (TMDIChild* child : children) {
      if (!child->AgreeToClose()) {
        agreed = false;
        break;
      }
    }
    if (!agreed) {
      for (TMDIChild* child : children) child->ForgetCloseAgreement();
    } else {
      for (QMdiSubWindow* w : windows) w->close();
    }
  } catch (...) {
    appClosing_ = false;
    for (TMDIChild* child : children) child->ForgetCloseAgreement();
    throw;
  }
  appClosing_ = false;
  noToAll_ = false;
  if (!agreed) {
    event->ignore();
    return;
  }
  config.volume = volumebar->value();
  config.width = width();
  config.height = height();
  SaveSettings(mru_.Items());
  InternalClipboard().reset();
  SaveShortcuts(UserShortcutsFile(), CommandNames(), CommandShortcuts());
  SaveColorProfiles(UserColorProfilesFile(), colorProfiles_);
  event->accept();
}

void TEditorForm::ChildDestroyed(Qt::WindowStates lastState) {
  if (!noToAll_) ArrangeChilds(lastState);
}

void TEditorForm::ArrangeChilds(Qt::WindowStates state) {
  QMdiSubWindow* active = mdiArea_->activeSubWindow();
  if (!active) active = mdiArea_->currentSubWindow();
  if (!active) return;
  switch (config.layout) {
    case 0:
      mdiArea_->cascadeSubWindows();
      break;
    case 1:
      mdiArea_->tileSubWindows();
      break;
    case 2:
      if (state & Qt::WindowMaximized) active->showMaximized();
      break;
  }
}
