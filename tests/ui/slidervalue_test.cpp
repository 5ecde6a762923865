// The number box beside a track bar: what a typed text makes of the bar, and the bar's moves
// shown back in the box.
#include <gtest/gtest.h>

#include <QSlider>
#include <QTest>

#include "ui/slidervalue.h"

TEST(SliderValueEdit, TypedTextsMoveTheBarWithinItsRange) {
  struct Case {
    const char* typed;
    int position;      // the bar afterwards (it starts at -450)
    const char* shown;  // the box afterwards
  };
  // A bar in tenths of a dB from -60.0 to 0.0, as the dynamics dialogs have them.
  for (const Case& c : {Case{"-12.5", -125, "-12.5"},
                        Case{"-12.54", -125, "-12.5"},   // to the bar's step
                        Case{" -3 ", -30, "-3.0"},
                        Case{"-3dB", -30, "-3.0"},       // a unit after the number
                        Case{"-3 dB", -30, "-3.0"},
                        Case{"-7,5", -75, "-7.5"},       // a decimal comma
                        Case{"+0", 0, "0.0"},
                        Case{"-0.04", 0, "0.0"},         // no "-0.0"
                        Case{"12", 0, "0.0"},            // above the range: its top
                        Case{"-1e9", -600, "-60.0"},     // below it: its bottom
                        Case{"abc", -450, "-45.0"},      // not a number: the value comes back
                        Case{"", -450, "-45.0"},
                        Case{"--3", -450, "-45.0"},
                        Case{"inf", -450, "-45.0"},
                        Case{"nan", -450, "-45.0"}}) {
    SCOPED_TRACE(c.typed);
    QSlider bar(Qt::Horizontal);
    bar.setRange(-600, 0);
    bar.setValue(-450);
    TSliderValueEdit edit(&bar, 0.1, 1, nullptr);
    std::vector<int> moves;
    QObject::connect(&bar, &QSlider::valueChanged, [&](int v) { moves.push_back(v); });
    EXPECT_EQ(edit.text(), "-45.0");
    edit.selectAll();
    QTest::keyClicks(&edit, c.typed);
    emit edit.editingFinished();  // Enter or leaving the box
    EXPECT_EQ(bar.value(), c.position);
    EXPECT_EQ(edit.text(), c.shown);
    // The bar reports a typed value as any move (the dialog's effect hears it), once.
    EXPECT_EQ(moves, c.position == -450 ? std::vector<int>{} : std::vector<int>{c.position});
  }
}

TEST(SliderValueEdit, FollowsTheBarAndKeepsItsOwnFormat) {
  QSlider bar(Qt::Horizontal);
  bar.setRange(-9000, 0);  // hundredths of a dB
  bar.setValue(-4000);
  TSliderValueEdit edit(&bar, 0.01, 2, nullptr,
                        [](int position) { return QString::number(position / 100.0, 'g', 4); });
  EXPECT_EQ(edit.text(), "-40");
  bar.setValue(-6025);
  EXPECT_EQ(edit.text(), "-60.25");
  edit.setText("-12.344");
  emit edit.editingFinished();
  EXPECT_EQ(bar.value(), -1234);  // to the nearest step of the bar
  EXPECT_EQ(edit.text(), "-12.34");
  EXPECT_FALSE(edit.isReadOnly());
  EXPECT_NE(edit.focusPolicy(), Qt::NoFocus);
}
