// A document window: one document with its waveform view, scroll bar and channel boxes inside the
// main window's frame. It turns the document's and the view's events into the main window's
// command states, selection fields, cursor display, status text and level meter, and asks
// whether to save changes when it closes.
#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "engine/wavfile.h"
#include "ui/changedrange.h"

class QCheckBox;
class QCloseEvent;
class TATScroll;
class TEditorForm;
struct TRecoverable;
class TWaveView;

class TMDIChild : public QWidget {
  Q_OBJECT

 public:
  ~TMDIChild() override;

  // The four ways a document window comes to be; each adds the window to the frame.
  static TMDIChild* OpenFile(TEditorForm& main, const QString& name);
  static TMDIChild* NewDocument(TEditorForm& main, uint32_t rate, int channels,
                                const QString& name);
  static TMDIChild* Duplicate(TEditorForm& main, TMDIChild& source, const QString& name);
  // A window for a document an ended run left (engine/recovery.h); null (and `why` says why)
  // when it cannot be recovered.
  static TMDIChild* Recovered(TEditorForm& main, const TRecoverable& recoverable, std::string* why);
  static TMDIChild* SplitPart(TEditorForm& main, TMDIChild& source, int64_t start, int64_t end,
                              const QString& name);

  Twavefile& Document() { return *document_; }
  TWaveView* View() const { return view_; }
  TATScroll* Scroll() const { return scroll_; }
  QCheckBox* ChannelBox(int i) const { return boxes_[static_cast<size_t>(i)]; }
  bool Playing() const { return playing_; }
  bool HasSelection() const;
  int64_t SelStart() const;
  int64_t SelEnd() const;
  int64_t Cursor() const;

  // ---- What the main window calls
  void SetPCard(int device);
  void SetUndolevels(int n);
  void SetVolume(int position);
  void applyselectionmain(bool selected);
  void updatecaption(const QString& name);
  // The "*" of unsaved changes in this window's caption and, while active, the main window's.
  void ShowModified();
  void FormActivate();
  void selClick();
  // Begin or End was typed in and confirmed (Enter) or left: the fields become the selection.
  // After Enter the view takes the focus; leaving the field leaves it where it went.
  void SelectionFieldEdited(bool entered);
  void PickStartSClick();
  void PickStopSClick();
  void ArrangeChannels();
  // The paste commands after the clipboard was filled.
  void ApplyClipboardState();
  // The scale format changed: fields, status text and the view's ruler.
  void ScaleFormatChanged();
  // Puts the cursor back without telling anyone (Select From the End).
  void RestoreCursorQuietly(int64_t frame);
  // The format summary of status bar panel 0.
  QString FormatText();
  // The program's end asks every window before any closes: a window that agreed here closes
  // later without asking again; `ForgetCloseAgreement` when another window refused.
  bool AgreeToClose();
  void ForgetCloseAgreement() { closeAgreed_ = false; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  explicit TMDIChild(TEditorForm& main);
  // The Begin and End fields as the view's selection, `ticked` or not; false (after showing
  // why) when a field does not read.
  bool ApplySelectionFields(bool ticked);
  void Init();
  void onReady(bool flag);
  void onLoaded(bool success);
  void OnAction(bool canUndo, bool canRedo);
  void onSelect(int64_t start, int64_t stop, int64_t startms, int64_t stopms, bool selected);
  void onCursor(int64_t position, int64_t positions);
  void playprocess(bool action);
  void CheckBox1Click(QCheckBox* box);
  void VizTimerTimer();
  bool FormCloseQuery();
  bool save_helper();
  // A new version is there (an edit, an undo, a redo): the cursor goes to where it changed,
  // unless a selection shows the place, and the view scrolls there when it is out of sight.
  void ShowChange(const TChangedRange& change);
  void FormClose();
  QString PositionText(int64_t frame) const;
  void SetAction(const char* name, bool enabled);
  static TMDIChild* Created(TEditorForm& main, TMDIChild* child, const QString& name);

  TEditorForm& main_;
  std::unique_ptr<Twavefile> document_;
  TWaveView* view_ = nullptr;
  TATScroll* scroll_ = nullptr;
  // The audio as last shown, to find where the next version differs (see ShowChange).
  TSegmentLists shownAudio_;
  QWidget* panel1_ = nullptr;
  std::array<QCheckBox*, 8> boxes_{};
  QTimer vizTimer_;
  bool playing_ = false;
  // Wheel turns not yet acted on (a touchpad sends parts of a notch).
  int wheelZoom_ = 0;
  double wheelFrames_ = 0;
  bool canUndo_ = false;
  bool canRedo_ = false;
  bool closed_ = false;
  bool closeAgreed_ = false;
  QString captionName_;  // the name the captions were made from
};
