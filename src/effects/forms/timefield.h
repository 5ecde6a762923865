// The edit fields of the silence and split dialogs: a masked time field "hhh:mm:ss.zzz" (blank
// positions count as 0) and a field that takes digits only.
#pragma once

#include <QLineEdit>
#include <functional>
#include <string>

// A time field; its Text() has blanks where nothing was typed, as the time conversion expects.
class TTimeField : public QLineEdit {
  Q_OBJECT

 public:
  explicit TTimeField(QWidget* parent);
  std::string Text() const { return displayText().toStdString(); }
  void SetText(const std::string& text) { setText(QString::fromStdString(text)); }
};

// A field for a whole number of samples or parts.
class TDigitsField : public QLineEdit {
  Q_OBJECT

 public:
  explicit TDigitsField(QWidget* parent);
  std::string Text() const { return text().toStdString(); }
  void SetText(const std::string& text) { setText(QString::fromStdString(text)); }
};

// Runs a field's number conversion; a text that is no number is reported through the
// application's exception display, as any failed conversion is. True after such a report.
bool ConversionFails(const std::function<void()>& convert);
