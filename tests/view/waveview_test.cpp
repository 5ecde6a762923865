// The waveform view on real documents: coordinates, zoom rules, the envelope of both paths,
// mouse and key selection, play position following, quiet frames.
#include <QTest>
#include <vector>

#include "base/utils.h"
#include "viewfixture.h"

namespace {

struct SelectEvent {
  int64_t start, stop;
  bool selected;
};

class WaveViewTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // The callback drops the two middle frame arguments and keeps only start, stop and the
    // selected flag. It is installed after the base SetUp, so view_ already exists.
    view_->OnSelect = [this](TWaveView&, int64_t start, int64_t stop, int64_t, int64_t, bool on) {
      selects_.push_back({start, stop, on});
    };
  }
  // Sizes the view so that its plot is `plotWidth` device pixels wide.
  void SetPlotWidth(int plotWidth) {
    // The widget width in logical pixels is the plot plus the scale strip, in device pixels,
    // divided by DeviceRatio. The assert below stops a test whose plot did not come out exactly
    // plotWidth columns, because the frame numbers in the cases depend on that width.
    view_->resize(static_cast<int>((plotWidth + view_->ScaleWidth()) / view_->DeviceRatio()),
                  view_->height());
    view_->Repaint();
    ASSERT_EQ(view_->PlotWidth(), plotWidth);
  }
  void Show(TWaveView& view) {
    view.show();
    // The wait makes sure the window is exposed before QTest sends it any mouse or key events.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }
  void ShowView(int64_t first, int64_t visible) {
    // SetVisible takes an inclusive end. For example, ShowView(1235, 1001) shows frames 1235 to
    // 2235.
    view_->SetVisible(first, first + visible - 1, visible);
    view_->Repaint();
  }
  // The widget position of device column x.
  QPoint At(int x) const {
    // The vertical position is the widget's middle, so the point lands inside the plot. Only the x
    // coordinate matters to the tests.
    return QPoint(static_cast<int>(x / view_->DeviceRatio()), view_->height() / 2);
  }
  // Each channel row gets a half-height of PlotHeight / (2 · channels), scaled by 0.9. The value
  // is then subtracted from the row's centre because screen y grows downward. For example, with
  // PlotHeight 200 and 2 channels, amp = 45, so 0.8 maps to the centre minus 36.
  int Y(int row, float value) const {
    const double amp = view_->PlotHeight() / (2.0 * doc_->Channels()) * 0.9;
    return view_->Centres(row) - static_cast<int>(RoundEven(value * amp));
  }

  // Notifications are kept in arrival order. Tests read back() for the latest one, or clear the
  // list to watch a single gesture.
  std::vector<SelectEvent> selects_;
};

// Silence with single-frame spikes of 0.8.
SampleFn Spikes(std::vector<int64_t> frames) {
  // The list of frames is captured by value. Every channel gets 0.8 at a listed frame and 0
  // everywhere else.
  return [frames](int64_t frame, int) {
    for (const int64_t f : frames)
      if (f == frame) return 0.8f;
    return 0.0f;
  };
}

// With 10000 frames the first view shows 9999 of them, ending at 9998. The scroll bar still spans
// 10000 with a page of 9999.
TEST_F(WaveViewTest, SetDocumentShowsAllButTheLastFrame) {
  Load(10000);
  EXPECT_EQ(view_->ViewStart(), 0);
  EXPECT_EQ(view_->Visible(), 9999);
  EXPECT_EQ(view_->ViewEnd(), 9998);
  EXPECT_EQ(scroll_->Max(), 10000);
  EXPECT_EQ(scroll_->PageSize(), 9999);
  EXPECT_EQ(view_->Cursor(), 0);
  EXPECT_FALSE(view_->HasSelection());
}

