// What a report puts on paper: text, paging with page totals, copies, groups, exports.
#include "ReportTestEnv.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/report/Engine.h"
#include "tests/support/TestDb.h"

#include <QFile>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvo;
using namespace zelvo::report;
using namespace zelvo::reporttest;

namespace {

// Inserts three reports with 3, 2 and 1 copies, so their sum is 6 and two of them have fewer than
// 3 copies.
void addReports(test::TestDb& db)
{
    const struct {
        int id;
        const char16_t* name;
        int copies;
    } rows[] = {{1, u"Счет-фактура", 3}, {2, u"Акт сверки", 2}, {3, u"Заявка поставщику", 1}};
    // One prepared insert, executed once per row with new parameters.
    db::Query q(db.db(), db.tr());
    q.setSql(
        QStringLiteral("insert into T_REPORT (REPORT_ID, REPORT_NAME, REPORT_COPIES) values (:ID, :NAME, :COPIES)"));
    for (const auto& r : rows) {
        q.setParam(QStringLiteral("ID"), r.id);
        q.setParam(QStringLiteral("NAME"), QString::fromUtf16(r.name));
        q.setParam(QStringLiteral("COPIES"), r.copies);
        q.exec();
    }
    // The rows are committed before any report queries them.
    db.tr().commitRetaining();
}

// Lists T_REPORT by name between a header and a summary. Inside the XML the > of the expression is
// written &gt;. SUM adds REPORT_COPIES over all rows, TESTUPPER exists only once
// registerTestFunctions has run, and the page footer prints the page number and the page count.
const QByteArray reportList = R"(<?xml version="1.0" encoding="UTF-8"?>
<report version="1" name="Список отчетов">
  <page size="A4" left="15" top="10" right="10" bottom="10"/>
  <query name="qReports">select REPORT_NAME, REPORT_COPIES from T_REPORT order by REPORT_NAME</query>
  <band type="title" height="12">
    <text x="0" y="0" width="185" height="10" size="14" style="bold" align="center">Список отчетов на [Printed]</text>
  </band>
  <band type="master-header" height="7">
    <text x="0" y="0" width="120" height="7" frame="ltrb" style="bold">Отчет</text>
    <text x="120" y="0" width="30" height="7" frame="ltrb" style="bold" align="right">Копий</text>
  </band>
  <band type="master" dataset="qReports" height="6">
    <text x="0" y="0" width="120" height="6" frame="ltrb">[qReports."REPORT_NAME"]</text>
    <text x="120" y="0" width="30" height="6" frame="ltrb" align="right">[qReports.REPORT_COPIES]</text>
  </band>
  <band type="summary" height="14">
    <text x="0" y="1" width="150" height="6" align="right">Всего копий: [SUM(qReports.REPORT_COPIES)]</text>
    <text x="0" y="7" width="150" height="6">[TESTUPPER('сумма')] [qReports.REPORT_COPIES &gt; 0 ? 'есть' : 'нет']</text>
  </band>
  <band type="page-footer" height="6">
    <text x="0" y="0" width="185" height="5" align="right" size="8">Страница [Page] из [TotalPages]</text>
  </band>
</report>
)";

// Registers TESTUPPER, which upper-cases its first argument; with no argument args.value(0) is
// null and the result is an empty string.
void registerTestFunctions()
{
    RegisterFunction({QStringLiteral("TESTUPPER"), QStringLiteral("Тест"), QStringLiteral("Текст заглавными буквами."),
                      [](const QVariantList& args) { return QVariant(args.value(0).toString().toUpper()); }});
}

} // namespace

