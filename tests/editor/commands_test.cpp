// The command set: the actions the tables define, and which of them are usable in each state a
// document goes through, read from the real actions of a real main window.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <set>

#include "editor.h"
#include "view/waveview.h"

namespace {

// The commands whose state every row checks.
const char* const kWatched[] = {
    "NewAction",      "OpenAction",       "DuplicateAction", "SaveAction",
    "SaveAsAction",   "SaveSelectedAction", "CloseAll",      "ZoomInAction",
    "ZoomToSelectionAction", "UndoAction", "RedoAction",     "CutAction",
    "CopyAction",     "PasteAction",      "PasteReplaceAction", "PasteMixAction",
    "DeleteAction",   "TrimAction",       "MuteAction",      "SwapAction",
    "SelectAllAction", "PlayAction",      "StopAction",      "PauseAction",
    "NormalizeAction", "ConvertAction",   "WindowCascade",   "HelpContentAction",
    "AboutAction",    "ExitAction",       "FadeInAction",    "FadeOutAction",
    "LowPassAction",  "DeclickerAction",  "FrequencyAnalysisAction", "StatisticsAction"};

// Returns the names of the watched commands that are enabled now; comparing whole sets makes any
// extra or missing command fail. Each watched name must resolve to an action, since the result is
// dereferenced.
std::set<std::string> EnabledOf(TEditorForm& form) {
  std::set<std::string> on;
  for (const char* name : kWatched)
    if (form.Action(name)->isEnabled()) on.insert(name);
  return on;
}

std::set<std::string> Set(std::initializer_list<const char*> names) {
  return {names.begin(), names.end()};
}

// kAlways is what is enabled with no window open. kDocument is what a ready document adds before
// any selection, clipboard content or edit. Both are initializer lists of names, merged by Union.
const auto kAlways = {"NewAction", "OpenAction", "HelpContentAction", "AboutAction", "ExitAction"};
const auto kDocument = {"DuplicateAction", "SaveAsAction",  "CloseAll",      "ZoomInAction",
                        "MuteAction",      "SelectAllAction", "NormalizeAction", "ConvertAction",
                        "WindowCascade",   "PlayAction",    "FadeInAction",    "FadeOutAction",
                        "LowPassAction",   "DeclickerAction", "FrequencyAnalysisAction",
                        "StatisticsAction"};

// Merges several name lists into one set, so duplicates collapse.
std::set<std::string> Union(std::initializer_list<std::initializer_list<const char*>> parts) {
  std::set<std::string> all;
  for (const auto& part : parts) all.insert(part.begin(), part.end());
  return all;
}

}  // namespace

using CommandStates = EditorTest;

