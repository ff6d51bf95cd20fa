#pragma once
// Reading values out of exchange-file fields. Numbers in these files always use
// "." as the decimal separator, whatever the workstation's regional settings.
#include <QByteArray>
#include <QVariant>
#include <optional>

namespace zelvo::exchange {

// A decimal number: optional sign, digits with at most one ".", optional
// exponent; blanks around it are allowed. "12,50", "abc", "inf" are not numbers.
std::optional<double> ReadDecimal(const QByteArray& field);
// A whole number in decimal, optional sign, blanks around it allowed.
std::optional<qint64> ReadWhole(const QByteArray& field);

// Text for a column of `size` characters: empty gives NULL, longer is cut.
QVariant TextOrNull(const QByteArray& field, int size);

} // namespace zelvo::exchange