TEST(ReportOutput, PdfHoldsTheExpectedText)
{
    test::TestDb db;
    addReports(db);
    // The summary calls TESTUPPER, so it is registered before prepare.
    registerTestFunctions();
    QTemporaryDir dir;
    Report report;
    report.loadTemplate(reportList);
    report.setDatabase(&db.db(), &db.tr());
    report.setQueryUser(QStringLiteral("ZREPORT"), {});
    // Printed is a template variable and is set before prepare.
    report.setVariable(QStringLiteral("Printed"), QStringLiteral("13.12.2026"));
    report.prepare();
    // Three rows fit on one page.
    ASSERT_EQ(report.pageCount(), 1);
    const QString pdf = dir.filePath(QStringLiteral("list.pdf"));
    report.exportPdf(pdf);
    // Rows come sorted by name and the sum is 2 + 1 + 3 = 6; the expected нет pins what the
    // comparison on REPORT_COPIES yields in the summary band.
    const QStringList expected = {
        QStringLiteral("Список отчетов на 13.12.2026"),
        QStringLiteral("Отчет Копий"),
        QStringLiteral("Акт сверки 2"),
        QStringLiteral("Заявка поставщику 1"),
        QStringLiteral("Счет-фактура 3"),
        QStringLiteral("Всего копий: 6"),
        QStringLiteral("СУММА нет"),
        QStringLiteral("Страница 1 из 1"),
    };
    // The whole page is compared line by line, so any extra, missing or reordered line fails.
    EXPECT_EQ(PageLines(PdfText(pdf)), expected);

    // The same pages as HTML and as an OpenDocument text.
    const QString html = dir.filePath(QStringLiteral("list.html"));
    // The exports reuse the pages prepared once above.
    report.exportHtml(html);
    const QString htmlText = QString::fromUtf8(ReadFile(html));
    if (const QByteArray shot = qgetenv("ZELVO_SCREENSHOT_DIR"); !shot.isEmpty())
        QFile::copy(html, QString::fromLocal8Bit(shot) + QStringLiteral("/list.html"));
    for (const QString& s : {QStringLiteral("Заявка поставщику"), QStringLiteral("Всего копий: 6")})
        EXPECT_TRUE(htmlText.contains(s)) << s;
    const QString odt = dir.filePath(QStringLiteral("list.odt"));
    report.exportOdt(odt);
    // An OpenDocument file is a ZIP package, whose bytes start with PK.
    EXPECT_TRUE(ReadFile(odt).startsWith("PK"));
}