TEST_F(CommandStates, FollowTheDocumentThroughItsStates) {
  const QString file = SineFile("stereo.wav", 2, 44100);
  TEditorForm& f = MakeForm();
  EXPECT_EQ(EnabledOf(f), Set(kAlways)) << "no window";

  // While the first document loads, nothing that needs one is usable yet.
  std::set<std::string> whileLoading;
  // The zero-delay timer fires on the next pass of the event loop. The test expects that pass to
  // come inside OpenAudioFile before the document is ready, so the timer captures the state while
  // loading.
  QTimer::singleShot(0, [&] { whileLoading = EnabledOf(f); });
  f.OpenAudioFile(file);
  TMDIChild* child = f.ActiveChild();
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(child->Document().Ready());
  // Loading adds only Play and Window Cascade to the always-enabled set.
  EXPECT_EQ(whileLoading, Union({kAlways, {"PlayAction", "WindowCascade"}})) << "loading";

  // Ready, nothing selected, clipboard empty; a stereo file has both channels selected.
  const auto ready = Union({kAlways, kDocument, {"SwapAction"}});
  EXPECT_EQ(EnabledOf(f), ready) << "ready";

  // Frames 1000 to 1999 inclusive are 1000 frames, the count the delete below removes.
  child->View()->SelectAndNotify(1000, 1999, true);
  const auto selected = Union({kAlways, kDocument,
                               {"SwapAction", "SaveSelectedAction", "ZoomToSelectionAction",
                                "CutAction", "CopyAction", "DeleteAction", "TrimAction"}});
  EXPECT_EQ(EnabledOf(f), selected) << "selection";

  f.Action("CopyAction")->trigger();
  auto clip = selected;
  // Copying fills the clipboard, which enables the three paste commands.
  clip.insert({"PasteAction", "PasteMixAction", "PasteReplaceAction"});
  EXPECT_EQ(EnabledOf(f), clip) << "clipboard full";

  f.Action("DeleteAction")->trigger();
  // Deleting the 1000 selected frames leaves 44100 - 1000 = 43100.
  ASSERT_EQ(child->Document().Length(), 44100 - 1000);
  // An edit adds Undo and Save. The pastes stay enabled, but Paste Replace comes back only with a
  // selection.
  auto edited = Union({kAlways, kDocument,
                       {"SwapAction", "PasteAction", "PasteMixAction", "UndoAction", "SaveAction"}});
  std::set<std::string> now = EnabledOf(f);
  // The deleted range's selection is gone; whatever the view keeps, the selection row follows it.
  if (child->HasSelection())
    edited.insert({"SaveSelectedAction", "ZoomToSelectionAction", "CutAction", "CopyAction",
                   "DeleteAction", "TrimAction", "PasteReplaceAction"});
  EXPECT_EQ(now, edited) << "after an edit";

  f.Action("UndoAction")->trigger();
  // Pending events run before the states are read again.
  QCoreApplication::processEvents();
  now = EnabledOf(f);
  // With the one edit undone, Undo turns off and Redo turns on.
  EXPECT_FALSE(now.count("UndoAction")) << "undo";
  EXPECT_TRUE(now.count("RedoAction"));

  // Unticking one channel of two: swap needs both.
  child->ChannelBox(1)->click();
  EXPECT_FALSE(Enabled("SwapAction"));
  // Only bit 0, the first channel, remains in the mask after the second channel is unticked.
  EXPECT_EQ(child->Document().ChannelMask() & 3, 1);
  // The last selected channel cannot be unticked.
  child->ChannelBox(0)->click();
  EXPECT_TRUE(child->ChannelBox(0)->isChecked());
  EXPECT_EQ(child->Document().ChannelMask() & 3, 1);

  // Closing the last window disables every document command, Undo and Redo included.
  answers = {TMsgResult::No};
  // The No queued just above answers any prompt the close shows.
  f.Action("CloseAction")->trigger();
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.Children().isEmpty());
  EXPECT_EQ(EnabledOf(f), Set(kAlways)) << "closed";
}