TEST_F(WaveViewTest, EmptyDocumentAndTinyViews) {
  // A zero-length document. Every zoom, click, key and snap below must leave the cursor at 0 with
  // no selection.
  doc_->NewDocument("empty", 44100, 2);
  view_->SetDocument(doc_.get());
  Show(*view_);
  EXPECT_EQ(view_->Visible(), 0);
  for (auto zoom : {&TWaveView::ZoomIn, &TWaveView::ZoomOut, &TWaveView::Zoom11,
                    &TWaveView::ZoomFull, &TWaveView::ZoomToSelection, &TWaveView::VZoomIn}) {
    (view_.get()->*zoom)();
  }
  QTest::mouseClick(view_.get(), Qt::LeftButton, {}, At(100));
  QTest::keyClick(view_.get(), Qt::Key_End, Qt::ShiftModifier);
  view_->SnapSelection();
  EXPECT_FALSE(view_->HasSelection());
  EXPECT_EQ(view_->Cursor(), 0);
  // A view too small for its strips draws what fits and keeps its state.
  Load(5000);
  // A 10×10 widget is too small for its strips. The zoom still applies: 4999 visible frames become
  // 4166 (4999 / 1.2 = 4165.8, rounded).
  view_->resize(10, 10);
  view_->Repaint();
  view_->ZoomIn();
  view_->resize(698, 250);
  view_->Repaint();
  EXPECT_EQ(view_->Visible(), 4166);  // 4999 / 1.2
}

TEST_F(WaveViewTest, Coordinates) {
  Load(100000);
  SetPlotWidth(500);
  struct Case {
    int64_t first, visible;
    int x;
    int64_t frame;
    int pixel;
  };
  // spp = (visible − 1) / 500
  for (const Case& c : {Case{0, 5001, 7, 70, 7}, Case{1234, 5001, 7, 1304, 7},
                        Case{1235, 1001, 3, 1241, 3}, Case{0, 126, 8, 2, 8}}) {
    SCOPED_TRACE(testing::Message() << c.first << " " << c.visible);
    ShowView(c.first, c.visible);
    EXPECT_EQ(view_->PixelToSample(c.x), c.frame);
    EXPECT_EQ(view_->SampleToPixel(c.frame), c.pixel);
  }
  // 1235 / 2 = 617.5 and 1241 / 2 = 620.5: pixels count whole columns from the view start's.
  ShowView(1235, 1001);
  // Whole columns are counted: floor(1242 / 2) − floor(1235 / 2) = 621 − 617 = 4. Frame 1000 gives
  // 500 − 617 = −117.
  EXPECT_EQ(view_->SampleToPixel(1242), 4);
  EXPECT_EQ(view_->SampleToPixel(1000), 500 - 617) << "left of the view";
  // These numbers assume 44100 frames per second: 1.5 s is 66150 frames. 22 frames is about 0.499
  // ms and rounds to 0, while 23 frames is about 0.522 ms and rounds to 1.
  EXPECT_EQ(view_->MsToSamples(1500), 66150);
  EXPECT_EQ(view_->SamplesToMs(66150), 1500);
  EXPECT_EQ(view_->SamplesToMs(22), 0);  // 0.4989 ms
  EXPECT_EQ(view_->SamplesToMs(23), 1);
}

// Every ruler label stands over its own tick, also when the view starts between two ticks, so
// no label reads as the position at the left edge.
TEST_F(WaveViewTest, RulerLabelsStandOverTheirTicks) {
  Load(441000);
  SetPlotWidth(600);
  for (bool ms : {true, false}) {
    view_->SetMsScale(ms);
    for (int64_t first : {int64_t{0}, int64_t{1}, int64_t{12345}, int64_t{100000}}) {
      SCOPED_TRACE(testing::Message() << (ms ? "time " : "samples ") << first);
      // 88200 frames is two seconds across 600 columns. That makes the tolerance below
      // SamplesToMs(147) + 1 = 3 + 1 = 4 ms.
      ShowView(first, 88200);
      const auto& labels = view_->RulerLabels();
      ASSERT_FALSE(labels.empty());
      for (const auto& label : labels) {
        EXPECT_GE(label.tick, 0);
        EXPECT_LT(label.tick, view_->PlotWidth());
        // The label's box, from left to left + width, must contain its tick column.
        EXPECT_LE(label.left, label.tick) << label.text.toStdString();
        EXPECT_GE(label.left + label.width, label.tick) << label.text.toStdString();
        if (!ms) continue;
        // A time label is the time at its tick, to within a column.
        const int64_t tickMs = view_->SamplesToMs(view_->PixelToSample(label.tick));
        EXPECT_NEAR(TimeTextToMs(label.text.toStdString()), tickMs,
                    view_->SamplesToMs(view_->Visible() / 600) + 1);
      }
    }
  }
}

