/*
 * A modal recording window. While it is open it keeps an input recorder running, so the level
 * meter moves before recording, and it reopens the input whenever the device, target, rate or
 * channels change. Record captures into a new untitled document, or into the active one at the
 * cursor or over its selection. A 40 ms timer feeds peaks to the meter, pushes captured blocks
 * into the document live, and stops on a failure. Stop ends the document's recording, reports
 * errors and lost data, and reopens the input. A capture factory shared by all forms replaces the
 * real devices with one virtual input.
 */
#include "ui/recordform.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "base/host.h"
#include "base/utils.h"
#include "engine/editdialogs.h"
#include "playback/recorder.h"
#include "ui/childwin.h"
#include "ui/globals.h"
#include "ui/main.h"
#include "view/vumeter.h"

namespace {
constexpr int kTickMs = 40;

// A magnitude as the meter's 0..128 scale (−90 dB .. full scale), as playback shows it.
int16_t MeterLevel(float peak) {
  // The scale maps LinearToDb's value so that 0 dB gives 128 and −45 dB gives 64; anything below
  // the range clamps to 0.
  return static_cast<int16_t>(
      std::clamp(std::trunc(LinearToDb(peak) * 1.4111111111111112 + 128), 0.0, 128.0));
}

// A function-local static, so one factory is shared by every form; an empty factory means the real
// devices are used.
TCaptureFactory& CaptureFactory() {
  static TCaptureFactory factory;
  return factory;
}

QString SizeText(int64_t bytes) {
  // Examples: 524288 bytes gives "512.0 KB", and 3145728 bytes gives "3.0 MB".
  if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(bytes / 1024.0, 0, 'f', 1);
  return QStringLiteral("%1 MB").arg(bytes / (1024.0 * 1024.0), 0, 'f', 1);
}
}  // namespace

TRecordForm::TRecordForm(TEditorForm& main) : QDialog(&main), main_(main) {
  setObjectName("RecordForm");
  setWindowTitle("Record");
  setModal(true);

  devices_ = new QComboBox(this);
  devices_->setObjectName("RecordDevices");
  TInputDevices inputs;
  if (CaptureFactory()) {
    devices_->addItem("Default input (Virtual input)");
  } else {
    inputs.Enumerate();
    for (int i = 0; i < inputs.Count(); ++i)
      devices_->addItem(QString::fromStdString(inputs.Item(i).Description));
  }
  // A stored device index past the list falls back to the first entry. It is set before the
  // signals are connected, so it neither opens the input nor rewrites config.rcard.
  devices_->setCurrentIndex(config.rcard < devices_->count() ? config.rcard : 0);

  TMDIChild* active = main_.ActiveChild();
  target_ = new QComboBox(this);
  target_->setObjectName("RecordTarget");
  target_->addItem("New document");
  // Recording into the current document is offered, and preselected, only when an active child's
  // document is ready.
  if (active && active->Document().Ready()) {
    target_->addItem(active->HasSelection() ? "Current document, in place of the selection"
                                            : "Current document, at the cursor");
    target_->setCurrentIndex(1);
  }
  rates_ = new QComboBox(this);
  rates_->setObjectName("RecordRate");
  for (uint32_t rate : TFormatRequest::kRates) rates_->addItem(QString::number(rate) + " Hz");
  rates_->setCurrentIndex(FormatSettings().rateIndex);
  channels_ = new QComboBox(this);
  channels_->setObjectName("RecordChannels");
  channels_->addItems({"Mono", "Stereo"});
  channels_->setCurrentIndex(1);

  meter_ = new TVUMeter(this);
  meter_->setObjectName("RecordMeter");
  meter_->setBackcolor(0);
  meter_->setForecolor(5555555);
  meter_->setMinimumHeight(34);
  meter_->setToolTip("Input level");
  status_ = new QLabel(this);
  status_->setObjectName("RecordStatus");
  problem_ = new QLabel(this);
  problem_->setObjectName("RecordProblem");
  problem_->setWordWrap(true);
  problem_->hide();

  record_ = new QPushButton("&Record", this);
  record_->setObjectName("RecordButton");
  record_->setIcon(QIcon(":/icons/record.svg"));
  pause_ = new QPushButton("&Pause", this);
  pause_->setObjectName("PauseButton");
  pause_->setCheckable(true);
  stop_ = new QPushButton("&Stop", this);
  stop_->setObjectName("StopButton");
  auto* close = new QPushButton("Close", this);
  close->setObjectName("CloseButton");

  auto* form = new QFormLayout;
  form->addRow("&Input device:", devices_);
  form->addRow("Record &into:", target_);
  auto* format = new QHBoxLayout;
  format->addWidget(rates_, 1);
  format->addWidget(channels_, 1);
  auto* formatLabel = new QLabel("&Format:", this);
  formatLabel->setBuddy(rates_);
  form->addRow(formatLabel, format);
  form->addRow("Input level:", meter_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(record_);
  buttons->addWidget(pause_);
  buttons->addWidget(stop_);
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(status_);
  layout->addWidget(problem_);
  layout->addLayout(buttons);
  setMinimumWidth(440);

  connect(devices_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The chosen device index is stored in config, so the next form starts on it.
    config.rcard = index;
    OpenInput();
  });
  connect(target_, &QComboBox::currentIndexChanged, this, [this] { OpenInput(); });
  connect(rates_, &QComboBox::currentIndexChanged, this, [this] { OpenInput(); });
  connect(channels_, &QComboBox::currentIndexChanged, this, [this] { OpenInput(); });
  connect(record_, &QPushButton::clicked, this, &TRecordForm::Record);
  connect(pause_, &QPushButton::clicked, this, &TRecordForm::Pause);
  connect(stop_, &QPushButton::clicked, this, &TRecordForm::Stop);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &TRecordForm::Tick);
  // The input is opened once, explicitly, after all the connections; the meter timer then starts.
  OpenInput();
  timer_.start();
}

