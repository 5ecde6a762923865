// A drop-down of colours: the standard and extended named colours, the system colours, a
// default entry (the colour the setting had as designed) and a custom colour picked in the
// colour dialog; each entry shows a swatch and a readable name.
#pragma once

#include <QComboBox>
#include <functional>

#include "ui/globals.h"

class TColorBox : public QComboBox {
  Q_OBJECT

 public:
  TColorBox(TColor defaultColor, QWidget* parent = nullptr);

  TColor Selected() const;
  // Selects the entry of `color`; a colour no entry names becomes the custom entry.
  void SetSelected(TColor color);
  // How the custom colour is asked for (the colour dialog; tests answer it). Returns false when
  // the person cancelled.
  static std::function<bool(QColor& color, QWidget* parent)>& CustomColorPicker();

 private:
  void EntryActivated(int index);
  void SetCustomEntry(TColor color);
  static QIcon Swatch(TColor color, int size);

  TColor defaultColor_;
  int customIndex_ = -1;   // the "Custom..." entry, last
  TColor lastSelected_ = 0;
};