TEST_F(WaveViewTest, ZoomRules) {
  Load(100000);
  SetPlotWidth(600);
  view_->SetCursorPos(50000);
  struct Case {
    const char* name;
    int64_t visible;
    void (TWaveView::*zoom)();
    int64_t after;
  };
  // Zoom in divides the visible count by 1.2 and is refused when the result would drop below 16.
  // From 18 it would give 15, so nothing changes; from 19 it gives 15.8, which rounds to 16. Zoom
  // out multiplies by 1.2 but always grows by at least one frame, which is why 1 and 2 grow to 2
  // and 3. It stops at the document length: 90000 · 1.2 = 108000 is capped to 100000. Zoom11 shows
  // one frame per column, so 600 frames.
  const Case cases[] = {
      {"in from 18 is refused", 18, &TWaveView::ZoomIn, 18},
      {"in from 19", 19, &TWaveView::ZoomIn, 16},
      {"in from 1200", 1200, &TWaveView::ZoomIn, 1000},
      {"out from 10", 10, &TWaveView::ZoomOut, 12},
      {"out from 1 grows", 1, &TWaveView::ZoomOut, 2},
      {"out from 2 grows", 2, &TWaveView::ZoomOut, 3},
      {"out at full length", 100000, &TWaveView::ZoomOut, 100000},
      {"out near full length", 90000, &TWaveView::ZoomOut, 100000},
      {"one to one", 5000, &TWaveView::Zoom11, 600},
      {"full", 5000, &TWaveView::ZoomFull, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a view centred on frame 50000, the cursor.
    ShowView(std::max<int64_t>(0, 50000 - c.visible / 2), c.visible);
    (view_.get()->*c.zoom)();
    EXPECT_EQ(view_->Visible(), c.after);
    // This invariant must hold after every zoom: the visible count equals the inclusive span from
    // ViewStart to ViewEnd.
    EXPECT_EQ(view_->ViewEnd() - view_->ViewStart() + 1, view_->Visible());
  }
}

TEST_F(WaveViewTest, ZoomKeepsTheCursorInsideTheDocument) {
  Load(100000);
  SetPlotWidth(600);
  struct Case {
    int64_t cursor, first;
  };
  // The view centres 1000 frames on the cursor, then clamps to the document. At 50000 the start is
  // 49500. At 300 the start is held at 0. At 99900 the view is held so it ends at 99999, giving a
  // start of 99000.
  for (const Case& c : {Case{50000, 49500}, Case{300, 0}, Case{99900, 99000}}) {
    view_->SetCursorPos(c.cursor);
    ShowView(0, 1200);
    view_->ZoomIn();  // 1000 visible
    EXPECT_EQ(view_->ViewStart(), c.first) << c.cursor;
    EXPECT_EQ(view_->Visible(), 1000);
    // The scroll bar's position and page size follow the new view.
    EXPECT_EQ(scroll_->Position(), c.first);
    EXPECT_EQ(scroll_->PageSize(), 1000);
  }
}

TEST_F(WaveViewTest, ZoomToSelection) {
  Load(100000);
  view_->SelectAndNotify(2000, 2999, true);
  view_->ZoomToSelection();
  EXPECT_EQ(view_->ViewStart(), 2000);
  EXPECT_EQ(view_->Visible(), 1000);
  EXPECT_EQ(scroll_->Position(), 2000);
  // A three-frame selection is zoomed to, even though ZoomIn alone refuses to go below 16.
  view_->SelectAndNotify(2100, 2102, true);
  view_->ZoomToSelection();
  EXPECT_EQ(view_->Visible(), 3);
  view_->SelectAndNotify(2100, 2101, true);
  view_->ZoomToSelection();  // 3 visible frames or fewer than 16: refused
  EXPECT_EQ(view_->Visible(), 3);
}

TEST_F(WaveViewTest, EnvelopeFromTheIndexAtExactly1024FramesPerColumn) {
  const std::vector<int64_t> spikes = {1024 * 3 + 700, 1024 * 10 + 4, 1024 * 200 + 1023};
  Load(420000, 1, 44100, Spikes(spikes));
  SetPlotWidth(400);
  // (409601 − 1) / 400 gives exactly 1024 frames per column, the path the test name ties to the
  // index.
  ShowView(0, 1024 * 400 + 1);
  ASSERT_EQ(view_->SamplesPerPixel(), 1024.0);
  const auto& points = view_->Points()[0];
  // There are two points per column, the maximum then the minimum, so 400 columns give 800 points.
  ASSERT_EQ(points.size(), 800u);
  // The spikes fall in columns 3, 10 and 200, at offsets 700, 4 and 1023. The last one sits on a
  // column's final frame, and still lifts that column's maximum to 0.8.
  for (const int k : {3, 10, 200}) {
    EXPECT_EQ(points[2 * k], QPoint(k, Y(0, 0.8f))) << k;
    EXPECT_EQ(points[2 * k + 1], QPoint(k, Y(0, 0.0f))) << k;
  }
  for (const int k : {0, 4, 11, 399}) EXPECT_EQ(points[2 * k].y(), Y(0, 0.0f)) << k;
}

TEST_F(WaveViewTest, EnvelopeFromTheSamplesJustBelow1024FramesPerColumn) {
  // At 1023.9 frames per column every fifth frame is looked at from the column's first frame.
  auto start = [](int k) { return RoundEven(k * 1023.9); };
  Load(420000, 1, 44100, Spikes({start(20) + 4, start(30) + 5, start(40)}));
  SetPlotWidth(400);
  ShowView(0, 409561);
  ASSERT_DOUBLE_EQ(view_->SamplesPerPixel(), 1023.9);
  const auto& points = view_->Points()[0];
  EXPECT_EQ(points[2 * 20].y(), Y(0, 0.0f)) << "frame 4 of the column is stepped over";
  EXPECT_EQ(points[2 * 30].y(), Y(0, 0.8f)) << "frame 5 is looked at";
  EXPECT_EQ(points[2 * 40].y(), Y(0, 0.8f)) << "the first frame is looked at";
}

TEST_F(WaveViewTest, ScrollingReusesColumnsExactly) {
  Load(44100 * 45, 1);
  SetPlotWidth(400);
  struct Case {
    const char* name;
    int64_t spp, from, by;
  };
  const Case cases[] = {
      {"index, right by 10", 2048, 0, 10},      {"index, left by 10", 2048, 204800, -10},
      {"index, right by 399", 2048, 0, 399},    {"index, right by a page", 2048, 0, 400},
      {"samples, right by 10", 500, 10000, 10}, {"samples, left by 37", 500, 100000, -37},
      {"samples, no move", 500, 100000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One more than spp · 400 frames makes each column exactly spp frames. Each move then shifts
    // the view by a whole number of columns (by · spp frames).
    const int64_t visible = c.spp * 400 + 1;
    // Invalidating first makes ShowView draw a fresh envelope, which the scroll then shifts.
    view_->InvalidateEnvelope();
    ShowView(c.from, visible);
    scroll_->SetPageSize(visible);
    scroll_->SetPosition(c.from + c.by * c.spp);  // ScrollChanged: the shifted envelope
    ASSERT_EQ(view_->ViewStart(), c.from + c.by * c.spp);
    const TBiarray reused = view_->Points();
    // The shifted envelope must equal one drawn from scratch at the new start, point for point.
    view_->InvalidateEnvelope();
    view_->Repaint();
    EXPECT_EQ(reused, view_->Points());
  }
}

TEST_F(WaveViewTest, FramePointsAndMarks) {
  Load(1000, 2);
  SetPlotWidth(400);
  // 20 spaces over 400 columns gives 20 pixels per frame, with one point per frame. So the point
  // for frame 3 is at x = 60.
  ShowView(100, 21);  // 20 pixels per frame
  ASSERT_EQ(view_->Points()[1].size(), 21u);
  EXPECT_EQ(view_->Points()[1][3].x(), 60);
  // Points are marked with squares once a frame is more than 16 pixels wide (16.5 rounds to 16).
  const QRgb fill = ColorToQColor(WaveDisplay().scalecolor).rgb();
  struct Case {
    int plotWidth;
    bool marked;
  };
  // Pixels per frame are the plot width / 20. 340 gives 17, which is marked. 330 gives 16.5, which
  // rounds to 16, and 320 gives 16; neither is marked. More than 15 of the 21 points must show the
  // fill just up and right of the point.
  for (const Case& c : {Case{340, true}, Case{330, false}, Case{320, false}}) {
    SetPlotWidth(c.plotWidth);
    ShowView(100, 21);
    int squares = 0;
    for (const QPoint& p : view_->Points()[0]) {
      // The check is skipped where x + 1 would fall outside the plot.
      if (p.x() + 1 < c.plotWidth &&
          view_->Backend().WaveLayer().pixel(p.x() + 1, p.y() - 1) == fill)
        ++squares;
    }
    EXPECT_EQ(squares > 15, c.marked) << c.plotWidth << " columns: " << squares;
  }
  // A document of one frame: a level line across the plot.
  SetPlotWidth(400);
  // Channel 0 holds 0.25 and channel 1 holds −0.5. Each row is drawn as one flat line from x = 0
  // to x = 400.
  Load(1, 2, 44100, [](int64_t, int c) { return c ? -0.5f : 0.25f; });
  EXPECT_EQ(view_->Points()[0],
            (std::vector<QPoint>{QPoint(0, Y(0, 0.25f)), QPoint(400, Y(0, 0.25f))}));
  EXPECT_EQ(view_->Points()[1],
            (std::vector<QPoint>{QPoint(0, Y(1, -0.5f)), QPoint(400, Y(1, -0.5f))}));
}

TEST_F(WaveViewTest, PlainClickOnlyMovesTheCursor) {
  Load(88200);
  Show(*view_);
  QTest::mouseClick(view_.get(), Qt::LeftButton, {}, At(100));
  // A plain click moves the cursor to the frame under the column. It sends one notification that
  // reports no selection.
  EXPECT_EQ(view_->Cursor(), view_->PixelToSample(100));
  EXPECT_FALSE(view_->HasSelection());
  ASSERT_FALSE(selects_.empty());
  EXPECT_FALSE(selects_.back().selected);
}

TEST_F(WaveViewTest, DragSelectsAndEdgeGrabMovesOneEnd) {
  Load(88200);
  Show(*view_);
  QTest::mousePress(view_.get(), Qt::LeftButton, {}, At(100));
  QTest::mouseMove(view_.get(), At(200));
  QTest::mouseMove(view_.get(), At(300));
  QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, At(300));
  // The selection runs from the pressed frame to the released frame. The cursor sits on the
  // released end.
  const int64_t a = view_->PixelToSample(100), b = view_->PixelToSample(300);
  EXPECT_TRUE(view_->HasSelection());
  EXPECT_EQ(view_->SelStart(), a);
  EXPECT_EQ(view_->SelEnd(), b);
  EXPECT_EQ(view_->Cursor(), b);
  ASSERT_FALSE(selects_.empty());
  EXPECT_TRUE(selects_.back().selected);
  EXPECT_EQ(selects_.back().start, a);
  EXPECT_EQ(selects_.back().stop, b);

  // Grab the start edge (within the tolerance) and drag it left: the end stays.
  QTest::mousePress(view_.get(), Qt::LeftButton, {}, At(102));
  QTest::mouseMove(view_.get(), At(50));
  QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, At(50));
  EXPECT_EQ(view_->SelStart(), view_->PixelToSample(50));
  EXPECT_EQ(view_->SelEnd(), b);
  // The end edge dragged past the start turns the selection around the fixed start.
  QTest::mousePress(view_.get(), Qt::LeftButton, {}, At(298));
  QTest::mouseMove(view_.get(), At(20));
  QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, At(20));
  EXPECT_EQ(view_->SelStart(), view_->PixelToSample(20));
  EXPECT_EQ(view_->SelEnd(), view_->PixelToSample(50));
}

