/*
 * Builds a combo box of colours: a default entry, one entry per named or system colour in the
 * table, and a last custom entry. Each entry has a painted swatch, and its TColor is kept as item
 * data under kColorRole. SetSelected maps a colour to the first named entry that holds it, then to
 * the default entry, and otherwise rewrites the custom entry to show it. Choosing the custom entry
 * asks the replaceable CustomColorPicker for a colour. lastSelected_ keeps the colour last chosen
 * by either path, and a cancelled pick goes back to it.
 */
#include "ui/colorbox.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace {

struct TNamedColor {
  const char* name;
  TColor color;  // 0x00BBGGRR, or a system colour
};

// Standard and extended colours, then the system colours, each with a name a person reads.
const TNamedColor kNamedColors[] = {
    {"Black", 0x000000},        {"Maroon", 0x000080},      {"Green", 0x008000},
    {"Olive", 0x008080},        {"Navy", 0x800000},        {"Purple", 0x800080},
    {"Teal", 0x808000},         {"Gray", 0x808080},        {"Silver", 0xC0C0C0},
    {"Red", 0x0000FF},          {"Lime", 0x00FF00},        {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},         {"Fuchsia", 0xFF00FF},     {"Aqua", 0xFFFF00},
    {"White", 0xFFFFFF},        {"Money Green", 0xC0DCC0}, {"Sky Blue", 0xF0CAA6},
    {"Cream", 0xF0FBFF},        {"Medium Gray", 0xA4A0A0},
    {"Scroll Bar", SystemColor(0)},          {"Desktop", SystemColor(1)},
    {"Active Caption", SystemColor(2)},      {"Inactive Caption", SystemColor(3)},
    {"Menu", SystemColor(4)},                {"Window", SystemColor(5)},
    {"Window Frame", SystemColor(6)},        {"Menu Text", SystemColor(7)},
    {"Window Text", SystemColor(8)},         {"Caption Text", SystemColor(9)},
    {"Active Border", SystemColor(10)},      {"Inactive Border", SystemColor(11)},
    {"Application Workspace", SystemColor(12)}, {"Highlight", SystemColor(13)},
    {"Highlight Text", SystemColor(14)},     {"Button Face", SystemColor(15)},
    {"Button Shadow", SystemColor(16)},      {"Gray Text", SystemColor(17)},
    {"Button Text", SystemColor(18)},        {"Inactive Caption Text", SystemColor(19)},
    {"Button Highlight", SystemColor(20)},   {"3D Dark Shadow", SystemColor(21)},
    {"3D Light", SystemColor(22)},           {"Info Text", SystemColor(23)},
    {"Info Background", SystemColor(24)},    {"Hot Light", SystemColor(26)},
    {"Gradient Active Caption", SystemColor(27)},
    {"Gradient Inactive Caption", SystemColor(28)},
    {"Menu Highlight", SystemColor(29)},     {"Menu Bar", SystemColor(30)},
};

// Item-data role that holds each entry's TColor. The bare "Custom..." entry has no data until
// SetCustomEntry stores one, and until then Selected falls back to lastSelected_.
constexpr int kColorRole = Qt::UserRole;

}  // namespace

// Returns a reference to one function-local static, so assigning to it replaces the picker for
// every box. It starts as the colour dialog seeded with the current colour. getColor returns an
// invalid colour on cancel, and the picker then reports false and leaves `color` as it was.
std::function<bool(QColor&, QWidget*)>& TColorBox::CustomColorPicker() {
  static std::function<bool(QColor&, QWidget*)> picker = [](QColor& color, QWidget* parent) {
    const QColor chosen = QColorDialog::getColor(color, parent, "Custom colour");
    if (!chosen.isValid()) return false;
    color = chosen;
    return true;
  };
  return picker;
}

// Fills the pixmap with transparency, then draws a black one-pixel outline around the colour. The
// rectangle ends at size - 1 so its right and bottom edges stay inside the pixmap. A system colour
// is resolved through the application palette at the time of the call.
QIcon TColorBox::Swatch(TColor color, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  painter.setBrush(ColorToQColor(color));
  painter.drawRect(0, 0, size - 1, size - 1);
  return QIcon(pixmap);
}

TColorBox::TColorBox(TColor defaultColor, QWidget* parent)
    : QComboBox(parent), defaultColor_(defaultColor) {
  // The swatch is two pixels shorter than a line of text, for example 14 px for a font height of
  // 16.
  const int swatch = fontMetrics().height() - 2;
  setIconSize(QSize(swatch, swatch));
  // Entry 0 is the default colour, the table's colours follow from index 1, and the custom entry
  // is added last with no icon and no data.
  addItem(Swatch(defaultColor, swatch), "Default", defaultColor);
  for (const TNamedColor& c : kNamedColors) addItem(Swatch(c.color, swatch), c.name, c.color);
  addItem("Custom...");
  customIndex_ = count() - 1;
  setMaxVisibleItems(16);
  // The box is as wide as a short name; the list opens as wide as its longest.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(12);
  lastSelected_ = defaultColor;
  // activated is emitted only when the person picks an entry, not on setCurrentIndex, so
  // SetSelected and SetCustomEntry do not re-enter EntryActivated.
  connect(this, &QComboBox::activated, this, [this](int index) { EntryActivated(index); });
}

TColor TColorBox::Selected() const {
  const QVariant value = currentData(kColorRole);
  return value.isValid() ? static_cast<TColor>(value.toInt()) : lastSelected_;
}

void TColorBox::SetSelected(TColor color) {
  lastSelected_ = color;
  // A named entry first (the default entry only when no name fits), else the custom one.
  for (int i = 1; i < customIndex_; ++i)
    if (static_cast<TColor>(itemData(i, kColorRole).toInt()) == color) {
      setCurrentIndex(i);
      return;
    }
  if (color == defaultColor_) {
    setCurrentIndex(0);
    return;
  }
  SetCustomEntry(color);
}

void TColorBox::SetCustomEntry(TColor color) {
  const int swatch = iconSize().width();
  setItemIcon(customIndex_, Swatch(color, swatch));
  // Shows the colour as QColor names it, upper-cased, for example "Custom (#1A2B3C)".
  setItemText(customIndex_, "Custom (" + ColorToQColor(color).name().toUpper() + ")");
  setItemData(customIndex_, color, kColorRole);
  setCurrentIndex(customIndex_);
}

// For any entry but the custom one, this only records that entry's colour. For the custom entry,
// the picker is seeded with lastSelected_. An accepted colour becomes the custom entry. A cancel
// reselects the previous colour, which moves the box off the bare "Custom..." text.
void TColorBox::EntryActivated(int index) {
  if (index != customIndex_) {
    lastSelected_ = Selected();
    return;
  }
  QColor color = ColorToQColor(lastSelected_);
  // The picker is checked for emptiness before it is called, because calling an empty
  // std::function throws.
  if (CustomColorPicker() && CustomColorPicker()(color, this)) {
    lastSelected_ = QColorToColor(color);
    SetCustomEntry(lastSelected_);
  } else {
    SetSelected(lastSelected_);
  }
}
