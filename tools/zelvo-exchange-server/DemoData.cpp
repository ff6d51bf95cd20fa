/*
 * Generates a demo exchange folder. It writes price.txt, otkaz.txt, income.txt and url.txt as
 * Windows-1251 lines of '|'-separated fields ending in CRLF, creates the orders and files
 * subfolders, and deletes state. GenerateDemo first builds max(lines, 8) products with MakeProduct
 * from one fixed-seed Lcg, then draws the per-line price fields from the same generator, so the
 * order of Below calls fixes every value. The first products are reused for the refusal and
 * invoice lines. Only the dates depend on the day of the run.
 */
#include "tools/zelvo-exchange-server/DemoData.h"

#include "core/Locale.h"
#include "platform/text/Cp1251.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace zelvo::exchange_server {
namespace {

// The 24 bases, 10 forms and 10 makers give 2400 products before MakeProduct starts adding series
// suffixes to names.
const std::array<const char*, 24> kBases = {"Анальгин",   "Парацетамол", "Аспирин",      "Но-шпа",
                                            "Цитрамон",   "Ибупрофен",   "Амоксициллин", "Лоратадин",
                                            "Омепразол",  "Эналаприл",   "Валидол",      "Корвалол",
                                            "Нурофен",    "Супрастин",   "Мезим форте",  "Фестал",
                                            "Смекта",     "Арбидол",     "Кагоцел",      "Уголь активированный",
                                            "Диклофенак", "Левомеколь",  "Називин",      "Аскорбиновая кислота"};
const std::array<const char*, 10> kForms = {
    "табл. 500 мг №10",    "табл. 0,5 г №20",       "капс. 250 мг №16",          "р-р д/ин. 2 мл №5",
    "сироп 100 мл",        "мазь 5% 30 г",          "пор. д/приг. р-ра 3 г №10", "капли назал. 0,05% 10 мл",
    "табл. п/о 40 мг №30", "супп. рект. 100 мг №10"};
struct Maker {
    const char* vendor;
    const char* country;
};
const std::array<Maker, 10> kMakers = {{{"Фармстандарт", "Россия"},
                                        {"Озон", "Россия"},
                                        {"Верофарм", "Россия"},
                                        {"Татхимфармпрепараты", "Россия"},
                                        {"Берлин-Хеми", "Германия"},
                                        {"КРКА", "Словения"},
                                        {"Тева", "Израиль"},
                                        {"Санофи", "Франция"},
                                        {"Гедеон Рихтер", "Венгрия"},
                                        {"Борисовский ЗМП", "Беларусь"}}};
// The product groups of the demonstration database (zelvo-db --demo), number for number, so the
// group list of a workstation that loaded this price shows each group once, under its own name.
const std::array<const char*, 12> kGroups = {
    "Анальгетики", "Антибиотики",  "Антигистаминные", "Гастроэнтерология", "Кардиология", "Неврология",
    "Витамины",    "Дерматология", "Офтальмология",   "Простуда и грипп",  "Антисептики", "Эндокринология",
};
const std::array<const char*, 3> kMeasures = {"уп.", "фл.", "шт."};

// Written into the ninth field of every price line.
constexpr int kPriceListId = 1001;

// Deterministic, so two demo folders made with the same size are identical.
struct Lcg {
    // The seed is fixed, so every run yields the same sequence. Next drops the low 8 bits, whose
    // period is short in a power-of-two LCG.
    std::uint32_t state = 20240601u;
    std::uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    // Returns 0 to n-1; n must be positive. For example, Below(3) yields 0, 1 or 2.
    int Below(int n) { return int(Next() % std::uint32_t(n)); }
};

QString Money(std::int64_t kopecks)
{
    // Formats kopecks as rubles with a '.' and two-digit kopecks: 12345 gives "123.45" and 1005
    // gives "10.05". Callers here pass only positive amounts.
    return QStringLiteral("%1.%2").arg(kopecks / 100).arg(kopecks % 100, 2, 10, QLatin1Char('0'));
}

struct Product {
    QString code, name, vendor, country, measure;
    std::int64_t price = 0;
};

Product MakeProduct(int i, Lcg& rnd)
{
    Product p;
    // The base cycles fastest and the form advances every 24 products. The maker index is offset
    // by the base so makers vary within a block. For i = 25: base 1, form 1, maker (0 + 1) % 10 =
    // 1.
    const int base = i % int(kBases.size());
    const int form = (i / int(kBases.size())) % int(kForms.size());
    const int maker = (i / int(kBases.size() * kForms.size()) + base) % int(kMakers.size());
    // For i = 0 the code is "Z000001". Codes are padded to six digits and are unique per index.
    p.code = QStringLiteral("Z%1").arg(i + 1, 6, 10, QLatin1Char('0'));
    p.name = QString::fromUtf8(kBases[base]) + QLatin1Char(' ') + QString::fromUtf8(kForms[form]);
    // From i = 2400 on, names would repeat, so a series number i / 2400 is appended; i = 2400
    // gives "(серия 1)".
    if (i >= int(kBases.size() * kForms.size() * kMakers.size()))
        p.name += QStringLiteral(" (серия %1)").arg(i / int(kBases.size() * kForms.size() * kMakers.size()));
    p.vendor = QString::fromUtf8(kMakers[maker].vendor);
    p.country = QString::fromUtf8(kMakers[maker].country);
    p.measure = QString::fromUtf8(kMeasures[form % kMeasures.size()]);
    // Prices run from 1000 to 199999 kopecks (10.00 to 1999.99). This is the one generator draw
    // per product.
    p.price = 1000 + rnd.Below(199000);
    return p;
}

void WriteLines(const std::filesystem::path& file, const QStringList& lines)
{
    // Binary mode keeps the explicit "\r\n" unchanged, and trunc replaces any earlier file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    for (const QString& line : lines) {
        const QByteArray bytes = cp1251::encode(line);
        out.write(bytes.constData(), bytes.size());
        out.write("\r\n", 2);
    }
    // Checking the stream once after all writes catches a failure in any of them.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace

void GenerateDemo(const std::filesystem::path& root, int lines)
{
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(root / "orders");
    std::filesystem::create_directories(root / "files");
    // New demo answers: every point is to receive them again.
    std::filesystem::remove_all(root / "state");
    Lcg rnd;
    std::vector<Product> products;
    // At least 8 products are made even for lines = 0, because the refusal lines read products 0–3
    // and the invoice lines start at 4.
    products.reserve(std::size_t(std::max(lines, 8)));
    for (int i = 0; i < std::max(lines, 8); ++i)
        products.push_back(MakeProduct(i, rnd));

    // The expiry date is two years from today in a fixed dd.MM.yyyy form, unlike the
    // locale-formatted dates of the other files.
    const QString expiry = QDate::currentDate().addYears(2).toString(QStringLiteral("dd.MM.yyyy"));
    QStringList price;
    for (int i = 0; i < lines; ++i) {
        const Product& p = products[std::size_t(i)];
        // The group number is drawn from 1 to 12, and its name is taken from kGroups[group - 1],
        // so number and name always match.
        const int group = 1 + rnd.Below(int(kGroups.size()));
        const int count = rnd.Below(500);
        const bool packed = rnd.Below(3) != 0;
        // Elements of a braced list are evaluated left to right, so the Below calls inside it also
        // run in a fixed order and keep the output deterministic.
        price << QStringList{p.name,
                             p.vendor,
                             p.country,
                             p.code,
                             Money(p.price),
                             QString::number(group),
                             QString::fromUtf8(kGroups[std::size_t(group - 1)]),
                             expiry,
                             QString::number(kPriceListId),
                             QString::number(count),
                             QString::number(rnd.Below(2)),
                             p.measure,
                             QString::number(rnd.Below(4) == 0 ? 20 : 10),
                             QString::number(rnd.Below(3)),
                             packed ? QString::number(10 * (1 + rnd.Below(3))) : QString(),
                             QString::number(rnd.Below(2)),
                             rnd.Below(2) ? Money(p.price - p.price / 10) : QString()}
                     .join(QLatin1Char('|'));
    }
    WriteLines(root / "price.txt", price);

    // Refusal numbers are read with the workstation's own decimal separator and
    // invoice dates in its short date format: whole rubles need no separator,
    // and the date is written by the same rules the workstation reads with.
    const QString today = zelvo::core::FormatDate(QDate::currentDate());
    // Two refusals, 501 and 502, with two lines each. (p.price + 99) / 100 rounds kopecks up to
    // whole rubles, so 12301 gives 124.
    QStringList otkaz;
    for (int r = 0; r < 2; ++r) {
        const int id = 501 + r;
        for (int l = 0; l < 2; ++l) {
            const Product& p = products[std::size_t(r * 2 + l)];
            otkaz << QStringList{QString::number(id),
                                 today,
                                 QStringLiteral("ОТК-%1").arg(id),
                                 r == 0 ? QStringLiteral("Нет в наличии")
                                        : QStringLiteral("Отказ поставщика, товар снят"),
                                 p.code,
                                 p.name,
                                 p.vendor,
                                 QString::number((p.price + 99) / 100),
                                 QString::number(1 + l),
                                 QString::number(3 + l)}
                         .join(QLatin1Char('|'));
        }
    }
    WriteLines(root / "otkaz.txt", otkaz);

    // Invoices: two keys, lines of one invoice together; "." in the numbers.
    QStringList income;
    const int keys[] = {7001, 7002};
    // Invoice lines take products from index 4 on, and the index wraps with % when there are only
    // 8 products.
    int productIndex = 4;
    for (int k = 0; k < 2; ++k) {
        const int linesInInvoice = k == 0 ? 3 : 2;
        for (int l = 0; l < linesInInvoice; ++l) {
            const Product& p = products[std::size_t(productIndex++ % int(products.size()))];
            const std::int64_t count = 5 + 5 * l;
            const std::int64_t noNds = p.price;
            const std::int64_t ndsPercent = 10;
            // Integer arithmetic truncates. For a price of 12345: withNds = 12345 + 1234 = 13579;
            // at count 5, sumWith = 67895 and sumNds = 67895 − 61725 = 6170.
            const std::int64_t withNds = noNds + noNds * ndsPercent / 100;
            const std::int64_t sumWith = withNds * count;
            const std::int64_t sumNds = sumWith - noNds * count;
            // productIndex has already been advanced here. The barcode is "46" followed by
            // 1000000000 + productIndex padded to 11 digits, so the first is "4601000000005".
            income << QStringList{QString::number(keys[k]),
                                  QStringLiteral("РН-%1").arg(keys[k]),
                                  today,
                                  p.code,
                                  QString::number(count),
                                  Money(noNds),
                                  QString::number(ndsPercent),
                                  Money(withNds),
                                  Money(sumNds),
                                  Money(sumWith),
                                  QStringLiteral("46%1").arg(1000000000 + productIndex, 11, 10, QLatin1Char('0')),
                                  p.vendor,
                                  p.country,
                                  p.name,
                                  Money(noNds - noNds / 20),
                                  QString::number(25),
                                  QStringLiteral("АБ%1").arg(1000 + productIndex)}
                          .join(QLatin1Char('|'));
        }
    }
    WriteLines(root / "income.txt", income);
    // url.txt holds the single word "none".
    WriteLines(root / "url.txt", {QStringLiteral("none")});
}

} // namespace zelvo::exchange_server
