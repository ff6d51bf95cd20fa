#pragma once
// Setting the sale prices of an invoice's lines: by a markup formula of the point's own
// formula file, evaluated by the database for all lines at once, or line by line from the
// markup percent each line brought from the supplier; then the chosen rounding. Prices are
// computed in exact decimals, so the kopecks come out as a pharmacist would count them.
#include "platform/base/Error.h"

#include <QList>
#include <QString>

namespace zelvo::db {
class Database;
class Transaction;
} // namespace zelvo::db

namespace zelvo::receiving {

// A pricing that cannot go ahead; nothing of the invoice was changed.
class PricingError : public Error {
public:
    using Error::Error;
};

// The formula file next to the program.
inline constexpr const char16_t* kFormulaFileName = u"ZelvoPrice.Ini";

// One line of the formula file: the name shown before the first "^", the expression after it
// (without a "^" the whole line is both).
struct Formula {
    QString name;
    QString expression;
};
Formula ParseFormulaLine(const QString& line);
// The file's lines in order (Windows-1251); an empty line is an empty formula. A missing or
// unreadable file throws PricingError.
QList<Formula> ReadFormulaFile(const QString& path);

// The percent as the user typed it, for the statement: its digits unchanged with "." for a
// decimal comma, a negative one in parentheses. False when the text is not a number.
bool PercentAsTyped(const QString& text, QString* percent);

// "update t_income_detail set outcome_price = (<expression>) where income_head_id =<id>", the
// expression on lines of its own, with every ":procent" (any letter case) replaced by the
// percent as typed. A percent that is not a number throws PricingError when the expression
// uses it.
QString FormulaStatement(const QString& expression, const QString& percentText, int incomeHeadId);

// Roundings of the dialog, by their index; kNoRounding leaves the price as it is.
enum RoundingEntry : int {
    kNoRounding = -1,
    kToTenthRuble = 0, // "До 1 знака"
    kToKopeck = 1,     // "До 2-х знаков "
    kToRuble = 2,      // "До целого рубля"
    kDown10 = 3,       // "До 10 копеек"
    kDown5 = 4,        // "До 5 копеек"
};
// A price in kopecks after a rounding: the three "nearest" roundings take an exact half to the
// even neighbour; the kopeck ones go down for positive prices and leave negative ones alone.
qint64 RoundKopecks(qint64 kopecks, int entry);

// The values of an invoice line the per-line pricing uses, as the database holds them (an
// empty value is 0).
struct LineValues {
    int ownPercent = 0; // PROVIDER_ZAKAZ_DETAIL_ID
    double priceNoNds = 0;
    double priceWithNds = 0;
    double vendorPrice = 0;
    double sumNds = 0;
    double count = 0;
};
// The sale price in kopecks, cut towards zero: with its own percent k, price without VAT + k%
// of the manufacturer's price + VAT per unit; without one, the price with VAT plus `percent`.
// A line with its own percent and no quantity throws PricingError.
qint64 ProviderPercentPrice(const LineValues& line, const QString& percentText, const QString& productName = {});

// The percent of the per-line pricing: the typed number, or 0 when the text is not a number.
QString PercentOrZero(const QString& percentText);

// The whole pricings on the database, inside the shared transaction and without a commit.
// Either the whole invoice gets its new prices or, on any error, none of its lines changes.
void PriceByFormula(db::Database& db, db::Transaction& tr, int incomeHeadId, const QString& expression,
                    const QString& percentText, int rounding);
void PriceByProviderPercent(db::Database& db, db::Transaction& tr, int incomeHeadId, const QString& percentText,
                            int rounding);
// The update statement of a formula pricing, then the rounding. A statement that changes another
// number of lines than the invoice holds is undone and throws PricingError.
void RunPricingStatement(db::Database& db, db::Transaction& tr, int incomeHeadId, const QString& sql, int rounding);

// A price in kopecks as the decimal text the database takes ("119.60", "-0.05").
QString KopecksText(qint64 kopecks);
// An exact decimal text ("119.6", "-2") in kopecks; false when it is not one or has more
// than two decimals.
bool ParseKopecks(const QString& text, qint64* kopecks);

} // namespace zelvo::receiving
