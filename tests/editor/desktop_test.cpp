// The window on a desktop: after a dialog, a message box or a progress window closes, the keys
// reach the document again without a click; a stored size never makes it larger than the screen.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include "editor.h"
#include "view/waveview.h"

using Desktop = EditorTest;

namespace {

// Lets the queued focus hand-back run.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Shows a dialog of the main window modally and closes it by Return, as a person would.
void AcceptByReturn(QDialog& dialog) {
  QTimer::singleShot(0, &dialog, [&dialog] {
    QTest::keyClick(&dialog, Qt::Key_Return);
    if (dialog.isVisible()) dialog.accept();
  });
  dialog.exec();
}

}  // namespace

TEST_F(Desktop, ReturnsToTheDocumentAfterEachKindOfWindow) {
  TEditorForm& f = MakeForm({SineFile("in.wav", 2, 44100)});
  TMDIChild* child = f.ActiveChild();
  ASSERT_NE(child, nullptr);
  f.activateWindow();
  const std::vector<std::pair<const char*, std::function<void()>>> windows = {
      {"settings dialog",
       [&] {
         QDialog dialog(&f);
         auto* field = new QLineEdit(&dialog);
         field->setFocus();
         AcceptByReturn(dialog);
       }},
      {"message box",
       [&] {
         QMessageBox box(QMessageBox::Information, "Corvalent", "Done.", QMessageBox::Ok, &f);
         AcceptByReturn(box);
       }},
      {"progress window", [&] { f.Action("InvertAction")->trigger(); }},
  };
  for (const auto& [kind, show] : windows) {
    // Focus somewhere in the main window that is no field (the Selection box).
    f.sel->setFocus();
    show();
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), child->View()) << kind;
  }
  // Ctrl+Z now reaches the window's Undo: the invert is undone.
  ASSERT_FALSE(Enabled("RedoAction"));
  QTest::keyClick(f.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Enabled("RedoAction"));
}

TEST_F(Desktop, ASelectionFieldBeingTypedInKeepsIt) {
  TEditorForm& f = MakeForm({SineFile("in.wav", 2, 44100)});
  f.activateWindow();
  f.selstart->setFocus();
  QMessageBox box(QMessageBox::Warning, "Corvalent", "Not valid.", QMessageBox::Ok, &f);
  AcceptByReturn(box);
  Settle();
  EXPECT_EQ(QApplication::focusWidget(), f.selstart)
      << QApplication::focusWidget()->metaObject()->className();
}

TEST_F(Desktop, AStoredSizeLargerThanTheScreenIsFitted) {
  config.width = 3840;
  config.height = 2120;
  TEditorForm& f = MakeForm();
  const QRect area = f.screen()->availableGeometry();
  EXPECT_TRUE(area.contains(f.frameGeometry()))
      << f.frameGeometry().width() << "x" << f.frameGeometry().height() << " on "
      << area.width() << "x" << area.height();
}
