// The file properties window: its values for several documents, and tags edited in place that
// become one undoable step of the document.
#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "editor.h"
#include "ui/fileproperties.h"

namespace {

// A number as the locale writes it with thousands separators, built without the code under test.
QString Grouped(std::initializer_list<int> groups) {
  QStringList parts;
  bool first = true;
  for (int g : groups) {
    parts.append(first ? QString::number(g) : QStringLiteral("%1").arg(g, 3, 10, QChar('0')));
    first = false;
  }
  return parts.join(QLocale().groupSeparator());
}

}  // namespace

using Properties = EditorTest;

TEST_F(Properties, ValuesOfFilesAndDocuments) {
  TEditorForm& f = MakeForm();
  TPropertiesForm& p = *f.PropertiesForm();
  EXPECT_EQ(p.windowTitle(), "File Properties");
  EXPECT_EQ(p.Value(0), "WAV") << "designed values before the first fill";
  EXPECT_EQ(p.Value(9), "Unknown");

  const QString ten = SineFile("ten.wav", 2, 441000);  // 10 s stereo at 44100 Hz, peak 0.5
  const QString song = SineFile("Song.Mp3", 1, 22050);
  const std::string silentPath = Path("silent.wav");
  WriteSoundFile(silentPath, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1, 8000,
                 [](int64_t, int) { return 0.0f; });
  struct Case {
    QString file;  // empty: a new, never saved document
    QString format, rate, channels, duration, samples, uncompressed, peak;
  } cases[] = {
      // Uncompressed: 441000 frames × 2 channels × 4 bytes, two separators.
      {ten, "WAV", "44100 Hz", "2", "00:00:10.000", Grouped({441, 0}), Grouped({3, 528, 0}) + " bytes",
       QLocale().toString(-6.0206, 'f', 2) + " dB"},
      {song, "MP3", "44100 Hz", "1", "00:00:00.500", Grouped({22, 50}), "", ""},
      {QString::fromStdString(silentPath), "WAV", "8000 Hz", "1", "00:00:01.000",
       Grouped({8, 0}), "", "-90 dB"},
      {"", "", "8000 Hz", "1", "00:00:00.000", "0", "0 bytes", "-90 dB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    if (c.file.isEmpty()) {
      dialogs.answers.push_back({true, {{"rate", "8000"}, {"channels", "1"}}});
      f.Action("NewAction")->trigger();
    } else {
      f.OpenAudioFile(c.file);
    }
    ASSERT_TRUE(f.ActiveChild()->Document().Ready());
    f.Action("PropertiesAction")->trigger();
    EXPECT_TRUE(p.isVisible());
    EXPECT_FALSE(p.isModal()) << "the window does not block";
    EXPECT_EQ(p.Value(0), c.format);
    EXPECT_EQ(p.Value(1), c.rate);
    EXPECT_EQ(p.Value(2), c.channels);
    EXPECT_EQ(p.Value(3), QString::number(f.ActiveChild()->Document().Bits()));
    EXPECT_EQ(p.Value(4), c.duration);
    EXPECT_EQ(p.Value(5), c.samples);
    const qint64 onDisk = c.file.isEmpty() ? 0 : QFileInfo(c.file).size();
    EXPECT_EQ(p.Value(6), ThousandsText(double(onDisk)) + " bytes");
    if (!c.uncompressed.isEmpty()) {
      EXPECT_EQ(p.Value(7), c.uncompressed);
    }
    if (!c.peak.isEmpty()) {
      EXPECT_EQ(p.Value(8), c.peak);
    }
    p.close();
  }
}

TEST_F(Properties, EditedTagsAreOneUndoableStep) {
  TEditorForm& f = MakeForm();
  f.OpenAudioFile(SineFile("tags.wav", 1, 4410));
  TMDIChild* child = f.ActiveChild();
  f.Action("PropertiesAction")->trigger();
  TPropertiesForm& p = *f.PropertiesForm();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  EXPECT_TRUE(p.Value(9).isEmpty()) << "no tags: empty texts";

  // F2 on the Title row opens its editor; double-click on the Year row too.
  p.LV->setFocus();
  p.LV->setCurrentItem(p.LV->topLevelItem(1)->child(0));
  QTest::keyClick(p.LV, Qt::Key_F2);
  auto* editor = p.LV->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "Night Walk");
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();  // the editor hands its text over from the event loop
  EXPECT_EQ(p.Value(9), "Night Walk");
  // The format rows cannot be edited.
  p.LV->setCurrentItem(p.LV->topLevelItem(0)->child(0));
  QTest::keyClick(p.LV, Qt::Key_F2);
  QTest::keyClicks(p.LV, "X");
  EXPECT_EQ(p.Value(0), "WAV");
  QTreeWidgetItem* year = p.LV->topLevelItem(1)->child(4);
  year->setText(1, "2024");  // as the double-click editor leaves it

  EXPECT_FALSE(child->Document().Modified());
  p.Button1->click();
  EXPECT_FALSE(p.isVisible());
  EXPECT_EQ(child->Document().Metadata().title, "Night Walk");
  EXPECT_EQ(child->Document().Metadata().date, "2024");
  EXPECT_TRUE(child->Document().Modified());
  EXPECT_TRUE(f.Action("UndoAction")->isEnabled());
  EXPECT_TRUE(f.Action("SaveAction")->isEnabled());
  EXPECT_EQ(child->Document().UndoCount(), 1);

  f.Action("UndoAction")->trigger();
  EXPECT_EQ(child->Document().Metadata().title, "");
  EXPECT_EQ(child->Document().Metadata().date, "");
  f.Action("RedoAction")->trigger();
  EXPECT_EQ(child->Document().Metadata().title, "Night Walk");

  // Ok without a change adds nothing.
  f.Action("PropertiesAction")->trigger();
  EXPECT_EQ(p.Value(9), "Night Walk");
  p.Button1->click();
  EXPECT_EQ(child->Document().UndoCount(), 1);
}
