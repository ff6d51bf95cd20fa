/*
 * Sets the sale prices of an invoice's lines in the local database, either by running one formula
 * update over all lines at once or by computing each line's price in exact fractions from its
 * supplier percent, then applying the chosen rounding. Formula lines come from a Windows-1251
 * file; FormulaStatement builds the update with a checked percent, RunPricingStatement runs it and
 * checks the row count, and roundingPass rereads the stored prices as kopecks and rewrites only
 * those the rounding changes. All writes happen inside a savepoint of the caller's transaction, so
 * an exception leaves every line as it was; nothing here commits. Prices pass between steps as
 * whole kopecks in qint64, turned to and from decimal text by KopecksText and ParseKopecks.
 */
#include "receiving/Pricing.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/text/Cp1251.h"

#include <QFile>
#include <QRegularExpression>

#include <vector>

namespace zelvo::receiving {

Formula ParseFormulaLine(const QString& line)
{
    // Only the first caret splits: "A^B^C" gives the name "A" and the expression "B^C".
    const qsizetype caret = line.indexOf(u'^');
    if (caret < 0)
        return {line, line};
    return {line.left(caret), line.mid(caret + 1)};
}

QList<Formula> ReadFormulaFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PricingError(QStringLiteral("Не удается открыть файл %1").arg(path));
    const QString text = cp1251::decode(file.readAll());
    // readAll has no failure result of its own, so a read error is detected afterwards through the
    // device's error state.
    if (file.error() != QFileDevice::NoError)
        throw PricingError(QStringLiteral("Ошибка чтения файла %1").arg(path));
    QList<Formula> formulas;
    if (text.isEmpty())
        return formulas;
    QStringList lines = text.split(u'\n');
    // The line break that ends the last line does not start another one.
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        // Splitting Windows "\r\n" text on '\n' leaves a '\r' at the end of each line.
        if (line.endsWith(u'\r'))
            line.chop(1);
        formulas.push_back(ParseFormulaLine(line));
    }
    return formulas;
}

bool PercentAsTyped(const QString& text, QString* percent)
{
    // An optional sign, digits, and an optional fraction after '.' or ','. "5", "-2,5", ".5" and
    // "5." match; "1e3" and "5%" do not.
    static const QRegularExpression number(QStringLiteral("^([+-]?)([0-9]*)(?:[.,]([0-9]*))?$"));
    const QRegularExpressionMatch m = number.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const QString whole = m.captured(2);
    const QString fraction = m.captured(3);
    // "", "-", "." and "," match the pattern but carry no digit.
    if (whole.isEmpty() && fraction.isEmpty())
        return false;
    // The typed digits stay as they are, decimals and all: the scale of the literal decides
    // whether the database divides in integers, so "10.0" must not turn into "10".
    QString digits = whole.isEmpty() ? QStringLiteral("0") : whole;
    // Example: "-,5" gives whole "" so "0", then "0.5", then "(-0.5)"; "10." keeps "10" because
    // its fraction is empty, while "10.0" keeps "10.0".
    if (!fraction.isEmpty())
        digits += u'.' + fraction;
    // In parentheses, a negative percent cannot make "--" (a comment) of "x - :procent".
    if (percent)
        *percent = m.captured(1) == u"-" ? QStringLiteral("(-%1)").arg(digits) : digits;
    return true;
}

QString FormulaStatement(const QString& expression, const QString& percentText, int incomeHeadId)
{
    // The case-insensitive match also catches ":PROCENT"; replace substitutes every occurrence.
    static const QRegularExpression placeholder(QStringLiteral(":procent"), QRegularExpression::CaseInsensitiveOption);
    QString body = expression;
    if (body.contains(placeholder)) {
        // The percent is typed by the user: only a number may reach the statement.
        QString percent;
        if (!PercentAsTyped(percentText, &percent))
            throw PricingError(QStringLiteral("Процент должен быть числом: \"%1\"").arg(percentText));
        body.replace(placeholder, percent);
    }
    // The expression stands on lines of its own inside parentheses: a "--" comment at its end
    // or an unbalanced bracket cannot reach the invoice condition, which always follows.
    return QStringLiteral("update t_income_detail set outcome_price = (\n") + body +
           QStringLiteral("\n) where income_head_id =") + QString::number(incomeHeadId);
}

