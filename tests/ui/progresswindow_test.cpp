// The progress window as the GUI's operation host: its labels, real operations running under it
// (progress, cancel, completion), calls from the worker and the message boxes.
#include "ui/progresswindow.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "base/synchost.h"
#include "effects/effectcommands.h"
#include "effects/normalizeform.h"
#include "engine/wavfile.h"
#include "support/testfiles.h"
#include "ui/mainthread.h"

namespace {

class ProgressTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    form_ = std::make_unique<TProgressForm>();
    previous_ = InstalledOperationHost();
    previousDialogs_ = InstalledDialogHost();
    SetOperationHost(form_.get());
    SetDialogHost(&dialogs_);  // settings dialogs answer Apply with their current values
  }
  void TearDown() override {
    SetOperationHost(previous_);
    SetDialogHost(previousDialogs_);
    form_.reset();
    TempFolderTest::TearDown();
  }

  // A mono document of `seconds` of a 0.5 sine, loaded under the progress window.
  void LoadSine(Twavefile& doc, int seconds) {
    const std::string path = Path("sine.wav");
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, int64_t(seconds) * 44100,
                   Sine(440, 44100, 0.5f));
    doc.LoadFile(path);
    ASSERT_TRUE(doc.Ready());
  }

  std::unique_ptr<TProgressForm> form_;
  TSyncHost dialogs_;
  TOperationHost* previous_ = nullptr;
  TDialogHost* previousDialogs_ = nullptr;
};

TEST(ProgressLabels, DurationsReadAsATimeOfDay) {
  EXPECT_EQ(TProgressForm::DurationText(0), "00:00:00");
  EXPECT_EQ(TProgressForm::DurationText(9960.08), "00:00:09");  // cut to whole seconds
  EXPECT_EQ(TProgressForm::DurationText(999.6), "00:00:01");    // after rounding to 1 ms
  EXPECT_EQ(TProgressForm::DurationText(3723004), "01:02:03");
  EXPECT_EQ(TProgressForm::DurationText(86400000.0 + 61000), "00:01:01");  // a day wraps
}

TEST(ProgressLabels, EachMessageSetsTheBarAndTheTimes) {
  TProgressForm form;
  form.Label1->setText("Elapsed time: before");
  form.Label2->setText("Remaining time: before");
  struct Step {
    int permille;
    int64_t elapsed;
    int bar;
    const char* elapsedText;  // nullptr: labels unchanged
    const char* remainingText;
  };
  const Step steps[] = {
      {0, 5000, 0, nullptr, nullptr},  // nothing to estimate yet
      {500, 10000, 50, "00:00:10", "00:00:09"},
      {501, 12000, 50, "00:00:12", "00:00:11"},  // same bar, the labels still move
      {999, 20000, 99, "00:00:20", "00:00:00"},
      {1000, 30000, 100, nullptr, nullptr},
      {0, 31000, 0, nullptr, nullptr},
  };
  QString elapsed = form.Label1->text(), remaining = form.Label2->text();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.permille);
    form.UpdateProgressAt(s.permille, s.elapsed);
    EXPECT_EQ(form.ProgressBar->value(), s.bar);
    if (s.elapsedText) {
      elapsed = QString("Elapsed time: ") + s.elapsedText;
      remaining = QString("Remaining time: ") + s.remainingText;
    }
    EXPECT_EQ(form.Label1->text(), elapsed);
    EXPECT_EQ(form.Label2->text(), remaining);
  }
}