TEST(ReportOutput, CopiesArePrintedCollated)
{
    test::TestDb db;
    addReports(db);
    registerTestFunctions();
    QTemporaryDir dir;
    // Two pages: one report per page.
    QByteArray tpl = reportList;
    // new-page on the master band gives each row its own page, and the filter below keeps the
    // reports with 2 and 1 copies, so two pages.
    tpl.replace("<band type=\"master\" dataset=\"qReports\" height=\"6\">",
                "<band type=\"master\" dataset=\"qReports\" height=\"6\" new-page=\"1\">");
    // The < in the SQL is written &lt; because the query sits inside XML.
    tpl.replace("order by REPORT_NAME", "where REPORT_COPIES &lt; 3 order by REPORT_NAME");
    Report report;
    report.loadTemplate(tpl);
    report.setDatabase(&db.db(), &db.tr());
    report.setQueryUser(QStringLiteral("ZREPORT"), {});
    report.setVariable(QStringLiteral("Printed"), QStringLiteral("13.12.2026"));
    report.prepare();
    ASSERT_EQ(report.pageCount(), 2);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath(QStringLiteral("copies.pdf"));
    printer.setOutputFileName(pdf);
    // Three copies of a two-page report: six pages, expected in the order 1, 2, 1, 2, 1, 2.
    report.print(3, &printer);
    // pdftotext ends each page with a form feed, so the split leaves an empty last piece, which is
    // dropped.
    QStringList pages = PdfText(pdf).split(QLatin1Char('\f'));
    if (pages.size() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    QStringList footers;
    for (const QString& p : pages)
        footers << PageLines(p).value(PageLines(p).size() - 1);
    const QString one = QStringLiteral("Страница 1 из 2"), two = QStringLiteral("Страница 2 из 2");
    EXPECT_EQ(footers, QStringList({one, two, one, two, one, two}));
}

// Printing where no printer is set up says so, instead of naming a printer with no name.
TEST(ReportOutput, WithoutAPrinterPrintingSaysThatNoneIsSetUp)
{
    Report report;
    report.loadTemplate(reportList);
    report.setVariable(QStringLiteral("Printed"), QStringLiteral("13.12.2026"));
    // No reports are added, so the query returns no rows, which does not stop prepare.
    test::TestDb db;
    report.setDatabase(&db.db(), &db.tr());
    report.setQueryUser(QStringLiteral("ZREPORT"), {});
    report.prepare();
    // What Qt gives without any printer: a PDF printer that has no file to write to.
    QPrinter fileless(QPrinter::HighResolution);
    // A PDF printer with no output file name has nowhere to write, and print must report that as
    // no printer set up.
    fileless.setOutputFormat(QPrinter::PdfFormat);
    fileless.setOutputFileName(QString());
    // The list starts with the fileless printer; a null entry for the default printer is added
    // only where no printer exists, so a real printer is never sent a job.
    std::vector<QPrinter*> printers{&fileless};
    // The default printer of this machine too, when it has none (a build machine usually).
    if (QPrinterInfo::availablePrinterNames().isEmpty())
        printers.push_back(nullptr);
    for (QPrinter* printer : printers) {
        SCOPED_TRACE(printer ? "a PDF printer without a file" : "the default printer");
        try {
            // print must throw ReportError for every printer in the list; a normal return counts
            // as a failure.
            report.print(1, printer);
            ADD_FAILURE() << "printed";
        } catch (const ReportError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("не настроен ни один принтер"))) << e.message();
            // The message must not quote an empty printer name in guillemets.
            EXPECT_FALSE(e.message().contains(QStringLiteral("«»"))) << e.message();
        }
    }
}