TEST_F(CommandStates, ActionsMenusAndToolbarComeFromTheTables) {
  TEditorForm& f = MakeForm();
  // Every action has its name, a hint and a caption; keys are parsed as given.
  for (QAction* a : f.Actions()) {
    EXPECT_FALSE(a->objectName().isEmpty());
    EXPECT_FALSE(a->toolTip().isEmpty()) << a->objectName().toStdString();
  }
  EXPECT_EQ(f.Action("PlayAction")->shortcut(), QKeySequence(Qt::Key_Space));
  EXPECT_EQ(f.Action("TrimSilenceAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
  EXPECT_EQ(f.Action("StopAction")->shortcut(), QKeySequence());
  // The caption property is kept as given, trailing spaces included.
  EXPECT_EQ(f.Action("ZoomInAction")->property("caption").toString(), "Zoom In                  ");

  QStringList titles;
  for (QAction* a : f.menuBar()->actions()) titles << a->text();
  EXPECT_EQ(titles, QStringList({"&File", "&View", "&Edit", "&Control", "&Operations",
                                 "&Analyze", "&Window", "&Help"}));
  // The Operations menu's own order, and the analysis windows beside it.
  QStringList operations;
  // Index 4 of the menu bar is Operations, as the title list above fixes; 5 is Analyze and 3 is
  // Control.
  for (QAction* a : f.menuBar()->actions()[4]->menu()->actions()) operations << a->objectName();
  EXPECT_EQ(operations,
            QStringList({"FadeInAction", "FadeOutAction", "NormalizeAction", "LoudnessAction",
                         "ReverseAction", "InvertAction", "AplifyAction", "ConvertAction",
                         "LowPassAction", "EqualizerAction", "SmoothAction", "NoiseGateAction",
                         "CompressorAction", "LimiterAction", "DeclickerAction"}));
  EXPECT_EQ(f.Action("CompressorAction")->toolTip(), "Performs amplitude compression");
  EXPECT_EQ(f.Action("LowPassAction")->text(), "F&ilters...");
  QStringList analyze;
  for (QAction* a : f.menuBar()->actions()[5]->menu()->actions()) analyze << a->text();
  EXPECT_EQ(analyze, QStringList({"&Frequency Analysis...", "&Statistics..."}));
  // The Control menu's own order, not the table's.
  QMenu* control = f.menuBar()->actions()[3]->menu();
  QStringList control_items;
  // Separators are recorded as a dash, so their place in the order is checked too.
  for (QAction* a : control->actions())
    control_items << (a->isSeparator() ? "-" : a->objectName());
  EXPECT_EQ(control_items, QStringList({"PlayAction", "PlayLoopAction", "PauseAction", "StopAction",
                                        "RecordAction", "-", "GoStartAction", "RewindAction",
                                        "ForwardAction", "GoEndAction"}));
  // Only commands that have an image are on the toolbar, and Help comes last.
  QStringList tools;
  // Toolbar entries with no object name are skipped, and each named one must carry an icon.
  for (QAction* a : f.ToolBar1->actions())
    if (!a->objectName().isEmpty()) {
      EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
      tools << a->objectName();
    }
  EXPECT_EQ(tools.first(), "NewAction");
  const qsizetype fadeIn = tools.indexOf("FadeInAction");
  ASSERT_GE(fadeIn, 0);
  // These are the fourteen entries from Fade In to Help. Insert Silence sits among them, although
  // the Operations menu does not list it.
  EXPECT_EQ(tools.mid(fadeIn, 14),
            QStringList({"FadeInAction", "FadeOutAction", "InsertSilenceAction", "NormalizeAction",
                         "ReverseAction", "InvertAction", "AplifyAction", "ConvertAction",
                         "LowPassAction", "EqualizerAction", "SmoothAction", "NoiseGateAction",
                         "CompressorAction", "HelpContentAction"}));
  EXPECT_EQ(tools.last(), "HelpContentAction");
  EXPECT_FALSE(f.ToolBar1->actions().isEmpty());
}

TEST_F(CommandStates, PlayKeyMovesToStopWhilePlayingUnlessStopHasItsOwn) {
  TEditorForm& f = MakeForm();
  f.OpenAudioFile(SineFile("mono.wav", 1, 4410));
  const QKeySequence space(Qt::Key_Space);
  f.Action("PlayAction")->trigger();
  // While playing, Space moves from Play to Stop, and triggering Stop gives it back to Play.
  EXPECT_EQ(f.Action("StopAction")->shortcut(), space);
  EXPECT_EQ(f.Action("PlayAction")->shortcut(), QKeySequence());
  f.Action("StopAction")->trigger();
  EXPECT_EQ(f.Action("PlayAction")->shortcut(), space);
  EXPECT_EQ(f.Action("StopAction")->shortcut(), QKeySequence());
}

TEST_F(CommandStates, ScaleFormatSwitchesFieldsAndMarks) {
  TEditorForm& f = MakeForm();
  f.OpenAudioFile(SineFile("mono.wav", 1, 44100));
  TMDIChild* child = f.ActiveChild();
  // Selects 22050 to 44099 of a 44100-frame file, which is its second half.
  child->View()->SelectAndNotify(22050, 44099, true);
  f.Action("SmplScalesAction")->trigger();
  EXPECT_TRUE(f.Action("SmplScalesAction")->isChecked());
  EXPECT_FALSE(f.Action("MsScalesAction")->isChecked());
  // selectiontype is 1 for sample scales and 0 for time scales.
  EXPECT_EQ(config.selectiontype, 1);
  EXPECT_EQ(f.selstart->text(), "22050");
  EXPECT_EQ(f.selstop->text(), "44099");
  EXPECT_TRUE(f.statusPanel1->text().startsWith("Cursor Position: "));
  f.Action("MsScalesAction")->trigger();
  EXPECT_EQ(config.selectiontype, 0);
  // 22050 frames at 44100 Hz are 0.5 s, and 44099 frames are 0.99998 s, which shows rounded to
  // 00:00:01.000.
  EXPECT_EQ(f.selstart->text(), "00:00:00.500");
  EXPECT_EQ(f.selstop->text(), "00:00:01.000");
}
