#pragma once

// Money amounts written out in Russian words, as printed on invoices and payment documents
// ("Сто двадцать три рубля 45 копеек"). The odd blanks of the results (two before "00 копеек",
// a leading blank below one ruble) are part of the printed forms people already file, so they
// stay exactly as they are.

#include <QString>
#include <QVariant>

namespace zelvo::reports {

enum class Gender { Masculine, Feminine };

// The three word forms of a unit: after 1 ("рубль"), after 2-4 ("рубля"), otherwise ("рублей").
struct UnitForms {
    QString one;
    QString few;
    QString many;
};

UnitForms RubleForms();
UnitForms KopeckForms();

// A money amount with four decimals, held exactly as ten-thousandths.
struct Money {
    qint64 tenThousandths = 0;
};

// Converts a report value (number, exact decimal text with "." or ",", null = 0) to money.
// Throws ReportsError for text that is not a number.
Money MoneyFromVariant(const QVariant& value);

// n: 0 .. 999 999 999 999 999 (five groups of three digits). mainUnit: rubles (true) or kopecks;
// inWords false writes the number in digits.
QString NumberInWords(qint64 n, bool mainUnit, const UnitForms& forms, Gender gender, bool capitalise, bool inWords);

// Rubles in words, kopecks in digits. A negative amount or one beyond the largest group throws
// ReportsError: a printed document must never carry a wrong sum in words.
QString AmountInWords(Money amount);

} // namespace zelvo::reports