TEST_F(ProgressTest, ARealOperationShowsProgressAndClosesWhenDone) {
  Twavefile doc;
  THeadlessView view(&doc);
  doc.AttachView(&view);
  std::vector<int> bars;
  std::vector<QString> captions;
  bool modalWhileRunning = true;
  QObject::connect(form_->ProgressBar, &QProgressBar::valueChanged, [&](int value) {
    bars.push_back(value);
    captions.push_back(form_->windowTitle());
    modalWhileRunning = modalWhileRunning && form_->isVisible() && form_->isModal() &&
                        QApplication::activeModalWidget() == form_.get();
  });
  LoadSine(doc, 120);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(form_->Running());
  ASSERT_FALSE(bars.empty());
  EXPECT_TRUE(modalWhileRunning);

  bars.clear();
  captions.clear();
  NormalizeSettings() = TNormalizeRequest();  // 95 %
  ASSERT_TRUE(NormalizeCommand(doc, false, 0, 0));
  EXPECT_NEAR(doc.OverallPeak(), 0.95f, 1e-4);
  EXPECT_FALSE(form_->isVisible());
  ASSERT_GE(bars.size(), 3u);
  EXPECT_TRUE(modalWhileRunning);
  EXPECT_EQ(captions.front(), "Normalizing Audio File...");
  // The analysis and the processing pass each run from 0 up, and the bar rests at 0 afterwards.
  EXPECT_GE(*std::max_element(bars.begin(), bars.end()), 90);
  EXPECT_EQ(bars.back(), 0);
  const QRegularExpression time("^Elapsed time: \\d\\d:\\d\\d:\\d\\d$");
  EXPECT_TRUE(time.match(form_->Label1->text()).hasMatch()) << form_->Label1->text().toStdString();
}

TEST_F(ProgressTest, CancelStopsTheWorkerAndTheDocumentStaysAsItWas) {
  Twavefile doc;
  THeadlessView view(&doc);
  doc.AttachView(&view);
  LoadSine(doc, 180);
  const float peak = doc.OverallPeak();
  int presses = 0;
  // Cancel as soon as the first progress arrives, twice (a second press only repeats the ask).
  auto connection = QObject::connect(form_->ProgressBar, &QProgressBar::valueChanged, [&](int v) {
    if (v > 0 && presses < 2) {
      ++presses;
      QTest::mouseClick(form_->Button1, Qt::LeftButton);
      EXPECT_TRUE(form_->isVisible());  // only the document closes the window
    }
  });
  EXPECT_FALSE(NormalizeCommand(doc, false, 0, 0));
  QObject::disconnect(connection);
  EXPECT_GE(presses, 1);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(doc.Ready());
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_EQ(doc.OverallPeak(), peak);

  // Escape presses Cancel too; the window does not just disappear.
  connection = QObject::connect(form_->ProgressBar, &QProgressBar::valueChanged, [&](int v) {
    if (v > 0) QTest::keyClick(form_.get(), Qt::Key_Escape);
  });
  EXPECT_FALSE(NormalizeCommand(doc, false, 0, 0));
  QObject::disconnect(connection);
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_EQ(doc.OverallPeak(), peak);
  // And the next run goes through.
  EXPECT_TRUE(NormalizeCommand(doc, false, 0, 0));
  EXPECT_TRUE(doc.CanUndo());
}

TEST_F(ProgressTest, WorkerCallsAndDocumentEventsRunOnTheMainThread) {
  // The load failure box is asked for by the worker.
  std::vector<std::string> boxes;
  std::vector<bool> onMain;
  form_->onMessage = [&](const std::string& caption, const std::string& text, TMsgIcon, unsigned) {
    boxes.push_back(caption);
    onMain.push_back(QThread::currentThread() == qApp->thread());
    return TMsgResult::OK;
  };
  {
    Twavefile doc;
    const std::string junk = Path("junk.wav");
    FILE* f = fopen(junk.c_str(), "wb");
    fputs("this is not audio", f);
    fclose(f);
    doc.LoadFile(junk);
    EXPECT_TRUE(doc.LoadFailed());
  }
  EXPECT_EQ(boxes, std::vector<std::string>{"File Loading Error!"});
  EXPECT_EQ(onMain, std::vector<bool>{true});

  // An edit raises OnAction on its worker; wrapped, the handler runs on the main thread.
  Twavefile doc;
  THeadlessView view(&doc);
  doc.AttachView(&view);
  LoadSine(doc, 2);
  QObject context;
  std::vector<bool> actionOnMain;
  doc.OnAction = OnMainThread<TOnAction>(&context, [&](Twavefile& sender, bool canUndo, bool) {
    EXPECT_EQ(&sender, &doc);
    actionOnMain.push_back(QThread::currentThread() == qApp->thread() && canUndo);
  });
  doc.DeleteRange(0, 999);
  QCoreApplication::processEvents();
  ASSERT_FALSE(actionOnMain.empty());
  EXPECT_EQ(std::count(actionOnMain.begin(), actionOnMain.end(), true),
            static_cast<long>(actionOnMain.size()));

  // Invoke waits for the main thread; Post does not.
  std::atomic<int> order{0};
  int invoked = -1, posted = -1;
  std::thread worker([&] {
    form_->Post([&] { posted = order++; });
    form_->Invoke([&] { invoked = order++; });
  });
  while (invoked < 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(posted, 0);
  EXPECT_EQ(invoked, 1);
}

// Answers the next message box by pressing `answer` and records what it showed.
struct BoxSeen {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};
void AnswerNextBox(QMessageBox::StandardButton answer, BoxSeen& seen) {
  // Waits for the box to come up: one asked for by a worker arrives later.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, answer, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    timer->stop();
    timer->deleteLater();
    seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
    if (answer == QMessageBox::Escape)
      QTest::keyClick(box, Qt::Key_Escape);
    else
      box->button(answer)->click();
  });
  timer->start();
}