// The new factory applies from the next OpenInput, both in this form and in forms built later.
void TRecordForm::SetCaptureFactory(TCaptureFactory factory) {
  CaptureFactory() = std::move(factory);
}

TRecordForm::~TRecordForm() {
  // An active recording is ended first, so its document gets its EndRecording.
  if (recording_) Stop();
}

bool TRecordForm::IntoNewDocument() const { return target_->currentIndex() == 0; }

// When recording into the current document, its format wins over the combos. The combos apply to
// new documents, or when there is no active child.
uint32_t TRecordForm::Rate() const {
  if (!IntoNewDocument() && main_.ActiveChild())
    return main_.ActiveChild()->Document().SampleRate();
  return TFormatRequest::kRates[rates_->currentIndex()];
}

int TRecordForm::ChannelCount() const {
  if (!IntoNewDocument() && main_.ActiveChild()) return main_.ActiveChild()->Document().Channels();
  // Combo index 0 (Mono) gives 1 channel, and index 1 (Stereo) gives 2.
  return channels_->currentIndex() + 1;
}

// The input runs while the window is open, so the meter shows the level before recording.
void TRecordForm::OpenInput() {
  // While recording, the running recorder must not be replaced.
  if (recording_) return;
  // The old recorder is destroyed first, so its device is released before another is opened.
  recorder_.reset();
  meter_->Reset();
  problem_->hide();
  if (devices_->count() == 0) {
    problem_->setText("There is no input device to record from.");
    problem_->show();
    ShowState();
    return;
  }
  TInputDevices inputs;
  const int index = devices_->currentIndex();
  try {
    if (CaptureFactory()) {
      // With a capture factory there is no device id, and the recorder is built from the factory
      // instead.
      recorder_ = std::make_unique<TRecorder>(nullptr, Rate(), ChannelCount(), CaptureFactory());
      ShowState();
      return;
    }
    inputs.Enumerate();
    // The devices are enumerated again because the combo's entries come from construction time, so
    // a device that has since vanished is caught here.
    if (index < 0 || index >= inputs.Count())
      throw ECaptureError("The recording device is no longer present.");
    recorder_ = std::make_unique<TRecorder>(inputs.Item(index).Id(), Rate(), ChannelCount());
  } catch (const std::exception& e) {
    // After any failure recorder_ stays null, so ShowState disables the Record button.
    problem_->setText(QString::fromStdString(e.what()));
    problem_->show();
  }
  ShowState();
}