qint64 RoundKopecks(qint64 c, int entry)
{
    // Rounds to a multiple of step, ties to even. q is truncated towards zero; twice compares the
    // remainder with half a step. Example with step 10: 1195 gives q 119, twice 10 equals step, q
    // is odd, so 1200; 1185 stays 1180; -1195 gives -1200.
    auto halfEven = [](qint64 value, qint64 step) {
        qint64 q = value / step;
        const qint64 r = value % step;
        const qint64 twice = 2 * (r < 0 ? -r : r);
        const qint64 sign = value < 0 ? -1 : 1;
        if (twice > step || (twice == step && q % 2 != 0))
            q += sign;
        return q * step;
    };
    switch (entry) {
    case kToTenthRuble:
        return halfEven(c, 10);
    case kToRuble:
        return halfEven(c, 100);
    case kDown10:
    case kDown5: {
        // For a negative c, c % step is zero or negative, so negative prices pass unchanged; 1197
        // with step 5 has remainder 2 and gives 1195.
        const qint64 step = entry == kDown10 ? 10 : 5;
        const qint64 r = c % step;
        return r > 0 ? c - r : c;
    }
    // kToKopeck and kNoRounding land here: prices are already whole kopecks.
    default:
        return c;
    }
}

namespace {

using Int = __int128;

const QString kTooLarge = QStringLiteral("Слишком большое значение цены");

Int checkedMul(Int a, Int b)
{
    Int r = 0;
    // The GCC/Clang builtin stores the wrapped result and reports overflow; any overflow becomes
    // the "too large" PricingError instead of a wrong price.
    if (__builtin_mul_overflow(a, b, &r))
        throw PricingError(kTooLarge);
    return r;
}

Int checkedAdd(Int a, Int b)
{
    Int r = 0;
    if (__builtin_add_overflow(a, b, &r))
        throw PricingError(kTooLarge);
    return r;
}

// Returns a non-negative divisor; for gcd(0, 0) it returns 1, so Rational::make never divides by
// zero there, and 0/d reduces to 0/1.
Int gcd(Int a, Int b)
{
    if (a < 0)
        a = -a;
    while (b != 0) {
        const Int t = a % b;
        a = b;
        b = t < 0 ? -t : t;
    }
    return a == 0 ? 1 : a;
}

// An exact fraction; the denominator stays positive.
struct Rational {
    Int num = 0;
    Int den = 1;