// A window's query of 1,000 rows over many pages: every row once, each page's total the sum of
// its rows, the grand total the sum of all; the window's current row stays where it was.
TEST(ReportOutput, ThousandRowsPageWithPageTotals)
{
    // A database with 1000 price rows; exactly 1000 printed rows are expected below.
    test::TestDb db(1000);
    db::DataSet prices(db.db(), db.tr());
    prices.setSelectSql(QStringLiteral("select PRICE_ID, PRODUCT_NAME, PRODUCT_PRICE from T_PRICE order by PRICE_ID"));
    prices.open();
    // The data set is moved off its first row and that row's id kept, to check that preparing the
    // report leaves the position alone.
    prices.setRecNo(7);
    const QVariant currentId = prices.fieldValue(QStringLiteral("PRICE_ID"));
    // The grand total as the database computes it, compared with the printed one later.
    const double total =
        db::SelectValue(db.db(), db.tr(), QStringLiteral("select sum(PRODUCT_PRICE) from T_PRICE")).toDouble();

    // Each row prints #id, the name and the price. The page footer's SUM is expected to hold only
    // that page's rows and the summary's SUM all rows; the loop below checks both.
    const QByteArray tpl = R"(<report version="1" name="Прайс">
  <page size="A4" left="10" top="10" right="10" bottom="10"/>
  <band type="page-header" height="6">
    <text x="0" y="0" width="190" height="6" style="bold">Прайс-лист</text>
  </band>
  <band type="master" dataset="fmPriceHead.qDataSet" alias="q" height="5">
    <text x="0" y="0" width="20" height="5">#[q.PRICE_ID]</text>
    <text x="20" y="0" width="120" height="5" stretch="1">[q.PRODUCT_NAME]</text>
    <text x="140" y="0" width="40" height="5" align="right" format="fixed:2">[q.PRODUCT_PRICE]</text>
  </band>
  <band type="summary" height="6">
    <text x="0" y="0" width="180" height="6" align="right" format="fixed:2">Итого: [SUM(q.PRODUCT_PRICE)]</text>
  </band>
  <band type="page-footer" height="10">
    <text x="0" y="0" width="180" height="5" align="right" format="fixed:2">Итого по странице: [SUM(q.PRODUCT_PRICE)]</text>
    <text x="0" y="5" width="180" height="5" align="right">Лист [Page]</text>
  </band>
</report>)";
    Report report;
    report.loadTemplate(tpl);
    // Only the window's data set name resolves; any other name gets no source.
    report.setDataSetResolver([&](const QString& name) -> std::unique_ptr<DataSource> {
        if (name == QStringLiteral("fmPriceHead.qDataSet"))
            return MakeDataSetSource(prices);
        return nullptr;
    });
    report.prepare();
    // Still the same row as before prepare.
    EXPECT_EQ(prices.fieldValue(QStringLiteral("PRICE_ID")), currentId);
    // 1000 rows of 5 mm need many A4 pages, more than 10.
    ASSERT_GT(report.pageCount(), 10);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("prices.pdf"));
    report.exportPdf(pdf);
    QStringList pages = PdfText(pdf).split(QLatin1Char('\f'));
    if (pages.size() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    // One text piece per prepared page, so pages[p] is page p + 1 of the report.
    ASSERT_EQ(pages.size(), report.pageCount());
    // A row line: # and the id, the name, then a price with a comma and two decimals, possibly
    // negative, at the end. Footer and summary lines do not start with # and never match.
    const QRegularExpression row(QStringLiteral("^#(\\d+) .* (-?\\d+,\\d\\d)$"));
    // Turns a printed number back into a double: spaces between digit groups go and the comma
    // becomes a point, so "1 234,50" gives 1234.5.
    auto number = [](QString s) {
        return s.remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    };
    int rows = 0;
    // -1 marks that no grand total line was found; pageTotal works the same way per page.
    double grand = -1;
    for (int p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p + 1);
        double pageSum = 0, pageTotal = -1;
        for (const QString& line : PageLines(pages[p])) {
            if (const auto m = row.match(line); m.hasMatch()) {
                ++rows;
                pageSum += number(m.captured(2));
            } else if (line.startsWith(QStringLiteral("Итого по странице: "))) {
                // 19 is the length of "Итого по странице: " with its trailing space; the 7 below
                // is the length of "Итого: ".
                pageTotal = number(line.mid(19));
            } else if (line.startsWith(QStringLiteral("Итого: "))) {
                grand = number(line.mid(7));
            }
        }
        // Within half a kopeck, so rounding to two decimals does not fail the test.
        EXPECT_NEAR(pageTotal, pageSum, 0.005);
        // Each page also prints its own number.
        EXPECT_TRUE(PageLines(pages[p]).contains(QStringLiteral("Лист %1").arg(p + 1)));
    }
    // Every row printed once: none lost or repeated at page breaks.
    EXPECT_EQ(rows, 1000);
    EXPECT_NEAR(grand, total, 0.005);
}

