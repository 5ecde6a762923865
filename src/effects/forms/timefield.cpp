/*
 * Sets up the two field types and ConversionFails. ConversionFails runs a conversion callback and
 * reports an EConvertError through the operation host instead of letting it propagate to the
 * caller.
 */
#include "effects/forms/timefield.h"

#include <QFontMetrics>
#include <QRegularExpressionValidator>

#include "base/host.h"
#include "base/utils.h"

TTimeField::TTimeField(QWidget* parent) : QLineEdit(parent) {
  // Each 0 in the mask allows a digit but does not require one, so untyped positions stay blank in
  // displayText.
  setInputMask("000:00:00.000");
  setText("000:00:00.000");
  // The width is measured on a string one digit longer per part than the mask, plus padding, so
  // the whole time fits.
  setMinimumWidth(fontMetrics().horizontalAdvance("0000:00:00.0000") + 12);
}

TDigitsField::TDigitsField(QWidget* parent) : QLineEdit(parent) {
  // Only digits are accepted, up to 18 of them; 18 digits stay below the 19-digit limit of a
  // signed 64-bit integer. An empty text also passes the validator.
  setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this));
  setMaxLength(18);
}

bool ConversionFails(const std::function<void()>& convert) {
  try {
    convert();
  } catch (const EConvertError& e) {
    OperationHost().ShowException(e.what());
    return true;
  }
  return false;
}