    static Rational make(Int n, Int d)
    {
        if (d < 0) {
            n = -n;
            d = -d;
        }
        const Int g = gcd(n, d);
        return {n / g, d / g};
    }
    Rational operator+(const Rational& o) const
    {
        // Adds over the least common denominator to keep numbers small: 1/6 + 1/4 has g 2, l 3,
        // numerator 1·2 + 1·3 = 5, denominator 3·4 = 12, giving 5/12.
        const Int g = gcd(den, o.den);
        const Int l = den / g;
        return make(checkedAdd(checkedMul(num, o.den / g), checkedMul(o.num, l)), checkedMul(l, o.den));
    }
    Rational operator*(const Rational& o) const
    {
        // Cross-cancelling before multiplying keeps the 128-bit products as small as the result
        // allows.
        const Int g1 = gcd(num, o.den), g2 = gcd(o.num, den);
        return make(checkedMul(num / g1, o.num / g2), checkedMul(den / g2, o.den / g1));
    }
    Rational operator/(const Rational& o) const { return *this * make(o.den, o.num); }
};

Int pow10(int n)
{
    Int p = 1;
    for (int i = 0; i < n; ++i)
        p = checkedMul(p, 10);
    return p;
}

// A decimal text with an optional exponent ("12.5", "-1.5e-05") as an exact fraction.
Rational decimalOf(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        throw PricingError(QStringLiteral("Не число: %1").arg(text));
    const QString digits = m.captured(2) + m.captured(3);
    // The scale is the count of decimals minus the exponent: "-1.5e-05" has digits "15", scale 1 −
    // (−5) = 6, so −15/1000000.
    int scale = int(m.captured(3).size()) - m.captured(4).toInt();
    Int n = 0;
    for (QChar c : digits)
        n = checkedAdd(checkedMul(n, 10), c.unicode() - u'0');
    if (m.captured(1) == u"-")
        n = -n;
    // Beyond a billionth of a kopeck nothing can change a price; keep the fraction small.
    if (scale > 20) {
        // Dividing truncates towards zero; the cap of 38 keeps the power of ten inside the 128-bit
        // range.
        n /= pow10(qMin(scale - 20, 38));
        scale = 20;
    }
    // A negative scale multiplies instead: "12e3" has scale −3, giving 12000/1.
    if (scale < 0)
        return Rational::make(checkedMul(n, pow10(-scale)), 1);
    return Rational::make(n, pow10(scale));
}

// A value read from the database as a double means its 15 significant digits.
Rational exactOf(double v)
{
    // Fifteen significant digits give the decimal the value was stored as: 0.1 becomes exactly
    // 1/10, not the binary double's value. The 'g' form may write an exponent, which decimalOf
    // accepts.
    return decimalOf(QString::number(v, 'g', 15));
}

qint64 cutToKopecks(const Rational& r)
{
    // Example: 119599/1000 times 100 is 11959.9, cut to 11959 kopecks.
    const Int k = checkedMul(r.num, 100) / r.den; // towards zero
    // At most 18 nines keeps the kopecks within qint64.
    if (k > Int(999999999999999999LL) || k < -Int(999999999999999999LL))
        throw PricingError(kTooLarge);
    return qint64(k);
}

} // namespace

QString PercentOrZero(const QString& percentText)
{
    QString percent;
    if (!PercentAsTyped(percentText, &percent))
        return QStringLiteral("0");
    // The parentheses only guard text pasted into SQL; here the value goes to decimalOf, which
    // needs a bare "-2.5".
    return percent.remove(u'(').remove(u')');
}

qint64 ProviderPercentPrice(const LineValues& line, const QString& percentText, const QString& productName)
{
    const Rational hundred{100, 1};
    if (line.ownPercent != 0) {
        if (line.count == 0)
            throw PricingError(
                QStringLiteral("У товара \"%1\" нет количества: цену по проценту поставщика не рассчитать.\n"
                               "Цены накладной не изменены.")
                    .arg(productName));
        // Example: own percent 25 and vendor price 80 give a markup of 20; price without VAT 90
        // plus VAT 18 over count 2 (9) gives 119, that is 11900 kopecks.
        const Rational markup = Rational::make(line.ownPercent, 1) * exactOf(line.vendorPrice) / hundred;
        const Rational ndsPerUnit = exactOf(line.sumNds) / exactOf(line.count);
        return cutToKopecks(exactOf(line.priceNoNds) + markup + ndsPerUnit);
    }
    // A percent that is not a number counts as 0: the price with VAT stays unchanged. Percent 10
    // and price 108.7 give 119.57, or 11957.
    const Rational p = decimalOf(PercentOrZero(percentText));
    return cutToKopecks(exactOf(line.priceWithNds) * (p / hundred + Rational{1, 1}));
}

QString KopecksText(qint64 kopecks)
{
    const bool negative = kopecks < 0;
    // Negating the smallest qint64 would overflow; adding one before negating and after the cast
    // keeps it exact: −5 gives 5, written "-0.05".
    const quint64 a = negative ? quint64(-(kopecks + 1)) + 1 : quint64(kopecks);
    return (negative ? QStringLiteral("-") : QString()) + QString::number(a / 100) + u'.' +
           QString::number(a % 100).rightJustified(2, u'0');
}

