// The waveform control of a document window: rulers, amplitude scale, one row per channel, the
// selection and the cursor; mouse and key selection, zoom, and playback through the document's
// player. It works in frames and in device pixels (see backend_gdi.h); the envelope of each
// column comes from the peak index when a column spans at least one index block, and from a
// strided scan of the samples below that.
#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/viewhooks.h"
#include "playback/playunit.h"
#include "view/backend_gdi.h"

class Twavefile;
class TATScroll;

// The program's output devices, listed once on first use; the settings' `pcard` indexes it.
TDSDevices& OutputDevices();

// The colours every waveform view draws with; the document window copies them from the
// settings when it is created.
struct TWaveDisplay {
  // Until the settings are loaded: their defaults, kept in one place.
  TColor backcolor1 = TConfig{}.backcolor1;
  TColor backcolor2 = TConfig{}.backcolor2;
  TColor scalecolor = TConfig{}.scalecolor;
  TColor wavecolor = TConfig{}.wavecolor;
  TColor selectioncolor = TConfig{}.selectioncolor;
  TColor textcolor = TConfig{}.textcolor;
  TColor gridcolor = TConfig{}.gridcolor;
  TColor cursorcolor = TConfig{}.cursorcolor;
};
TWaveDisplay& WaveDisplay();
// The display record takes the colours of the settings record `config`.
void LoadWaveDisplay();

// Fixed colours and sizes of the view (sizes at 96 dots per inch).
namespace waveview {
constexpr TColor kSeparatorColor = 0xFFFFFF;
constexpr TColor kZeroLineColor = 0x17178C;
constexpr TColor kInactiveWaveColor = 0xA1A1A1;
constexpr TColor kEmptyGridColor = 0x000000;
inline const char* const kLabelFont = "Arial";
constexpr int kLabelPoints = 7;
constexpr int kRulerHeight = 20;
constexpr int kScaleWidth = 30;
constexpr int kGrabTolerance = 4;
}  // namespace waveview

class TWaveView : public QWidget, public TViewHooks {
  Q_OBJECT

 public:
  using TSelectEvent = std::function<void(TWaveView& sender, int64_t start, int64_t stop,
                                          int64_t startms, int64_t stopms, bool selected)>;
  using TCursorEvent = std::function<void(TWaveView& sender, int64_t position, int64_t positions)>;
  using TPlayStatus = std::function<void(bool action)>;

  explicit TWaveView(QWidget* owner = nullptr);
  ~TWaveView() override;

  // ---- Events
  TSelectEvent OnSelect;
  TCursorEvent OnCursor;
  TPlayStatus OnPlayStatus;
  TPlayStatus OnPlayStatus2;

  // ---- Attachments
  void SetDocument(Twavefile* document);
  Twavefile* Document() const { return document_; }
  void SetScrollBar(TATScroll* scroll) { scroll_ = scroll; }
  TATScroll* ScrollBar() const { return scroll_; }

  // ---- Coordinates (device pixels)
  int64_t PixelToSample(int x) const;
  int SampleToPixel(int64_t frame) const;
  int64_t MsToSamples(int64_t ms) const;
  int64_t SamplesToMs(int64_t frames) const;
  double SamplesPerPixel() const;

  // ---- Cursor and selection
  void SetCursorPos(int64_t frame) override;
  int64_t Cursor() const override { return cursor_; }
  int64_t CursorMs() const { return cursorMs_; }
  void SetSelection(int64_t start, int64_t stop, bool selected);
  void SetSelectionMs(int64_t startMs, int64_t stopMs, bool selected);
  void SelectAndNotify(int64_t start, int64_t stop, bool selected) override;
  void SelectView();
  void SnapSelection();
  int64_t FindQuietFrame(int64_t frame);
  bool HasSelection() const { return hasSelection_; }
  int64_t SelStart() const { return selStart_; }
  int64_t SelEnd() const { return selEnd_; }

  // ---- Zoom and scrolling
  void ZoomIn();
  void ZoomOut();
  void Zoom11();
  void ZoomFull();
  void ZoomToSelection();
  void VZoomIn();
  void VZoomOut();
  void VZoomAll();
  void ScrollChanged();
  void ClampView();
  // Scrolls, at the present zoom, so that frames first..last come into sight when none of them
  // is: centred when they fit, from the first otherwise.
  void ShowFrames(int64_t first, int64_t last);
  void InvalidateEnvelope() { lastSpp_ = -1.0; }
  // The full redraw of every layer.
  void Repaint();
  int64_t ViewStart() const { return viewStart_; }
  int64_t ViewEnd() const { return viewEnd_; }
  int64_t Visible() const { return visible_; }
  float VZoomFactor() const { return vzoom_; }

