/*
 * Hosts one long operation at a time in a modal dialog. RunModal stores the operation and enters
 * exec. showEvent calls the operation's start callback once the window is visible. CloseModal ends
 * the loop, or defers the close until the window has shown. Progress posted from any thread is
 * queued to UpdateProgress, which moves the bar and estimates the remaining time from the elapsed
 * time. While running, Cancel and Escape only call the operation's requestCancel. Message boxes
 * and the exception display move to the dialog's thread through Invoke, and the onMessage and
 * onException hooks can replace them.
 */
#include "ui/progresswindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// CustomizeWindowHint with only WindowTitleHint gives a title bar without close, minimise or
// maximise buttons.
TProgressForm::TProgressForm(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::MSWindowsFixedSizeDialogHint),
      mainWindow_(mainWindow) {
  setObjectName("ProgressForm");
  setWindowTitle("Progress...");
  setModal(true);

  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);
  ProgressBar->setFixedHeight(17);
  Label1 = new QLabel("Elapsed time:", this);
  Label1->setObjectName("Label1");
  Label2 = new QLabel("Remaining time:", this);
  Label2->setObjectName("Label2");
  Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Button1 = new QPushButton("Cancel", this);
  Button1->setObjectName("Button1");
  Button1->setMinimumSize(75, 25);
  // Without auto-default, a focused Cancel button does not become the Enter key's target.
  Button1->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

  auto* labels = new QHBoxLayout;
  labels->setContentsMargins(1, 0, 1, 0);
  labels->addWidget(Label1);
  labels->addSpacing(24);
  labels->addStretch(1);
  labels->addWidget(Label2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(9, 20, 9, 10);
  layout->setSpacing(0);
  layout->addWidget(ProgressBar);
  layout->addSpacing(14);
  layout->addLayout(labels);
  layout->addSpacing(10);
  layout->addStretch(1);
  layout->addLayout(buttons);
  // The designed client size, grown only where the desktop's font needs more room.
  setMinimumSize(324, 115);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  resize(324, 115);
}

TProgressForm::~TProgressForm() = default;

// The thread the dialog object lives in serves as the main thread for all the cross-thread
// services below.
bool TProgressForm::OnMainThread() const { return QThread::currentThread() == thread(); }

// ---- Running an operation

void TProgressForm::RunModal(const std::string& caption, const TModalOperation& op) {
  // The flags are reset for every run: started_op_ lets showEvent start this operation, and
  // clearing closeRequested_ keeps an earlier run's close from ending this one.
  op_ = op;
  running_ = true;
  started_op_ = false;
  closeRequested_ = false;
  setWindowTitle(QString::fromStdString(caption));
  AlignPosition();
  // exec blocks in a nested event loop until done is called, by CloseModal or by its deferred call
  // in showEvent.
  exec();
  running_ = false;
  // Dropping the operation releases whatever its callbacks captured once the run is over.
  op_ = {};
}

void TProgressForm::CloseModal() {
  closeRequested_ = true;
  // Before the window is visible only the flag is kept; showEvent sees it after starting the
  // operation and closes the window then.
  if (isVisible()) done(QDialog::Accepted);
}

void TProgressForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // showEvent also fires when the window is shown again, so started_op_ limits the start to once
  // per RunModal.
  if (!running_ || started_op_) return;
  // FormShow: the labels start over and the worker starts.
  ProgressBar->setValue(0);
  // The elapsed clock starts when the window shows, so UpdateProgress measures from here.
  started_.start();
  Label1->setText("Elapsed time: 00:00:00");
  Label2->setText("Remaining time: 00:00:00");
  started_op_ = true;
  // started_op_ is already set when start runs, so a progress or close call from the operation
  // sees a started window.
  if (op_.start) op_.start();
  // A completion that arrived while the window was still coming up closes it now.
  if (closeRequested_)
    QMetaObject::invokeMethod(
        this, [this] { done(QDialog::Accepted); }, Qt::QueuedConnection);
}

