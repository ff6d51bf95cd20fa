#pragma once

#include <QLocale>
#include <QString>
#include <QVariant>

namespace zelvo::grid {

// Regional settings the grid shows numbers and dates with. The program decides them in one
// place and hands them over; until then the system locale serves, Russian where it is C/POSIX.
struct DisplayLocale {
    QChar decimalSeparator;
    QString groupSeparator;
    QChar dateSeparator;
    QString shortDateFormat; // Qt pattern, e.g. "dd.MM.yyyy"
    QString longTimeFormat;  // Qt pattern, e.g. "H:mm:ss"

    static DisplayLocale fromLocale(const QLocale& locale);
};

const DisplayLocale& displayLocale();
void setDisplayLocale(const DisplayLocale& locale);

// Number formats in the grid's notation: up to three sections "positive;negative;zero",
// "0" a required digit, "#" an optional digit, "." the decimal point, "," thousands grouping,
// quoted text and other characters literal. An empty positive section gives the general
// format; an empty negative or zero section falls back to the positive one.
QString formatNumber(double value, const QString& format, const DisplayLocale& loc = displayLocale());

// Date/time formats in the grid's notation ("dd.mm.yyyy", "hh:nn", "/" the date separator),
// converted to a Qt pattern.
QString dateFormatToQt(const QString& format, const DisplayLocale& loc = displayLocale());

// The text a cell shows for a value: NULL is empty, numbers and dates go through the format
// (or the defaults of the locale), text as it is.
QString displayText(const QVariant& value, const QString& format, const DisplayLocale& loc = displayLocale());

// Reads what a user typed into a numeric cell, accepting "," and "." as decimal point and
// group separators (blanks); returns false when it is no number.
bool parseNumber(const QString& text, double* out, const DisplayLocale& loc = displayLocale());

} // namespace zelvo::grid
