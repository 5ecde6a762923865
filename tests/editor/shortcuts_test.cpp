// Keyboard shortcuts in the window program: the editor's grid and key handling, the reassign
// question, and shortcuts.txt read at start and written at the end.
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "editor.h"
#include "ui/hotkeys.h"
#include "../ui/uitest.h"

namespace {

class Shortcuts : public EditorTest {
 protected:
  QString ShortcutFile() const { return QString::fromStdString(Path("config")) + "/Brindlecap/Corvalent/shortcuts.txt"; }
  void WriteShortcutFile(const QByteArray& content) {
    QDir().mkpath(QFileInfo(ShortcutFile()).path());
    QFile file(ShortcutFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  QByteArray ReadShortcutFile() {
    QFile file(ShortcutFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  // The editor shown (not modally) with the window's commands, as the command shows it.
  TKeyboardForm& Editor() {
    TKeyboardForm& k = *form->KeyboardForm();
    k.FormShow(form->Actions(), form->CommandShortcuts());
    k.show();
    return k;
  }
  int Row(const char* action) const { return form->Actions().indexOf(form->Action(action)); }
  QString Cell(TKeyboardForm& k, const char* action, int column = 1) {
    return k.ValueListEditor1->item(Row(action), column)->text();
  }
  // A key pressed and released on a row of the grid.
  void Press(TKeyboardForm& k, const char* action, Qt::Key key,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    k.ValueListEditor1->setFocus();
    k.ValueListEditor1->setCurrentCell(Row(action), 0);
    QTest::keyClick(k.ValueListEditor1, key, modifiers);
  }
};

}  // namespace

TEST_F(Shortcuts, TheEditorListsEveryCommandWithItsKey) {
  TEditorForm& f = MakeForm();
  EXPECT_EQ(f.Action("KeysboardAction")->text(), "&Keyboard Shortcuts...");
  TKeyboardForm& k = Editor();
  EXPECT_EQ(k.windowTitle(), "Keyboard Shortcuts");
  ASSERT_EQ(k.ValueListEditor1->rowCount(), f.Actions().size());
  EXPECT_EQ(k.ValueListEditor1->horizontalHeaderItem(0)->text(), "Function");
  EXPECT_EQ(k.ValueListEditor1->horizontalHeaderItem(1)->text(), "Hotkey");
  EXPECT_EQ(Cell(k, "NewAction", 0), "File > New...");
  EXPECT_EQ(Cell(k, "NewAction"), "Ctrl+N");
  EXPECT_EQ(Cell(k, "OpenAction", 0), "File > Open...");
  EXPECT_EQ(Cell(k, "MsScalesAction", 0), " > Milliseconds");
  EXPECT_EQ(Cell(k, "TrimSilenceAction"), "Ctrl+BkSp");
  EXPECT_EQ(Cell(k, "KeysboardAction", 0), "File > Keyboard Shortcuts...");
  EXPECT_EQ(k.DescrLabel->text(), "Description:");
  k.ValueListEditor1->setCurrentCell(Row("PasteMixAction"), 0);
  EXPECT_EQ(k.DescrLabel->text(), "Mix clipboard audio with the current file");
}

TEST_F(Shortcuts, KeysPressedOnARowAndTheReassignQuestion) {
  TEditorForm& f = MakeForm();
  TKeyboardForm& k = Editor();
  // Keys that move a grid's selection or close a dialog are assigned like any other.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
  } keys[] = {{Qt::Key_Escape, Qt::NoModifier, "Esc"},
              {Qt::Key_Return, Qt::NoModifier, "Enter"},
              {Qt::Key_Tab, Qt::NoModifier, "Tab"},
              {Qt::Key_Down, Qt::NoModifier, "Down"},
              {Qt::Key_F7, Qt::ShiftModifier | Qt::AltModifier, "Shift+Alt+F7"}};
  for (const auto& key : keys) {
    Press(k, "DuplicateAction", key.key, key.modifiers);
    EXPECT_EQ(Cell(k, "DuplicateAction"), key.text);
    EXPECT_EQ(k.ValueListEditor1->currentRow(), Row("DuplicateAction")) << "the row stays";
    EXPECT_TRUE(k.isVisible()) << "the dialog stays";
  }
  // On a real display the release may come after Ctrl was let go: the key counts with the
  // modifiers held when it was pressed.
  k.ValueListEditor1->setCurrentCell(Row("DuplicateAction"), 0);
  QTest::keyPress(k.ValueListEditor1, Qt::Key_J, Qt::ControlModifier);
  QTest::keyRelease(k.ValueListEditor1, Qt::Key_J, Qt::NoModifier);
  EXPECT_EQ(Cell(k, "DuplicateAction"), "Ctrl+J");
  // A release alone (its press closed a question box) assigns nothing.
  QTest::keyRelease(k.ValueListEditor1, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_EQ(Cell(k, "DuplicateAction"), "Ctrl+J");
  Press(k, "DuplicateAction", Qt::Key_F7, Qt::ShiftModifier | Qt::AltModifier);
  // A modifier alone assigns nothing; Backspace clears.
  Press(k, "DuplicateAction", Qt::Key_Control, Qt::ControlModifier);
  EXPECT_EQ(Cell(k, "DuplicateAction"), "Shift+Alt+F7");
  Press(k, "DuplicateAction", Qt::Key_Backspace);
  EXPECT_EQ(Cell(k, "DuplicateAction"), "");
  EXPECT_TRUE(messages.empty());

  // Ctrl+K, which Paste Overwrite has, pressed on Paste Mix: Cancel keeps it where it was.
  answers = {TMsgResult::Cancel};
  Press(k, "PasteMixAction", Qt::Key_K, Qt::ControlModifier);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "Error: Shortcut \"Ctrl+K\" already assigned to \"Paste Overwrite\" function. "
            "Reassign to \"Paste Mix\" function?");
  EXPECT_EQ(messageButtons[0], unsigned(mbOK | mbCancel));
  EXPECT_EQ(Cell(k, "PasteOverwriteAction"), "Ctrl+K");
  EXPECT_EQ(Cell(k, "PasteMixAction"), "");
  // OK moves it.
  answers = {TMsgResult::OK};
  Press(k, "PasteMixAction", Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(Cell(k, "PasteOverwriteAction"), "");
  EXPECT_EQ(Cell(k, "PasteMixAction"), "Ctrl+K");

  // A text typed by hand that names no key: the check says so and Ok gives no key.
  k.AssignKey(Row("SwapAction"), "Ctrl+Nothing");
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_EQ(exceptions[0], "\"Ctrl+Nothing\" is not valid shortcut");

  f.ApplyShortcuts(k.Shortcuts());
  k.hide();
  EXPECT_EQ(f.Action("PasteMixAction")->shortcut(), QKeySequence("Ctrl+K"));
  EXPECT_TRUE(f.Action("PasteOverwriteAction")->shortcut().isEmpty());
  EXPECT_TRUE(f.Action("DuplicateAction")->shortcut().isEmpty());
  EXPECT_TRUE(f.Action("SwapAction")->shortcut().isEmpty());
}

TEST_F(Shortcuts, OkAppliesCancelDoesNotAndTheFileKeepsThemForTheNextStart) {
  TEditorForm& f = MakeForm();
  // The command shows the editor modally; Cancel keeps the keys.
  WhenShown<TKeyboardForm>([this](TKeyboardForm& k) {
    Press(k, "NewAction", Qt::Key_F9);
    k.Button2->click();
  });
  f.Action("KeysboardAction")->trigger();
  EXPECT_EQ(f.Action("NewAction")->shortcut(), QKeySequence("Ctrl+N"));

  WhenShown<TKeyboardForm>([this](TKeyboardForm& k) {
    Press(k, "NewAction", Qt::Key_F9);
    Press(k, "PauseAction", Qt::Key_P, Qt::ShiftModifier);
    Press(k, "UndoAction", Qt::Key_Backspace);
    k.Button1->click();
  });
  f.Action("KeysboardAction")->trigger();
  EXPECT_EQ(f.Action("NewAction")->shortcut(), QKeySequence("F9"));
  EXPECT_EQ(f.Action("PauseAction")->shortcut(), QKeySequence("Shift+P"));
  EXPECT_TRUE(f.Action("UndoAction")->shortcut().isEmpty());

  // The end writes every key, in command order; Undo has none and no line.
  answers.assign(4, TMsgResult::No);
  ASSERT_TRUE(f.close());
  form.reset();
  const QByteArray content = ReadShortcutFile();
  EXPECT_TRUE(content.startsWith("NewAction=F9\r\nOpenAction=Ctrl+O\r\n")) << content.data();
  EXPECT_TRUE(content.contains("\r\nPauseAction=Shift+P\r\n"));
  EXPECT_TRUE(content.contains("\r\nTrimSilenceAction=Ctrl+BkSp\r\n"));
  EXPECT_FALSE(content.contains("UndoAction"));

  // The next start reads them.
  TEditorForm& again = MakeForm();
  EXPECT_EQ(again.Action("NewAction")->shortcut(), QKeySequence("F9"));
  EXPECT_TRUE(again.Action("UndoAction")->shortcut().isEmpty());
  EXPECT_EQ(again.Action("RedoAction")->shortcut(), QKeySequence("Ctrl+Y"));
}

TEST_F(Shortcuts, AFileWithOneLineLeavesTheOtherCommandsWithoutKeys) {
  WriteShortcutFile("newaction=ctrl+shift+n\r\n");
  TEditorForm& f = MakeForm();
  EXPECT_EQ(f.Action("NewAction")->shortcut(), QKeySequence("Ctrl+Shift+N"));
  for (QAction* action : f.Actions()) {
    if (action == f.Action("NewAction")) continue;
    EXPECT_TRUE(IsNone(f.CommandKey(action))) << action->objectName().toStdString();
    // Only the fixed second keys are left.
    const QList<QKeySequence> second =
        action == f.Action("ExitAction")   ? QList<QKeySequence>{QKeySequence("Ctrl+Q")}
        : action == f.Action("RedoAction") ? QList<QKeySequence>{QKeySequence("Ctrl+Shift+Z")}
                                           : QList<QKeySequence>{};
    EXPECT_EQ(action->shortcuts(), second) << action->objectName().toStdString();
  }
  EXPECT_TRUE(IsNone(f.playKey()));
}

TEST_F(Shortcuts, SaveAsHasAKeyAndExitAndRedoAnswerToFixedSecondKeys) {
  TEditorForm& f = MakeForm({SineFile("tone.wav", 1, 44100)});
  f.activateWindow();
  EXPECT_EQ(f.Action("SaveAsAction")->shortcuts(), QList<QKeySequence>{QKeySequence("Ctrl+Shift+S")});
  EXPECT_EQ(f.Action("ExitAction")->shortcuts(),
            (QList<QKeySequence>{QKeySequence("Alt+F4"), QKeySequence("Ctrl+Q")}));
  EXPECT_EQ(f.Action("RedoAction")->shortcuts(),
            (QList<QKeySequence>{QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")}));
  // The editor shows and edits the first key only; the file holds only that.
  TKeyboardForm& k = Editor();
  EXPECT_EQ(Cell(k, "SaveAsAction"), "Shift+Ctrl+S");
  EXPECT_EQ(Cell(k, "RedoAction"), "Ctrl+Y");
  EXPECT_EQ(Cell(k, "ExitAction"), "Alt+F4");
  Press(k, "RedoAction", Qt::Key_F6);
  k.hide();
  f.ApplyShortcuts(k.Shortcuts());
  EXPECT_EQ(f.Action("RedoAction")->shortcuts(),
            (QList<QKeySequence>{QKeySequence("F6"), QKeySequence("Ctrl+Shift+Z")}));

  // The second key works: an edit undone by Ctrl+Z is redone by Ctrl+Shift+Z.
  f.Action("SelectAllAction")->trigger();
  f.Action("DeleteAction")->trigger();
  ASSERT_EQ(f.ActiveChild()->Document().Length(), 0);
  QTest::keyClick(f.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(f.ActiveChild()->Document().Length(), 44100);
  QTest::keyClick(f.windowHandle(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(f.ActiveChild()->Document().Length(), 0);

  // A command given Ctrl+Q as its own key has it alone: Exit lets its second key go (two
  // commands on one key would both stay silent), and gets it back when the key is free again.
  std::vector<TShortcut> keys = f.CommandShortcuts();
  keys[static_cast<size_t>(Row("CloseAction"))] = TextToShortcut("Ctrl+Q");
  f.ApplyShortcuts(keys);
  EXPECT_EQ(f.Action("ExitAction")->shortcuts(), QList<QKeySequence>{QKeySequence("Alt+F4")});
  EXPECT_EQ(f.Action("CloseAction")->shortcuts(), QList<QKeySequence>{QKeySequence("Ctrl+Q")});
  keys[static_cast<size_t>(Row("CloseAction"))] = TextToShortcut("Ctrl+F4");
  f.ApplyShortcuts(keys);
  EXPECT_EQ(f.Action("ExitAction")->shortcuts(),
            (QList<QKeySequence>{QKeySequence("Alt+F4"), QKeySequence("Ctrl+Q")}));

  answers.assign(4, TMsgResult::No);
  ASSERT_TRUE(f.close());
  form.reset();
  const QByteArray content = ReadShortcutFile();
  EXPECT_TRUE(content.contains("\r\nRedoAction=F6\r\n")) << content.data();
  EXPECT_TRUE(content.contains("\r\nExitAction=Alt+F4\r\n"));
  EXPECT_TRUE(content.contains("\r\nSaveAsAction=Shift+Ctrl+S\r\n"));
  EXPECT_FALSE(content.contains("Ctrl+Q"));
  EXPECT_FALSE(content.contains("Shift+Ctrl+Z"));
}

TEST_F(Shortcuts, StopWithAKeyOfItsOwnKeepsPlaysKeyInPlace) {
  WriteShortcutFile("PlayAction=Space\r\nStopAction=S\r\n");
  TEditorForm& f = MakeForm();
  f.OpenAudioFile(SineFile("tone.wav", 1, 44100 * 4));
  f.Action("PlayAction")->trigger();
  ASSERT_TRUE(f.ActiveChild()->Playing());
  EXPECT_EQ(f.Action("PlayAction")->shortcut(), QKeySequence("Space"));
  EXPECT_EQ(f.Action("StopAction")->shortcut(), QKeySequence("S"));
  f.Action("StopAction")->trigger();
  EXPECT_EQ(f.Action("PlayAction")->shortcut(), QKeySequence("Space"));

  // Taken away again in the editor while playing: Space moves to Stop at once, and the file
  // still gives Play its own key.
  f.Action("PlayAction")->trigger();
  ASSERT_TRUE(f.ActiveChild()->Playing());
  std::vector<TShortcut> keys = f.CommandShortcuts();
  keys[static_cast<size_t>(f.Actions().indexOf(f.Action("StopAction")))] = TShortcut();
  f.ApplyShortcuts(keys);
  EXPECT_EQ(f.Action("StopAction")->shortcut(), QKeySequence("Space"));
  EXPECT_TRUE(f.Action("PlayAction")->shortcut().isEmpty());
  EXPECT_EQ(f.CommandShortcuts()[static_cast<size_t>(f.Actions().indexOf(f.Action("PlayAction")))],
            TextToShortcut("Space"));
}

TEST_F(Shortcuts, PlayLoopIsShiftSpaceAndAltSpaceFromTheFileStillWorks) {
  {
    TEditorForm& f = MakeForm();
    EXPECT_EQ(f.Action("PlayLoopAction")->shortcut(), QKeySequence("Shift+Space"));
    answers.assign(4, TMsgResult::No);
    ASSERT_TRUE(f.close());
    form.reset();
    EXPECT_TRUE(ReadShortcutFile().contains("\r\nPlayLoopAction=Shift+Space\r\n"));
  }
  // A file from before, with Alt+Space: read as it is, and the key starts a loop where the
  // desktop lets it through.
  QByteArray content = ReadShortcutFile();
  content.replace("PlayLoopAction=Shift+Space", "PlayLoopAction=Alt+Space");
  WriteShortcutFile(content);
  TEditorForm& f = MakeForm({SineFile("tone.wav", 1, 44100 * 20)});
  f.activateWindow();
  EXPECT_EQ(f.Action("PlayLoopAction")->shortcut(), QKeySequence("Alt+Space"));
  QTest::keyClick(f.windowHandle(), Qt::Key_Space, Qt::AltModifier);
  EXPECT_TRUE(f.ActiveChild()->Playing());
  EXPECT_FALSE(Enabled("PlayLoopAction"));
  f.Action("StopAction")->trigger();
}