  // ---- Display options
  bool MsScale() const { return msScale_; }
  void SetMsScale(bool value);
  uint16_t ChannelMask() const { return channelMask_; }
  void SetChannelMask(uint16_t mask);
  // The y of the centre line of channel row i, in device pixels and in widget coordinates.
  int Centres(int row) const { return centres_[row]; }
  int CentreY(int row) const;
  int PlotWidth() const { return plotWidth_; }
  int PlotHeight() const { return plotHeight_; }
  int RulerHeight() const { return rulerHeight_; }
  int ScaleWidth() const { return scaleWidth_; }
  int GrabTolerance() const { return grabTolerance_; }
  double DeviceRatio() const { return ratio_; }

  // ---- Playback
  void Play(bool loop);
  void Pause();
  void Stop() override;
  bool Paused() const;
  bool Playing() const override;
  // The audio has changed under playback (a preview's settings): what is queued is rendered
  // again so the change is heard at once.
  void RefreshPlayback();
  // One level per channel (0 at −90 dB and below, 128 at full scale); returns the channels.
  int GetLevels(int32_t* values);
  // Plays through another output device (none: the system's default), or through the device
  // of that index in OutputDevices() (limited to the list).
  void SetDevice(const TDSGuid* device);
  void SetDevice(int index);
  TPlayer* Player() const { return player_.get(); }
  // The device every new view's player opens instead of a real one (tests); empty for real.
  static void SetPlayerDeviceFactory(TPlayer::TDeviceFactory factory);
  void OnPlayerPosition(int64_t offset);
  void OnPlayerStatus(bool action);

  // ---- The document's view hooks
  TViewState State() const override;
  void SetVisible(int64_t first, int64_t last, int64_t count) override;
  void VZoom(float factor) override { vzoom_ = factor; }

  // ---- What tests and screenshots look at
  TGBackend& Backend() { return *backend_; }
  const TBiarray& Points() const { return points_; }
  // The ruler labels of the last redraw: their text, left edge and width, and their tick's x.
  struct TRulerLabel {
    QString text;
    int left, width, tick;
  };
  const std::vector<TRulerLabel>& RulerLabels() const { return rulerLabels_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  bool Ready() const;
  int64_t Length() const;
  void UpdateScreenMetrics();
  int DeviceX(double logicalX) const;
  void Present();

  // Selection steps (waveview.cpp)
  void BeginSelection(int64_t frame);
  void ExtendSelection(int64_t frame);
  void EndSelection();
  void DropSelection();
  void PaintCursor();
  void UpdateCursor();
  void MouseMoveAt(int x);
  void UpdatePointer(int x);
  void AutoScrollTick();
  void ScrollCursorIntoView();
  void SetScrollSilently(int64_t position);

  // Drawing (wavedraw.cpp)
  void DrawTimeRuler();
  void DrawSampleRuler();
  void DrawRulerTicks(int64_t first, int64_t stepFrames, int64_t count, bool time);
  void DrawAmplitudeScale(int n);
  void BuildEnvelope(int n);
  void EnvelopeFromIndex(int n, int first, int last);
  void EnvelopeFromSamples(int n, int first, int last, int frameStep);
  void DrawSelection();

  // Zoom (wavezoom.cpp)
  void ZoomAroundCursor();
  void SetScrollSteps();

  // Playback (waveplay.cpp)
  static const TDSGuid* SettingsDevice();
  static const TDSGuid* DeviceAt(int index);
  void CreatePlayer(const TDSGuid* device, bool quiet = false);
  void ReleasePlayer();

  Twavefile* document_ = nullptr;
  TATScroll* scroll_ = nullptr;
  std::unique_ptr<TPlayer> player_;
  std::unique_ptr<TGBackend> backend_;
  TBiarray points_;
  double lastSpp_ = 0.0;
  int64_t lastViewStart_ = 0;
  int lastChannels_ = 0;

  int64_t viewStart_ = 0;
  int64_t viewEnd_ = 0;
  int64_t visible_ = 0;
  int64_t cursor_ = 0;
  int64_t cursorMs_ = 0;
  int64_t selStart_ = 0;
  int64_t selEnd_ = 0;
  bool hasSelection_ = false;
  int64_t anchor_ = 0;
  int anchorPixel_ = 0;
  int64_t pressFrame_ = 0;
  bool selecting_ = false;
  bool dragActive_ = false;
  bool edgeDrag_ = false;
  bool doubleClickPending_ = false;
  bool playing_ = false;
  int64_t playStart_ = 0;
  float vzoom_ = 1.0f;
  bool msScale_ = true;
  uint16_t channelMask_ = 0xFFFF;
  std::array<int, 8> centres_{};
  int plotWidth_ = 0;
  std::vector<TRulerLabel> rulerLabels_;
  int plotHeight_ = 0;
  int lastCursorPixel_ = 0;
  int newCursorPixel_ = 0;

  // Sizes in device pixels for the current screen.
  double ratio_ = 1.0;
  double dpi_ = 96.0;
  int rulerHeight_ = waveview::kRulerHeight;
  int scaleWidth_ = waveview::kScaleWidth;
  int grabTolerance_ = waveview::kGrabTolerance;
  int unit_ = 1;

  QTimer scrollTimer_;  // the auto-scroll while a selection is dragged outside the plot
  int lastMouseX_ = 0;
};