bool ParseKopecks(const QString& text, qint64* kopecks)
{
    // At most 16 whole digits so multiplying by 100 fits in qint64; "119.6" pads its fraction to
    // "60", giving 11960. "119.605" and exponent forms are rejected.
    static const QRegularExpression form(QStringLiteral("^([+-]?)([0-9]{1,16})(?:\\.([0-9]{0,2}))?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    qint64 v = m.captured(2).toLongLong() * 100 + m.captured(3).leftJustified(2, u'0').toLongLong();
    if (m.captured(1) == u"-")
        v = -v;
    *kopecks = v;
    return true;
}

namespace {

const QString kSelectLines = QStringLiteral(
    "select INCOME_DETAIL_ID,outcome_price, provider_zakaz_detail_id, income_vendor_price, income_price_w_nds, "
    "income_price_no_nds, income_sum_nds, income_count from T_INCOME_DETAIL where income_head_id = :id");
const QString kUpdateLine =
    QStringLiteral("update T_INCOME_DETAIL set OUTCOME_PRICE = :OUTCOME_PRICE where INCOME_DETAIL_ID = "
                   ":OLD_INCOME_DETAIL_ID");

// All or nothing inside the shared transaction, which the program commits later.
template <class Work>
void atomically(db::Database& db, db::Transaction& tr, Work work)
{
    // A savepoint nests inside the caller's open transaction; releasing it on success keeps the
    // changes there, awaiting the caller's commit.
    db::ExecSQLText(db, tr, QStringLiteral("SAVEPOINT ZELVO_PRICING"));
    try {
        work();
    } catch (...) {
        // Failures while undoing are swallowed so that the exception of the work itself is the one
        // rethrown.
        try {
            db::ExecSQLText(db, tr, QStringLiteral("ROLLBACK TO SAVEPOINT ZELVO_PRICING"));
            db::ExecSQLText(db, tr, QStringLiteral("RELEASE SAVEPOINT ZELVO_PRICING"));
        } catch (...) {
        }
        throw;
    }
    db::ExecSQLText(db, tr, QStringLiteral("RELEASE SAVEPOINT ZELVO_PRICING"));
}

struct Priced {
    QVariant id;
    QVariant price; // decimal text, or NULL
};

void storePrices(db::Database& db, db::Transaction& tr, const std::vector<Priced>& prices)
{
    // One prepared query serves every line; both parameters are set anew before each exec.
    db::Query update(db, tr);
    update.setSql(kUpdateLine);
    for (const Priced& p : prices) {
        update.setParam(QStringLiteral("OUTCOME_PRICE"), p.price);
        update.setParam(QStringLiteral("OLD_INCOME_DETAIL_ID"), p.id);
        update.exec();
    }
}

double numberOf(const db::Query& q, const QString& name)
{
    const QVariant v = q.value(name);
    return v.isNull() ? 0.0 : v.toDouble();
}

// Reads each price as text so the kopecks are exact. A NULL price, or one that is not a decimal of
// at most two places, is left as it is.
void roundingPass(db::Database& db, db::Transaction& tr, int incomeHeadId, int rounding)
{
    std::vector<Priced> prices;
    db::Query q(db, tr);
    q.setSql(kSelectLines);
    q.setParam(QStringLiteral("id"), incomeHeadId);
    q.open();
    const int priceColumn = q.fieldIndex(QStringLiteral("OUTCOME_PRICE"));
    for (; !q.eof(); q.next()) {
        Priced p{q.value(QStringLiteral("INCOME_DETAIL_ID")), QVariant()};
        const QString text = q.valueText(priceColumn);
        qint64 kopecks = 0;
        if (text.isEmpty() || !ParseKopecks(text, &kopecks))
            continue;
        const qint64 rounded = RoundKopecks(kopecks, rounding);
        // Storing the value a line already has changes nothing.
        if (rounded == kopecks)
            continue;
        p.price = KopecksText(rounded);
        prices.push_back(p);
    }
    q.close();
    storePrices(db, tr, prices);
}

} // namespace

void RunPricingStatement(db::Database& db, db::Transaction& tr, int incomeHeadId, const QString& sql, int rounding)
{
    atomically(db, tr, [&] {
        // Counted inside the savepoint, before the update, so the check below compares with the
        // invoice as it stood.
        const qint64 lines = db::SelectValue(db, tr,
                                             QStringLiteral("select count(*) from T_INCOME_DETAIL where "
                                                            "income_head_id = :id"),
                                             {{QStringLiteral("id"), incomeHeadId}})
                                 .toLongLong();
        db::Statement update(db, tr);
        // The formula's text goes as it is: a ':' in it is not a parameter.
        update.prepareRaw(sql);
        update.execute({});
        // However the formula was written, it may only have priced this invoice's lines.
        const qint64 updated = update.rowsAffected();
        // Example: an invoice of 12 lines whose statement updated 0 or 40 rows throws here, and
        // the savepoint undoes the update.
        if (updated != lines)
            throw PricingError(QStringLiteral("Формула расценки затронула строк: %1, а в накладной строк: %2.\n"
                                              "Цены не изменены. Проверьте формулу в файле %3.")
                                   .arg(updated)
                                   .arg(lines)
                                   .arg(QString::fromUtf16(kFormulaFileName)));
        // Rounding runs in the same savepoint: its failure also undoes the formula's prices.
        roundingPass(db, tr, incomeHeadId, rounding);
    });
}

void PriceByFormula(db::Database& db, db::Transaction& tr, int incomeHeadId, const QString& expression,
                    const QString& percentText, int rounding)
{
    // FormulaStatement throws on a non-numeric percent before any database work starts.
    RunPricingStatement(db, tr, incomeHeadId, FormulaStatement(expression, percentText, incomeHeadId), rounding);
}

void PriceByProviderPercent(db::Database& db, db::Transaction& tr, int incomeHeadId, const QString& percentText,
                            int rounding)
{
    // Every price is computed before the first one is stored: a line that cannot be priced
    // leaves the invoice as it was.
    std::vector<Priced> prices;
    {
        db::Query q(db, tr);
        q.setSql(kSelectLines + QStringLiteral(" order by INCOME_DETAIL_ID"));
        q.setParam(QStringLiteral("id"), incomeHeadId);
        q.open();
        for (; !q.eof(); q.next()) {
            LineValues line;
            const QVariant own = q.value(QStringLiteral("PROVIDER_ZAKAZ_DETAIL_ID"));
            line.ownPercent = own.isNull() ? 0 : own.toInt();
            line.priceNoNds = numberOf(q, QStringLiteral("INCOME_PRICE_NO_NDS"));
            line.priceWithNds = numberOf(q, QStringLiteral("INCOME_PRICE_W_NDS"));
            line.vendorPrice = numberOf(q, QStringLiteral("INCOME_VENDOR_PRICE"));
            line.sumNds = numberOf(q, QStringLiteral("INCOME_SUM_NDS"));
            line.count = numberOf(q, QStringLiteral("INCOME_COUNT"));
            const QVariant id = q.value(QStringLiteral("INCOME_DETAIL_ID"));
            QString name;
            // The product's name is fetched only for a line whose pricing is about to throw, for
            // the message.
            if (line.ownPercent != 0 && line.count == 0)
                name = db::SelectValue(db, tr,
                                       QStringLiteral("select PRODUCT_NAME from T_INCOME_DETAIL where "
                                                      "INCOME_DETAIL_ID = :id"),
                                       {{QStringLiteral("id"), id}})
                           .toString();
            // The rounding of a price just computed is the rounding of the price stored: one write.
            prices.push_back({id, KopecksText(RoundKopecks(ProviderPercentPrice(line, percentText, name), rounding))});
        }
    }
    // Only the writes need the savepoint: the reading above changed nothing.
    atomically(db, tr, [&] { storePrices(db, tr, prices); });
}

} // namespace zelvo::receiving