void TProgressForm::Button1Click() {
  // Only a request: the operation must still end and call CloseModal before the window goes away.
  if (op_.requestCancel) op_.requestCancel();
}

// The window has no close box; Escape presses Cancel, and only the document closes the window.
void TProgressForm::reject() {
  // QDialog routes Escape through reject, so while running it becomes the Cancel button.
  if (running_)
    Button1Click();
  else
    QDialog::reject();
}

void TProgressForm::closeEvent(QCloseEvent* event) {
  // System close requests such as Alt+F4 are ignored while running, unless CloseModal asked for
  // the close.
  if (running_ && !closeRequested_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TProgressForm::AlignPosition() {
  // window() takes the top-level window, so a child widget given as mainWindow still centres on
  // its whole window.
  QWidget* main = mainWindow_ ? mainWindow_->window() : nullptr;
  if (!main || !main->isVisible()) return;
  const QRect outer = main->frameGeometry();
  const QSize own = frameGeometry().size();
  // Example: a main window at (100,100) of 800×600 and a dialog of 340×150 place the dialog at
  // (330,325).
  move(outer.left() + (outer.width() - own.width()) / 2,
       outer.top() + (outer.height() - own.height()) / 2);
}

// ---- Progress

void TProgressForm::PostProgress(int permille) {
  // The value is captured by copy and the call is queued, so worker threads never touch the
  // widgets; posted values are handled in order.
  QMetaObject::invokeMethod(
      this, [this, permille] { UpdateProgress(permille); }, Qt::QueuedConnection);
}

void TProgressForm::UpdateProgress(int permille) {
  // Before the first showing the timer is invalid and the elapsed time counts as 0.
  UpdateProgressAt(permille, started_.isValid() ? started_.elapsed() : 0);
}

void TProgressForm::UpdateProgressAt(int permille, int64_t elapsedMs) {
  // Per-mille to percent by integer division: 999 gives 99, 1000 gives 100, and −5 clamps to 0.
  // The bar is set only on a change.
  const int bar = std::clamp(permille, 0, 1000) / 10;
  if (ProgressBar->value() != bar) ProgressBar->setValue(bar);
  // The times show only while the operation is under way (there is no taskbar button to
  // mirror the progress on here).
  if (permille <= 0 || permille >= 1000) return;
  // Remaining time scales the elapsed time by what is left. For example, 250‰ after 10000 ms gives
  // 10000×749/251 ≈ 29841 ms, which shows as "00:00:29" next to an elapsed time of "00:00:10".
  const int64_t product = elapsedMs * (999 - permille);
  const float remaining = static_cast<float>(static_cast<double>(product) / (permille + 1));
  Label1->setText("Elapsed time: " + DurationText(static_cast<double>(elapsedMs)));
  Label2->setText("Remaining time: " + DurationText(remaining));
}

QString TProgressForm::DurationText(double ms) {
  // NaN, infinities and negative values all show as "00:00:00".
  if (!std::isfinite(ms) || ms < 0) ms = 0;
  // Example: 90061500 ms wraps to 3661500 ms, which is 3661 s or "01:01:01".
  const int64_t whole = std::llround(ms) % 86400000;
  const int64_t seconds = whole / 1000;
  return QString("%1:%2:%3")
      .arg(seconds / 3600, 2, 10, QChar('0'))
      .arg(seconds / 60 % 60, 2, 10, QChar('0'))
      .arg(seconds % 60, 2, 10, QChar('0'));
}

// ---- Calls across threads

void TProgressForm::Invoke(const std::function<void()>& fn) {
  // On the dialog's thread fn runs at once, because a blocking queued call to its own thread would
  // deadlock.
  if (OnMainThread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(
      this, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void TProgressForm::Post(std::function<void()> fn) {
  // The call is not waited for; fn is moved into the queued call and runs later on the dialog's
  // thread.
  QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// ---- Message boxes and the exception display

QWidget* TProgressForm::DialogParent() const {
  // The box stacks above whatever is modal now, such as this dialog during exec. Failing that it
  // goes above this dialog when visible, and otherwise above the main window, which may be null.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (isVisible()) return const_cast<TProgressForm*>(this);
  return mainWindow_;
}

namespace {

// A value outside the four cases gets no icon.
QMessageBox::Icon BoxIcon(TMsgIcon icon) {
  switch (icon) {
    case TMsgIcon::Warning:
      return QMessageBox::Warning;
    case TMsgIcon::Error:
      return QMessageBox::Critical;
    case TMsgIcon::Information:
      return QMessageBox::Information;
    case TMsgIcon::Question:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

struct TButtonMap {
  unsigned bit;
  QMessageBox::StandardButton button;
  TMsgResult result;
};
// In the order the buttons read from left to right.
constexpr TButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, TMsgResult::Yes},
    {mbNo, QMessageBox::No, TMsgResult::No},
    {mbOK, QMessageBox::Ok, TMsgResult::OK},
    {mbCancel, QMessageBox::Cancel, TMsgResult::Cancel},
    {mbNoToAll, QMessageBox::NoToAll, TMsgResult::NoToAll},
};

}  // namespace

TMsgResult TProgressForm::MessageBox(const std::string& caption, const std::string& text,
                                     TMsgIcon icon, unsigned buttons) {
  // From a worker thread the call is forwarded through Invoke, and the worker blocks until the
  // user answers.
  if (!OnMainThread()) {
    TMsgResult answer = TMsgResult::Cancel;
    Invoke([&] { answer = MessageBox(caption, text, icon, buttons); });
    return answer;
  }
  // The hook replaces the whole box, including the default and escape choices below.
  if (onMessage) return onMessage(caption, text, icon, buttons);
  QMessageBox box(BoxIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::NoButton, DialogParent());
  box.setObjectName("MessageBox");
  // Texts carry file names and answers from outside; they are shown as they are, never as markup.
  box.setTextFormat(Qt::PlainText);
  QMessageBox::StandardButton first = QMessageBox::NoButton;
  // Example: mbYes|mbNo|mbCancel adds Yes, No and Cancel in that order, makes Yes the default, and
  // makes Cancel the escape button.
  for (const TButtonMap& b : kButtons) {
    if (!(buttons & b.bit)) continue;
    box.addButton(b.button);
    if (first == QMessageBox::NoButton) first = b.button;
  }
  // An empty button mask still gets one OK button, so the box can always be closed.
  if (first == QMessageBox::NoButton) {
    box.addButton(QMessageBox::Ok);
    first = QMessageBox::Ok;
  }
  box.setDefaultButton(first);
  // Closing the box by its title bar or Escape answers Cancel or No when offered.
  if (buttons & mbCancel)
    box.setEscapeButton(QMessageBox::Cancel);
  else if (buttons & mbNo)
    box.setEscapeButton(QMessageBox::No);
  box.exec();
  // An unmapped or missing click falls through to the fallbacks: Cancel if offered, else No if
  // offered, else OK.
  const auto clicked = box.standardButton(box.clickedButton());
  for (const TButtonMap& b : kButtons)
    if (clicked == b.button) return b.result;
  if (buttons & mbCancel) return TMsgResult::Cancel;
  if (buttons & mbNo) return TMsgResult::No;
  return TMsgResult::OK;
}

QString ExceptionText(const std::string& message) {
  QString text = QString::fromStdString(message);
  // Example: "Disk full" becomes "Disk full.", while "Failed!" and the empty string stay as they
  // are.
  if (!text.isEmpty() && text.back().isLetterOrNumber()) text += '.';
  return text;
}

void TProgressForm::ShowException(const std::string& message) {
  if (!OnMainThread()) {
    Invoke([&] { ShowException(message); });
    return;
  }
  // A widget holding the mouse grab would get all mouse input, so the grab is released before the
  // box opens.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  if (onException) {
    onException(message);
    return;
  }
  QMessageBox box(QMessageBox::Critical, "Corvalent", ExceptionText(message), QMessageBox::Ok,
                  DialogParent());
  box.setObjectName("ExceptionBox");
  box.exec();
}
