// Report engine against bare painting of the same cells onto the same PDF device, in one run.
//   report_bench [OUTPUT_FOLDER=$TMPDIR]
// 1) the example invoice with 1,000 lines to PDF; 2) a price extract of 50 pages to PDF.
// Prints milliseconds of both, pages, and the engine's time over the bare painting's.
#include "platform/report/Report.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>

using namespace zelvo;
using namespace zelvo::report;

namespace {

struct Row {
    QString name, measure;
    double qty, price;
};

// Names cycle through the four entries, and the series suffix 1000+i makes every row's name
// distinct. Quantities run 1 to 12, prices 1.00 to 900.99. For i = 3: "Но-шпа табл. 40мг №20
// (серия 1003)", quantity 4, price 1 + 111/100 = 2.11.
QList<Row> makeRows(int n)
{
    const QStringList names = {QStringLiteral("Аспирин табл. 500мг №10"),
                               QStringLiteral("Парацетамол сироп 100мл для детей с 3 месяцев, флакон темного стекла"),
                               QStringLiteral("Но-шпа табл. 40мг №20"), QStringLiteral("Витамин D3 капли 10мл")};
    QList<Row> rows;
    for (int i = 0; i < n; ++i)
        rows.append({names[i % names.size()] + QStringLiteral(" (серия %1)").arg(1000 + i), QStringLiteral("уп."),
                     double(1 + i % 12), 1 + (i * 37 % 90000) / 100.0});
    return rows;
}

// Holds a pointer, not a copy: the list must outlive the source, and a list replaced after the
// resolver was set is what the next prepare reads. Any field name other than the first three
// returns the price.
class RowsSource : public DataSource {
public:
    explicit RowsSource(const QList<Row>* rows) : m_rows(rows) {}
    QStringList fieldNames() const override
    {
        return {QStringLiteral("PRODUCT_NAME"), QStringLiteral("MEASURE_NAME"), QStringLiteral("QUANTITY"),
                QStringLiteral("PRICE")};
    }
    void first() override { m_i = 0; }
    bool eof() const override { return m_i >= m_rows->size(); }
    void next() override { ++m_i; }
    QVariant value(const QString& f) const override
    {
        const Row& r = (*m_rows)[m_i];
        if (f == u"PRODUCT_NAME")
            return r.name;
        if (f == u"MEASURE_NAME")
            return r.measure;
        if (f == u"QUANTITY")
            return r.qty;
        return r.price;
    }

private:
    const QList<Row>* m_rows;
    qsizetype m_i = 0;
};

class HeadSource : public DataSource {
public:
    QStringList fieldNames() const override
    {
        // Exactly one record: first() clears eof and the first next() sets it, whatever the report
        // asks.
        return {QStringLiteral("DOC_NUMBER"), QStringLiteral("DOC_DATE"), QStringLiteral("PROVIDER_NAME"),
                QStringLiteral("CLIENT_NAME"), QStringLiteral("ORDER_NUMBER")};
    }
    void first() override { m_eof = false; }
    bool eof() const override { return m_eof; }
    void next() override { m_eof = true; }
    QVariant value(const QString& f) const override
    {
        if (f == u"DOC_NUMBER")
            return QStringLiteral("А-1045");
        if (f == u"DOC_DATE")
            return QDate(2026, 12, 11);
        if (f == u"PROVIDER_NAME")
            return QStringLiteral(
                "ООО «Фармацевтическая компания Северо-Запад», 190000, Санкт-Петербург, ул. Заводская, д. 12");
        if (f == u"CLIENT_NAME")
            return QStringLiteral("Аптека № 7, ИНН 7801234567");
        return QStringLiteral("318");
    }

private:
    bool m_eof = false;
};

QByteArray readExample(const QString& name)
{
    // The folder comes from the ZELVO_REPORT_EXAMPLES macro; a missing file ends the whole process
    // with status 1.
    QFile f(QStringLiteral(ZELVO_REPORT_EXAMPLES) + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
    return f.readAll();
}

// The least the engine has to do: the same cells with their frames, painted straight onto a
// PDF page by page.
double bareMs(const QList<Row>& rows, const QString& file, int rowsPerPage, int columns)
{
    QElapsedTimer t;
    t.start();
    QPdfWriter w(file);
    w.setResolution(300);
    w.setPageSize(QPageSize(QPageSize::A4));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    // Device pixels per millimetre at 300 dpi, about 11.81, so every layout figure below is
    // written in millimetres.
    const double k = 300 / 25.4;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(9);
    p.setFont(font);
    // Rows start 20 mm from the top and take 6 mm each: 40 rows end at 260 mm, inside the 297 mm
    // of A4.
    double y = 20;
    int onPage = 0;
    for (int i = 0; i < rows.size(); ++i) {
        if (onPage == rowsPerPage) {
            w.newPage();
            onPage = 0;
            y = 20;
        }
        const Row& r = rows[i];
        const QString cells[] = {QString::number(i + 1),
                                 r.name,
                                 r.measure,
                                 QString::number(r.qty),
                                 QString::number(r.price, 'f', 2),
                                 QString::number(r.qty * r.price, 'f', 2)};
        double x = 15;
        // The six widths add up to 185 mm from x = 15, ending at 200 mm of the 210 mm page; with 4
        // columns only the first 130 mm are used.
        const double widths[] = {10, 85, 15, 20, 25, 30};
        for (int c = 0; c < columns; ++c) {
            const QRectF cell(x * k, y * k, widths[c] * k, 6 * k);
            p.drawRect(cell);
            // The inset is in device pixels, not millimetres, so the text keeps about a sixth of a
            // millimetre from the frame.
            p.drawText(cell.adjusted(2, 1, -2, -1), Qt::AlignVCenter | Qt::TextWordWrap, cells[c]);
            x += widths[c];
        }
        y += 6;
        ++onPage;
    }
    // Ending the painter finishes the PDF, so the file's completion is inside the timed figure.
    p.end();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Lets QApplication start without a display, unless the caller already chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();

    // 1) invoice, 1,000 lines.
    const QList<Row> invoiceRows = makeRows(1000);
    QElapsedTimer t;
    t.start();
    Report invoice;
    invoice.loadTemplate(readExample(QStringLiteral("invoice.xml")));
    // Names other than the two datasets get nullptr; both sources read invoiceRows through a
    // reference held by the lambda.
    invoice.setDataSetResolver([&](const QString& name) -> std::unique_ptr<DataSource> {
        if (name == u"fmIncomeHead.qDetail")
            return std::make_unique<RowsSource>(&invoiceRows);
        if (name == u"fmIncomeHead.qDataSet")
            return std::make_unique<HeadSource>();
        return nullptr;
    });
    invoice.prepare();
    // Read from the same timer as the total, so the invoice figure includes template loading and
    // prepare.
    const double prepareMs = t.nsecsElapsed() / 1e6;
    invoice.exportPdf(dir + QStringLiteral("/bench_invoice.pdf"));
    const double invoiceMs = t.nsecsElapsed() / 1e6;
    // 40 rows a page and all six columns, against the engine's own layout.
    const double invoiceBare = bareMs(invoiceRows, dir + QStringLiteral("/bench_invoice_bare.pdf"), 40, 6);
    std::printf("invoice 1000 lines: %d pages, report %.0f ms (prepare %.0f ms), bare painting %.0f ms, ratio %.2f "
                "(target < 2000 ms)\n",
                invoice.pageCount(), invoiceMs, prepareMs, invoiceBare, invoiceMs / invoiceBare);

    // 2) price extract, 50 pages.
    const QByteArray priceTemplate = readExample(QStringLiteral("price-extract.xml"));
    QList<Row> priceRows = makeRows(2400);
    Report price;
    price.loadTemplate(priceTemplate);
    price.setDataSetResolver([&](const QString& name) -> std::unique_ptr<DataSource> {
        return name == u"fmPriceDetail.qDataSet" ? std::make_unique<RowsSource>(&priceRows) : nullptr;
    });
    price.prepare();
    // As many rows as fill 50 pages exactly, then the timed run.
    int perPage = int(priceRows.size() / price.pageCount());
    // Rows per page from a trial run, truncated: if 2400 rows gave 48 pages, perPage is 50 and the
    // list becomes 2500 rows.
    priceRows = makeRows(perPage * 50);
    price.prepare();
    // Adds half a page of rows until prepare gives at least 50 pages, so the final count can
    // exceed 50.
    while (price.pageCount() < 50) {
        priceRows = makeRows(int(priceRows.size()) + perPage / 2);
        price.prepare();
    }
    t.restart();
    // Prepare is repeated inside the timed span so the price figure, like the invoice's, covers
    // layout and export.
    price.prepare();
    price.exportPdf(dir + QStringLiteral("/bench_price.pdf"));
    const double priceMs = t.nsecsElapsed() / 1e6;
    // The bare run puts perPage rows on each page with four columns, so its page count can differ
    // from the report's.
    const double priceBare = bareMs(priceRows, dir + QStringLiteral("/bench_price_bare.pdf"), perPage, 4);
    std::printf(
        "price extract: %d pages (%lld rows), report %.0f ms, bare painting %.0f ms, ratio %.2f (target < 5000 ms)\n",
        price.pageCount(), static_cast<long long>(priceRows.size()), priceMs, priceBare, priceMs / priceBare);
    return 0;
}