TEST_F(ProgressTest, MessageBoxesShowCaptionTextIconAndButtons) {
  struct Case {
    TMsgIcon icon;
    unsigned buttons;
    QMessageBox::StandardButton press;
    QMessageBox::Icon shownIcon;
    QMessageBox::StandardButtons shownButtons;
    TMsgResult result;
  };
  const Case cases[] = {
      {TMsgIcon::Warning, mbOK, QMessageBox::Ok, QMessageBox::Warning, QMessageBox::Ok,
       TMsgResult::OK},
      {TMsgIcon::Information, mbOK, QMessageBox::Ok, QMessageBox::Information, QMessageBox::Ok,
       TMsgResult::OK},
      {TMsgIcon::Error, mbOK, QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok,
       TMsgResult::OK},
      {TMsgIcon::Question, mbYes | mbNo | mbCancel, QMessageBox::No, QMessageBox::Question,
       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, TMsgResult::No},
      {TMsgIcon::Question, mbYes | mbNo | mbCancel, QMessageBox::Escape, QMessageBox::Question,
       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, TMsgResult::Cancel},
      {TMsgIcon::Question, mbYes | mbNo, QMessageBox::Yes, QMessageBox::Question,
       QMessageBox::Yes | QMessageBox::No, TMsgResult::Yes},
  };
  for (const Case& c : cases) {
    BoxSeen seen;
    AnswerNextBox(c.press, seen);
    EXPECT_EQ(form_->MessageBox("Confirm", "Save changes?", c.icon, c.buttons), c.result);
    EXPECT_EQ(seen.title, "Confirm");
    EXPECT_EQ(seen.text, "Save changes?");
    EXPECT_EQ(seen.icon, c.shownIcon);
    EXPECT_EQ(seen.buttons, c.shownButtons);
  }

  // A box asked for on a worker thread shows on the main thread.
  BoxSeen seen;
  AnswerNextBox(QMessageBox::Ok, seen);
  TMsgResult fromWorker = TMsgResult::Cancel;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    fromWorker = form_->MessageBox("Warning", "Please select at least one channel to process.",
                                   TMsgIcon::Warning, mbOK);
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(fromWorker, TMsgResult::OK);
  EXPECT_EQ(seen.text, "Please select at least one channel to process.");

  // The exception display: the program's title, the error icon, a full stop after a word.
  AnswerNextBox(QMessageBox::Ok, seen);
  form_->ShowException("Can not write data to the disk!");
  EXPECT_EQ(seen.title, "Corvalent");
  EXPECT_EQ(seen.text, "Can not write data to the disk!");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.buttons, QMessageBox::Ok);
  AnswerNextBox(QMessageBox::Ok, seen);
  form_->ShowException("Read transaction failed");
  EXPECT_EQ(seen.text, "Read transaction failed.");
}

}  // namespace
