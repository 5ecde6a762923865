// The recording window: the input device, the format of a new document, a live input level
// meter (running before recording starts, so levels can be set), the elapsed time and size, and
// Record / Pause / Stop. A recording goes into a new untitled document, or into the active one
// at the cursor (in place of the selection) as one undoable step. The window is modal, so the
// editing commands wait while it records; the document window behind it shows the waveform
// growing.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "engine/cache.h"
#include "playback/capture.h"

class QComboBox;
class QLabel;
class QPushButton;
class TEditorForm;
class TMDIChild;
class TRecorder;
class TVUMeter;

class TRecordForm : public QDialog {
  Q_OBJECT

 public:
  explicit TRecordForm(TEditorForm& main);
  ~TRecordForm() override;

  QComboBox* Devices() const { return devices_; }
  QComboBox* Target() const { return target_; }
  QComboBox* Rates() const { return rates_; }
  QComboBox* ChannelChoice() const { return channels_; }
  QPushButton* RecordButton() const { return record_; }
  QPushButton* PauseButton() const { return pause_; }
  QPushButton* StopButton() const { return stop_; }
  QLabel* Status() const { return status_; }
  TVUMeter* Meter() const { return meter_; }
  TRecorder* Recorder() const { return recorder_.get(); }
  // The document window the recording goes into (while recording and after it).
  TMDIChild* Child() const { return child_; }

  void Record();
  void Pause();
  void Stop();

  // Tests record from an input of their own, listed as the only device.
  static void SetCaptureFactory(TCaptureFactory factory);

 protected:
  void done(int result) override;

 private:
  void OpenInput();
  void Tick();
  void ShowState();
  bool IntoNewDocument() const;
  uint32_t Rate() const;
  int ChannelCount() const;

  TEditorForm& main_;
  QComboBox* devices_;
  QComboBox* target_;
  QComboBox* rates_;
  QComboBox* channels_;
  TVUMeter* meter_;
  QLabel* status_;
  QLabel* problem_;
  QPushButton* record_;
  QPushButton* pause_;
  QPushButton* stop_;
  QTimer timer_;
  std::unique_ptr<TRecorder> recorder_;
  QPointer<TMDIChild> child_;
  TFilter live_{1};
  bool recording_ = false;
};