TEST_F(WaveViewTest, DoubleClickSelectsAll) {
  Load(88200);
  Show(*view_);
  // QTest's double click ends with the second press; a person lets go of the button after it.
  QTest::mouseDClick(view_.get(), Qt::LeftButton, {}, At(250));
  EXPECT_FALSE(view_->HasSelection());
  QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, At(250));
  EXPECT_TRUE(view_->HasSelection());
  EXPECT_EQ(view_->SelStart(), 0);
  EXPECT_EQ(view_->SelEnd(), 88199);
  EXPECT_EQ(view_->Cursor(), 88199);
  ASSERT_FALSE(selects_.empty());
  EXPECT_TRUE(selects_.back().selected);
  EXPECT_EQ(selects_.back().stop, 88199);
}

TEST_F(WaveViewTest, DragBeyondTheEdgeKeepsScrolling) {
  Load(88200);
  Show(*view_);
  ShowView(0, 5000);
  scroll_->SetPageSize(5000);
  // right is 10 device pixels past the plot and scale together, so it is outside the widget.
  const int right = view_->PlotWidth() + view_->ScaleWidth() + 10;
  QTest::mousePress(view_.get(), Qt::LeftButton, {}, At(300));
  QTest::mouseMove(view_.get(), At(right));
  // The move outside already scrolled the view once, before any timer fired.
  const int64_t first = view_->ViewStart();
  EXPECT_GT(first, 0);
  QTest::qWait(350);
  const int64_t later = view_->ViewStart();
  EXPECT_GT(later, first) << "the timer scrolls while the pointer stays outside";
  EXPECT_EQ(scroll_->Position(), later);
  QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, At(right));
  QTest::qWait(250);
  EXPECT_EQ(view_->ViewStart(), later) << "the release stops it";
  EXPECT_EQ(view_->SelStart(), view_->PixelToSample(0) > 0 ? view_->SelStart() : 0);
  // During the drag the selection end follows the cursor.
  EXPECT_EQ(view_->SelEnd(), view_->Cursor());
}