// Groups with their footers, a detail band over the template's own query following its master,
// and a band over the data source a report function binds while the report runs.
TEST(ReportOutput, GroupsDetailsAndRunTimeBinding)
{
    test::TestDb db;
    addReports(db);
    // Links: report 1 has two forms, report 3 one, report 2 none; the detail band prints them
    // under their report.
    db::Query link(db.db(), db.tr());
    link.setSql(
        QStringLiteral("insert into T_REPORT_LINK (REPORT_LINK_ID, REPORT_ID, FORM_CLASS_NAME) values (:I, :R, :C)"));
    const struct {
        int id, report;
        const char* cls;
    } links[] = {{1, 1, "TfmIncomeHead"}, {2, 1, "TfmMain"}, {3, 3, "TfmProviderZakazHead"}};
    for (const auto& l : links) {
        link.setParam(QStringLiteral("I"), l.id);
        link.setParam(QStringLiteral("R"), l.report);
        link.setParam(QStringLiteral("C"), QString::fromLatin1(l.cls));
        link.exec();
    }
    db.tr().commitRetaining();
    db::DataSet reports(db.db(), db.tr());
    // KIND puts reports with more than one copy in Много and the rest in Одна; ordering by KIND
    // then name gives the group band its rows in group order, and trim keeps group values free of
    // trailing blanks.
    reports.setSelectSql(
        QStringLiteral("select REPORT_ID, REPORT_NAME, REPORT_COPIES, "
                       "trim(iif(REPORT_COPIES > 1, 'Много', 'Одна')) as KIND from T_REPORT order by 4, 2"));
    // BINDTEST looks up its first argument with the resolver current at run time and binds the
    // result, or null when there is no resolver, under CustomDataSourceName; it always returns 0.
    RegisterFunction({QStringLiteral("BINDTEST"), QStringLiteral("Тест"), QStringLiteral("Привязка набора данных."),
                      [](const QVariantList& args) {
                          const DataSetResolver resolve = CurrentDataSetResolver();
                          BindDataSource(QString::fromUtf16(CustomDataSourceName),
                                         resolve ? resolve(args.value(0).toString()) : nullptr);
                          return QVariant(0);
                      },
                      true});
    // qLinks is a detail query that takes REPORT_ID from the current frDBDataSet row; the script
    // calls BINDTEST with the window's data set name while the report runs, and the bands over
    // frDBDataSet print that data set's rows. COUNT() counts the group's rows in the group footer
    // and all rows in the summary.
    const QByteArray tpl = R"(<report version="1">
  <query name="qLinks" master="frDBDataSet">select FORM_CLASS_NAME from T_REPORT_LINK where REPORT_ID = :REPORT_ID order by 1</query>
  <script>BINDTEST(fmReport.qDataSet)</script>
  <band type="group-header" group="frDBDataSet.KIND" height="6">
    <text x="0" y="0" width="100" height="6">Группа [frDBDataSet.KIND]</text>
  </band>
  <band type="master" dataset="frDBDataSet" height="6">
    <text x="5" y="0" width="100" height="6">[frDBDataSet.REPORT_NAME]</text>
  </band>
  <band type="detail" dataset="qLinks" height="6">
    <text x="10" y="0" width="100" height="6">- [qLinks.FORM_CLASS_NAME]</text>
  </band>
  <band type="group-footer" height="6">
    <text x="0" y="0" width="100" height="6">Итого [frDBDataSet.KIND]: [COUNT()] отч., [SUM(frDBDataSet.REPORT_COPIES)] коп.</text>
  </band>
  <band type="summary" height="6">
    <text x="0" y="0" width="100" height="6">Всего [COUNT()]</text>
  </band>
</report>)";
    Report report;
    report.loadTemplate(tpl);
    report.setDatabase(&db.db(), &db.tr());
    report.setQueryUser(QStringLiteral("ZREPORT"), {});
    // The name is matched without regard to case; other names get no source.
    report.setDataSetResolver([&](const QString& name) -> std::unique_ptr<DataSource> {
        if (name.compare(QStringLiteral("fmReport.qDataSet"), Qt::CaseInsensitive) == 0)
            return MakeDataSetSource(reports);
        return nullptr;
    });
    report.prepare();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("groups.pdf"));
    report.exportPdf(pdf);
    // Group Много: Акт сверки (2 copies, no links) and Счет-фактура (3 copies, two links), so 2
    // reports and 5 copies; group Одна: Заявка поставщику with one link and 1 copy; 3 reports in
    // all.
    const QStringList expected = {
        QStringLiteral("Группа Много"),
        QStringLiteral("Акт сверки"),
        QStringLiteral("Счет-фактура"),
        QStringLiteral("- TfmIncomeHead"),
        QStringLiteral("- TfmMain"),
        QStringLiteral("Итого Много: 2 отч., 5 коп."),
        QStringLiteral("Группа Одна"),
        QStringLiteral("Заявка поставщику"),
        QStringLiteral("- TfmProviderZakazHead"),
        QStringLiteral("Итого Одна: 1 отч., 1 коп."),
        QStringLiteral("Всего 3"),
    };
    EXPECT_EQ(PageLines(PdfText(pdf)), expected);

    // Nothing bound: the band has no rows, and that is not an error.
    Report unbound;
    // The script now asks for a name the report cannot resolve and no resolver is set, so nothing
    // is bound: no group, master or detail lines print, only the summary with a count of 0.
    unbound.loadTemplate(QByteArray(tpl).replace("fmReport.qDataSet", "fmClosed.qDataSet"));
    unbound.setDatabase(&db.db(), &db.tr());
    unbound.setQueryUser(QStringLiteral("ZREPORT"), {});
    unbound.prepare();
    const QString pdf2 = dir.filePath(QStringLiteral("unbound.pdf"));
    unbound.exportPdf(pdf2);
    EXPECT_EQ(PageLines(PdfText(pdf2)), QStringList({QStringLiteral("Всего 0")}));
}