void TRecordForm::ShowState() {
  const bool open = recorder_ != nullptr;
  devices_->setEnabled(!recording_);
  target_->setEnabled(!recording_);
  rates_->setEnabled(!recording_ && IntoNewDocument());
  channels_->setEnabled(!recording_ && IntoNewDocument());
  if (!IntoNewDocument() && main_.ActiveChild()) {
    const Twavefile& doc = main_.ActiveChild()->Document();
    const auto* rate = std::find(std::begin(TFormatRequest::kRates),
                                 std::end(TFormatRequest::kRates), doc.SampleRate());
    // Signals are blocked so that syncing the combos to the document does not fire OpenInput,
    // which would call ShowState again.
    rates_->blockSignals(true);
    channels_->blockSignals(true);
    // A document rate that is not in kRates leaves the rate combo as it was.
    if (rate != std::end(TFormatRequest::kRates))
      rates_->setCurrentIndex(static_cast<int>(rate - std::begin(TFormatRequest::kRates)));
    channels_->setCurrentIndex(doc.Channels() - 1);
    rates_->blockSignals(false);
    channels_->blockSignals(false);
  }
  record_->setEnabled(open && !recording_);
  pause_->setEnabled(recording_);
  stop_->setEnabled(recording_);
  const int64_t frames = recording_ && recorder_ ? recorder_->Frames() : 0;
  const uint32_t rate = Rate();
  // Example: 44100 frames of stereo float data are 352800 bytes, which shows as "344.5 KB".
  const int64_t bytes = frames * ChannelCount() * static_cast<int64_t>(sizeof(float));
  status_->setText(QStringLiteral("Elapsed: %1    Size: %2%3")
                       .arg(QString::fromStdString(MsToTimeText(frames * 1000 / rate)),
                            SizeText(bytes), pause_->isChecked() ? "    (paused)" : ""));
}

void TRecordForm::Record() {
  if (!recorder_ || recording_) return;
  TMDIChild* child = IntoNewDocument() ? nullptr : main_.ActiveChild();
  if (child) {
    // Playback of the target document is stopped before recording into it.
    if (child->Playing()) main_.StopActionExecute();
    const bool selected = child->HasSelection();
    const int64_t start = selected ? child->SelStart() : child->Cursor();
    // The end is one past SelEnd, so the span includes SelEnd. With no selection both ends sit at
    // the cursor: a cursor at 5000 gives (5000,5000).
    const int64_t end = selected ? child->SelEnd() + 1 : start;
    // If the document refuses the recording, nothing starts and the form stays ready.
    if (!child->Document().BeginRecording(start, end, true)) return;
  } else {
    child = main_.NewUntitled(Rate(), ChannelCount());
    // A new document takes the rate and channel count from the combos.
    if (!child || !child->Document().BeginRecording(0, 0, false)) return;
  }
  child_ = child;
  // The live filter is rebuilt for this recording's channel count.
  live_ = TFilter(ChannelCount());
  recorder_->Record();
  recording_ = true;
  pause_->setChecked(false);
  ShowState();
}

void TRecordForm::Pause() {
  if (!recording_) return;
  // The click has already toggled the check state, so checked means the recording should pause
  // now.
  if (pause_->isChecked())
    recorder_->Pause();
  else
    recorder_->Record();
  ShowState();
}

void TRecordForm::Stop() {
  if (!recording_) return;
  // The error text is taken only when Stop reports that not everything was stored.
  const bool stored = recorder_->Stop();
  recording_ = false;
  pause_->setChecked(false);
  if (child_) {
    Twavefile& doc = child_->Document();
    // EndRecording reads the recorder's source and index, so it must come before the recorder is
    // reset.
    doc.EndRecording(recorder_->Source(), recorder_->Index());
  }
  // Both messages are read before the reset, and the boxes show only after the state is settled.
  const std::string lost = recorder_->LostWarning();
  const std::string error = stored ? std::string() : recorder_->Error();
  recorder_.reset();
  if (!error.empty())
    OperationHost().MessageBox("Error", error + " The recording ends there.", TMsgIcon::Error,
                               mbOK);
  if (!lost.empty()) OperationHost().MessageBox("Warning", lost, TMsgIcon::Warning, mbOK);
  // recording_ is already false, so OpenInput opens a fresh input for the meter.
  OpenInput();
}

void TRecordForm::Tick() {
  if (!recorder_) return;
  float peaks[2];
  // Two peaks are always taken, but only ChannelCount levels reach the meter.
  recorder_->TakePeaks(peaks);
  const int16_t levels[2] = {MeterLevel(peaks[0]), MeterLevel(peaks[1])};
  meter_->SetLevels(levels, ChannelCount());
  if (recording_ && child_) {
    Twavefile& doc = child_->Document();
    const int64_t frames = recorder_->TakeLiveBlocks(live_);
    doc.ShowRecording(recorder_->Source(), frames, live_);
    // OnReady, if set, is told that the document has changed (true) after each batch of live
    // blocks.
    if (doc.OnReady) doc.OnReady(doc, true);
    // A failed capture goes through Stop, which reports the error and reopens the input.
    if (recorder_->Failed()) Stop();
  }
  ShowState();
}

// accept, reject and the Close button all end here: an active recording is stopped before the
// timer and the input are released.
void TRecordForm::done(int result) {
  if (recording_) Stop();
  timer_.stop();
  recorder_.reset();
  QDialog::done(result);
}