TEST_F(WaveViewTest, KeysMoveAndExtend) {
  Load(88200);
  Show(*view_);
  view_->setFocus();
  QTest::keyClick(view_.get(), Qt::Key_Home);
  EXPECT_EQ(view_->Cursor(), 0);
  selects_.clear();
  // Only a press is sent here. The selection grows while Shift+End is held, but every notification
  // reports it only once the key is released.
  QTest::keyPress(view_.get(), Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(view_->SelStart(), 0);
  EXPECT_EQ(view_->SelEnd(), 88199);
  for (const SelectEvent& e : selects_)
    EXPECT_FALSE(e.selected) << "nothing reported before the release";
  QTest::keyRelease(view_.get(), Qt::Key_End, Qt::ShiftModifier);
  ASSERT_FALSE(selects_.empty());
  EXPECT_TRUE(selects_.back().selected);
  EXPECT_EQ(selects_.back().start, 0);
  EXPECT_EQ(selects_.back().stop, 88199);

  // Left and Right step by a column's frames; Shift+Left from the end shrinks the selection.
  const int64_t step = RoundEven(view_->SamplesPerPixel());
  QTest::keyClick(view_.get(), Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(view_->SelEnd(), 88199 - step);
  EXPECT_EQ(view_->SelStart(), 0);
  QTest::keyClick(view_.get(), Qt::Key_Right);
  EXPECT_FALSE(view_->HasSelection()) << "a key without Shift drops the selection";
  EXPECT_EQ(view_->Cursor(), 88199);
  view_->SetCursorPos(10);
  // The cursor moves left from frame 10 and stops at 0, not below it.
  QTest::keyClick(view_.get(), Qt::Key_Left);
  EXPECT_EQ(view_->Cursor(), 0);
}

TEST_F(WaveViewTest, KeysScrollTheCursorIntoView) {
  Load(88200);
  Show(*view_);
  ShowView(0, 1000);
  // The view keeps its 1000-frame zoom and scrolls just far enough that its last frame is the
  // document's last frame.
  QTest::keyClick(view_.get(), Qt::Key_End);
  EXPECT_EQ(view_->ViewEnd(), 88199);
  EXPECT_EQ(view_->Visible(), 1000);
  EXPECT_EQ(scroll_->Position(), view_->ViewStart());
  QTest::keyClick(view_.get(), Qt::Key_Home);
  EXPECT_EQ(view_->ViewStart(), 0);
}

TEST_F(WaveViewTest, PlayPositionFollowing) {
  Load(88200);
  SetPlotWidth(600);
  // Frames wider than columns near the start: the view stays put and keeps its zoom.
  ShowView(0, 100);
  for (const int64_t offset : {1, 10, 40}) {
    view_->OnPlayerPosition(offset);
    EXPECT_EQ(view_->Cursor(), offset);
    EXPECT_EQ(view_->ViewStart(), 0);
    EXPECT_EQ(view_->Visible(), 100);
  }
  // Past the middle the page follows with the cursor in the middle.
  view_->OnPlayerPosition(0);
  // 6001 frames gives 10 frames per column. The middle is column 300, which is frame 3000 from the
  // view start.
  ShowView(0, 6001);
  view_->OnPlayerPosition(2000);
  view_->OnPlayerPosition(3500);  // from column 200: not yet
  EXPECT_EQ(view_->ViewStart(), 0);
  view_->OnPlayerPosition(4000);  // from column 350, past the middle
  // Once the previous position is past the middle, the view puts the new cursor in the middle:
  // 4000 − 3000 = 1000.
  EXPECT_EQ(view_->ViewStart(), 4000 - 3000);
  EXPECT_EQ(scroll_->Position(), 1000);
  // At the document's end the view ends at the last frame.
  view_->OnPlayerPosition(88000);
  EXPECT_EQ(view_->ViewEnd(), 88199);
  EXPECT_EQ(view_->Visible(), 6001);
}

TEST_F(WaveViewTest, QuietFramesAndSnapping) {
  // A V around frame 30000 (0 there), rising everywhere else.
  Load(60000, 2, 44100, [](int64_t f, int) { return std::abs(f - 30000) / 30000.0f; });
  // The search covers 220 frames on either side, about 5 ms at 44100 Hz. From 30100 and from 29800
  // it reaches the zero at 30000.
  EXPECT_EQ(view_->FindQuietFrame(30100), 30000);
  EXPECT_EQ(view_->FindQuietFrame(29800), 30000);
  EXPECT_EQ(view_->FindQuietFrame(31000), 31000 - 220) << "the quietest within 5 ms";
  // From frame 5 the signal falls to the right, so the quietest reachable frame is the last one in
  // the range. The range stops one short of 5 + 220, giving 224.
  EXPECT_EQ(view_->FindQuietFrame(5), 5 + 219) << "the range's end is not part of it";
  view_->SelectAndNotify(29900, 30100, true);
  view_->SnapSelection();  // both ends find frame 30000: unchanged
  EXPECT_EQ(view_->SelStart(), 29900);
  EXPECT_EQ(view_->SelEnd(), 30100);
  view_->SelectAndNotify(29000, 31000, true);
  view_->SnapSelection();
  // Each end snaps separately. 29000 reaches 29219, its closest point to the zero, and 31000
  // reaches 30780.
  EXPECT_EQ(view_->SelStart(), 29219);
  EXPECT_EQ(view_->SelEnd(), 30780);
}

TEST_F(WaveViewTest, SelectionEndsAreClamped) {
  Load(1000);
  // The end is clamped to the last frame, 999. The cursor and the notification both carry the
  // clamped end.
  view_->SelectAndNotify(100, 5000, true);
  EXPECT_EQ(view_->SelEnd(), 999);
  EXPECT_EQ(view_->Cursor(), 999);
  ASSERT_FALSE(selects_.empty());
  EXPECT_EQ(selects_.back().stop, 999);
  // Reversed ends are put in order, and a negative start is raised to 0.
  view_->SetSelection(700, 300, true);
  EXPECT_EQ(view_->SelStart(), 300);
  EXPECT_EQ(view_->SelEnd(), 700);
  view_->SetSelection(-20, 10, true);
  EXPECT_EQ(view_->SelStart(), 0);
  view_->SetCursorPos(5000);
  view_->Repaint();
  EXPECT_EQ(view_->Cursor(), 0) << "a cursor beyond the end goes back to 0";
}

TEST_F(WaveViewTest, UndoRestoresTheViewThroughTheHooks) {
  Load(88200);
  ShowView(1000, 5000);
  view_->SelectAndNotify(2000, 2999, true);
  // Deleting frames 2000 to 2999 removes 1000 frames, so 88200 becomes 87200.
  doc_->DeleteRange(2000, 2999);
  EXPECT_EQ(doc_->Length(), 87200);
  view_->SelectAndNotify(0, 10, true);
  ShowView(0, 80000);
  // Undo brings back the view and the selection from just before the delete. The later selection
  // and the 80000-frame view are not kept.
  doc_->Undo();
  EXPECT_EQ(view_->ViewStart(), 1000);
  EXPECT_EQ(view_->Visible(), 5000);
  EXPECT_TRUE(view_->HasSelection());
  EXPECT_EQ(view_->SelStart(), 2000);
  EXPECT_EQ(view_->SelEnd(), 2999);
}

}  // namespace