TEST(ReportOutput, GridPrintsAsATableAcrossThePage)
{
    // 120 rows of three columns; row r holds its number from 1, the price r*3 followed by ,50, and
    // r mod 7, so row 0 prints "Товар номер 1 0,50 0".
    QStandardItemModel model(120, 3);
    model.setHorizontalHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("Цена"), QStringLiteral("Кол-во")});
    for (int r = 0; r < model.rowCount(); ++r) {
        model.setItem(r, 0, new QStandardItem(QStringLiteral("Товар номер %1").arg(r + 1)));
        model.setItem(r, 1, new QStandardItem(QStringLiteral("%1,50").arg(r * 3)));
        model.setItem(r, 2, new QStandardItem(QString::number(r % 7)));
    }
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath(QStringLiteral("grid.pdf"));
    printer.setOutputFileName(pdf);
    // printGrid lays out the model itself with no template: the title first, then the header row,
    // then the data.
    Report::printGrid(&model, QStringLiteral("Прайс-лист"), &printer);
    const QStringList pages = PdfText(pdf).split(QLatin1Char('\f'));
    // 120 rows do not fit on one page.
    ASSERT_GE(pages.size(), 2);
    const QStringList first = PageLines(pages[0]);
    ASSERT_GE(first.size(), 3);
    EXPECT_EQ(first[0], QStringLiteral("Прайс-лист"));
    EXPECT_EQ(first[1], QStringLiteral("Наименование Цена Кол-во"));
    EXPECT_EQ(first[2], QStringLiteral("Товар номер 1 0,50 0"));
    // The header comes again on the next page.
    EXPECT_EQ(PageLines(pages[1]).value(0), QStringLiteral("Наименование Цена Кол-во"));
    // The last row is printed as well.
    EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("Товар номер 120")));
}

// The documented example: a delivery note over a window's head and lines.
TEST(ReportOutput, ExampleInvoicePrintsItsTotal)
{
    // A database with 60 price rows, the line count the invoice must print.
    test::TestDb db(60);
    db::DataSet head(db.db(), db.tr());
    // One head row taken from RDB$DATABASE, the one-row system table, with a fixed number, date,
    // names and order number.
    head.setSelectSql(
        QStringLiteral("select 'А-1045' as DOC_NUMBER, date '2026-12-11' as DOC_DATE, "
                       "'ООО Поставщик' as PROVIDER_NAME, 'Аптека № 7' as CLIENT_NAME, 318 as ORDER_NUMBER "
                       "from RDB$DATABASE"));
    db::DataSet lines(db.db(), db.tr());
    // QUANTITY runs from 1 to 5 with PRICE_ID mod 5, so the invoice total differs from a plain sum
    // of prices.
    lines.setSelectSql(
        QStringLiteral("select PRODUCT_NAME, MEASURE_NAME, cast(mod(PRICE_ID, 5) + 1 as integer) as QUANTITY, "
                       "PRODUCT_PRICE as PRICE from T_PRICE order by PRICE_ID"));
    // The same quantity formula summed in SQL gives the total the invoice must print.
    const double total =
        db::SelectValue(db.db(), db.tr(),
                        QStringLiteral("select sum((mod(PRICE_ID, 5) + 1) * PRODUCT_PRICE) from T_PRICE"))
            .toDouble();
    // The example template is read from the directory named by ZELVO_REPORT_EXAMPLES.
    QFile file(QStringLiteral(ZELVO_REPORT_EXAMPLES "/invoice.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Report report;
    report.loadTemplate(file.readAll());
    // The template's two data sets map to head and lines; any other name gets no source.
    report.setDataSetResolver([&](const QString& name) -> std::unique_ptr<DataSource> {
        if (name == u"fmIncomeHead.qDataSet")
            return MakeDataSetSource(head);
        if (name == u"fmIncomeHead.qDetail")
            return MakeDataSetSource(lines);
        return nullptr;
    });
    report.prepare();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("invoice.pdf"));
    report.exportPdf(pdf);
    const QStringList text = PageLines(PdfText(pdf));
    ASSERT_FALSE(text.isEmpty());
    // The heading prints the document number and the date in day.month.year form.
    EXPECT_EQ(text.first(), QStringLiteral("Расходная накладная № А-1045 от 11.12.2026"));
    // The total as the database sums it, in the printed form: groups of three digits apart, a
    // comma before the kopecks (the forms themselves are written out in NumberFormatsAsWritten).
    auto between = [&text](const QString& before, const QString& after) {
        // Returns the text between before and after on the first line that starts with the one and
        // ends with the other; an empty after matches any ending, and with no such line the marker
        // text fails the format check.
        for (const QString& line : text)
            if (line.startsWith(before) && line.endsWith(after))
                return line.mid(before.size(), line.size() - before.size() - after.size());
        return QStringLiteral("<no line>");
    };
    const QString printed = between(QStringLiteral("Итого: "), QString());
    // A first group of 1 to 3 digits with no leading zero, then groups of three after spaces, then
    // a comma and two decimals, e.g. "12 345,60".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]{0,2}( [0-9]{3})*,[0-9]{2}$")).match(printed).hasMatch())
        << printed.toStdString();
    // Turned back into a number as in the price-list test and compared within half a kopeck of the
    // database's sum.
    EXPECT_NEAR(QString(printed).remove(u' ').replace(u',', u'.').toDouble(), total, 0.005) << text.join(u'\n');
    // The closing line names the 60 lines and repeats the total exactly as printed above.
    EXPECT_EQ(between(QStringLiteral("Всего наименований 60, на сумму "), QStringLiteral(" руб.")), printed);
}

// The aggregates of a summary over rows whose first is neither the smallest nor the largest,
// with negative values, all-negative and all-positive sets, and an average that is no integer.
TEST(ReportOutput, AggregatesOverRowsInAnyOrder)
{
    test::TestDb db;
    struct Case {
        const char* values; // the rows of X, in this order
        const char* summary;
    };
    // First case: 4.5 - 7.25 + 12 - 1.25 = 8.00, min -7.25, max 12.00, average 8 / 4 = 2.00. Third
    // case: 16 / 3 = 5.333... prints as 5,33.
    const Case cases[] = {
        {"4.5, -7.25, 12, -1.25", "Сумма 8,00 Мин -7,25 Макс 12,00 Среднее 2,00"},
        {"-3, -8, -1", "Сумма -12,00 Мин -8,00 Макс -1,00 Среднее -4,00"},
        {"5, 2, 9", "Сумма 16,00 Мин 2,00 Макс 9,00 Среднее 5,33"},
        {"1, 2", "Сумма 3,00 Мин 1,00 Макс 2,00 Среднее 1,50"},
        {"-0.5", "Сумма -0,50 Мин -0,50 Макс -0,50 Среднее -0,50"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        QStringList selects;
        // Each value becomes a one-row select; "1, 2" gives two selects casting 1 and 2 to
        // numeric(9,2), joined by union all.
        for (const QString& v : QString::fromLatin1(c.values).split(QStringLiteral(", ")))
            selects << QStringLiteral("select cast(%1 as numeric(9,2)) as X from RDB$DATABASE").arg(v);
        // One master band printing each row and one summary with SUM, MIN, MAX and AVG over q.X,
        // both fixed with two decimals; the SQL is escaped before going into the XML so characters
        // such as < or & keep the template well formed.
        const QString tpl =
            QStringLiteral("<report version=\"1\" name=\"Итоги\"><page size=\"A4\"/>"
                           "<query name=\"q\">%1</query>"
                           "<band type=\"master\" dataset=\"q\" height=\"6\"><text x=\"0\" y=\"0\" width=\"50\" "
                           "height=\"6\" format=\"fixed:2\">Строка [q.X]</text></band>"
                           "<band type=\"summary\" height=\"6\"><text x=\"0\" y=\"0\" width=\"190\" height=\"6\" "
                           "format=\"fixed:2\">Сумма [SUM(q.X)] Мин [MIN(q.X)] Макс [MAX(q.X)] Среднее "
                           "[AVG(q.X)]</text></band></report>")
                .arg(selects.join(QStringLiteral(" union all ")).toHtmlEscaped());
        Report report;
        report.loadTemplate(tpl.toUtf8());
        report.setDatabase(&db.db(), &db.tr());
        report.setQueryUser(QStringLiteral("ZREPORT"), {});
        report.prepare();
        // Each case overwrites the same PDF file.
        const QString pdf = dir.filePath(QStringLiteral("totals.pdf"));
        report.exportPdf(pdf);
        const QStringList lines = PageLines(PdfText(pdf));
        ASSERT_FALSE(lines.isEmpty());
        // The summary prints after all rows, so it is the last line of the PDF text.
        EXPECT_EQ(lines.last(), QString::fromUtf8(c.summary)) << lines.join(u'\n').toStdString();
    }
}

// Numbers as reports print them, written out by hand.
TEST(ReportOutput, NumberFormatsAsWritten)
{
    struct Case {
        QVariant value;
        const char* format;
        const char* text;
    };
    // number:N groups thousands with spaces and uses a decimal comma; fixed:N does not group.
    // -0.004 rounds to 0,00 with no minus sign, 2.05 is not exact in binary yet prints 2,05, a
    // string holding 7.5 is read as a number, number with no digit count gives two decimals, and a
    // null value prints as empty.
    const Case cases[] = {
        {123456.0, "number:2", "123 456,00"},
        {-1234567.5, "number:2", "-1 234 567,50"},
        {999.0, "number:0", "999"},
        {1000.0, "number:0", "1 000"},
        {-100000.0, "number:0", "-100 000"},
        {1234.5, "fixed:2", "1234,50"},
        {-0.004, "number:2", "0,00"},
        {2.05, "fixed:2", "2,05"},
        {QStringLiteral("7.5"), "number:1", "7,5"},
        {qlonglong(1234567), "number", "1 234 567,00"},
        {QVariant(), "number:2", ""},
    };
    // FormatValue is called directly, without a report; the value and format are printed on
    // failure.
    for (const Case& c : cases)
        EXPECT_EQ(FormatValue(c.value, QString::fromLatin1(c.format)), QString::fromUtf8(c.text))
            << c.value.toString().toStdString() << " " << c.format;
}
