// The report store and the report links windows on a real database: templates pass through files
// unchanged, links stay with their class whatever the search, and printing takes the reports the
// user meant, with their copies, and the data of the window it was started from.
#include "browse/Context.h"
#include "browse/T_fmBaseDetail.h"
#include "core/CustomMessage.h"
#include "orders/TfmProviderZakazDetail.h"
#include "orders/TfmProviderZakazHead.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/grid/DataGrid.h"
#include "platform/report/Report.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/Template.h"
#include "reports/ComponentPaths.h"
#include "reports/DataModuleSets.h"
#include "reports/Registration.h"
#include "reports/ReportUi.h"
#include "reports/TfmReport.h"
#include "reports/TfmReportLink.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestSession.h"
#include "tests/support/WindowTest.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <memory>

using namespace zelvo;
using reports::TfmReport;
using reports::TfmReportLink;

namespace zelvo::test_windows {
// Stands for the invoice list: the class and instance names are what templates and links use.
class TfmIncomeHead : public browse::T_fmBaseDetail {
    Q_OBJECT
public:
    // Builds a master–detail pair on the partner table. The master lists every partner by id. The
    // detail lists the partners whose owner_id equals the master's current PARTNER_ID, so the
    // partners owned by the current one act as invoice lines. Their columns are renamed to
    // LINE_NO, PRODUCT and LINE_SUM, the names a template reads. LINE_SUM is partner_id * 10.5, so
    // a line from partner 1001 has the sum 10510.5.
    TfmIncomeHead(QWidget* owner, int viewMode, bool allowEdit, bool openNow, int style = 0)
        : T_fmBaseDetail(owner, viewMode, allowEdit, openNow, style)
    {
        qDataSet->setSelectSql(
            QStringLiteral("select partner_id, partner_name from t_partner where (0=0) order by partner_id"));
        // The :partner_id parameter is filled from the master's current row once the detail is
        // tied to the master on the following line. listTemplate prints the PRODUCT column as
        // "[dataset.PRODUCT]".
        qDetail->setSelectSql(QStringLiteral("select partner_id as line_no, partner_name as product, "
                                             "partner_id * 10.5 as line_sum from t_partner where owner_id = "
                                             ":partner_id order by partner_id"));
        qDetail->setMasterSource(qDataSet);
        // A single grid column titled "Поставщик". The grid-print test looks for this title in the
        // printed table.
        dbgGrid->setColumns({grid::ColumnDef(QStringLiteral("PARTNER_NAME"), QStringLiteral("Поставщик"), 200)});
        // The grid-print test expects this exact title to be passed on as the printed table's
        // title.
        setWindowTitle(QStringLiteral("Приходные накладные"));
    }
};
} // namespace zelvo::test_windows

namespace {

// Publishes the data module's data sets on the session's connection. The value callback always
// returns the fixed pair {1000, 0}. The caller keeps the returned object in a unique_ptr for as
// long as its test runs.
QObject* PublishDataModuleSetsFor(test::TestSession& session)
{
    return reports::PublishDataModuleSets(session.IBDatabase, session.IBTransaction, [] {
        return reports::DataModuleValues{1000, 0};
    });
}

// Records one call of the print output: the report name, the number of copies asked for, and the
// page count of the prepared report.
struct Printed {
    QString name;
    int copies = 0;
    int pages = 0;
};

// Fixture for the report store and link windows. It starts with empty report tables and captures
// every print into printed instead of sending it to a printer.
class Reports : public test::WindowTest {
protected:
    // Only flags are set here; they are in place before WindowTest::SetUp runs, which is the first
    // thing the fixture's own SetUp does.
    Reports()
    {
        demoLines = 50;
        // The windows work on the test database's own connection, without the shared editors.
        withSession = false;
        sharedEditors = false;
        // A message nobody queued an answer for is answered and recorded instead of waiting.
        fallbackAnswer = core::mrOk;
    }
    // The base SetUp has to run first, because exec and dir depend on what it creates. Report
    // functions are registered so that templates can call CURRENCYTOSTR.
    void SetUp() override
    {
        WindowTest::SetUp();
        reports::RegisterReportFunctions();
        // The demo's own forms would mix into the lists these tests build.
        exec(QStringLiteral("delete from t_report_link"));
        // Links are deleted first, so no link is left pointing at a deleted report_id.
        exec(QStringLiteral("delete from t_report"));
        // The first of the four output slots records each print with its copies and page count.
        // The other three slots stay empty.
        reports::SetReportOutput({[this](report::Report& r, int copies, const QString& name) {
                                      printed.append({name, copies, r.pageCount()});
                                  },
                                  {},
                                  {},
                                  {}});
    }
    // The output is reset before the base tear-down, so the recording lambda, which captures this,
    // is not kept past the fixture.
    void TearDown() override
    {
        reports::SetReportOutput({});
        WindowTest::TearDown();
    }

    // Runs one statement with named parameters on the test database's transaction, starting the
    // transaction if it is not active. commitRetaining commits the change so other connections see
    // it, while the same transaction stays open for the next call.
    void exec(const QString& sql, const QVariantMap& params = {})
    {
        db::Query q(t->db(), t->tr());
        q.setSql(sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        if (!t->tr().isActive())
            t->tr().start();
        q.exec();
        t->tr().commitRetaining();
    }

    // Ids come from lastId, which starts at 100: the first report gets 101, the second 102. Each
    // class in classes gets one link, numbered by the ge_report_link_id generator. With an empty
    // classes list the report is in the store but offered to no window. application_id is always
    // 0.
    int addReport(const QString& name, int copies, int printDefault, const QByteArray& blob, const QStringList& classes)
    {
        const int id = ++lastId;
        exec(QStringLiteral("insert into t_report (report_id, report_name, report_copies, report_print_default, "
                            "report_blob, application_id) values (:id, :name, :copies, :def, :blob, 0)"),
             {{QStringLiteral("id"), id},
              {QStringLiteral("name"), name},
              {QStringLiteral("copies"), copies},
              {QStringLiteral("def"), printDefault},
              {QStringLiteral("blob"), blob}});
        for (const QString& c : classes)
            exec(QStringLiteral("insert into t_report_link (report_link_id, report_id, form_class_name) values "
                                "(gen_id(ge_report_link_id, 1), :id, :cls)"),
                 {{QStringLiteral("id"), id}, {QStringLiteral("cls"), c}});
        return id;
    }

    // Opens a link window in selection mode and narrows it to the reports linked to className. The
    // caller owns the window.
    std::unique_ptr<TfmReportLink> links(const QString& className)
    {
        std::unique_ptr<TfmReportLink> w(
            browse::CreateView<TfmReportLink>(nullptr, browse::vmSelect, false, true, browse::wsNormal));
        w->SetClassName(className);
        return w;
    }

    // fetchAll runs first, so rowCount counts every row and not only those fetched so far.
    static QStringList names(TfmReportLink& w)
    {
        QStringList result;
        w.qDataSet->fetchAll();
        for (int row = 0; row < w.qDataSet->rowCount(); ++row)
            result << w.qDataSet->value(row, QStringLiteral("REPORT_NAME")).toString();
        return result;
    }
    // Grid row numbers are used directly as data set rows, so the result follows the order of the
    // data set, not the order of selection.
    static QStringList selectedNames(TfmReportLink& w)
    {
        QStringList result;
        for (int row : w.dbgGrid->selectedRows())
            result << w.qDataSet->value(row, QStringLiteral("REPORT_NAME")).toString();
        return result;
    }

    // A template listing a data source's rows and a sum in words.
    static QByteArray listTemplate(const QString& dataSet, const QString& script = QString())
    {
        // %1 is filled in twice: in the master band's dataset attribute and in its field
        // reference. With "DM.qOwner" the band reads DM.qOwner and prints "[DM.qOwner.PRODUCT]".
        // The script element is added only when a script is given.
        QString text = QStringLiteral("<report version=\"1\" name=\"t\">\n"
                                      "<page size=\"A4\"/>\n");
        if (!script.isEmpty())
            text += QStringLiteral("<script>") + script + QStringLiteral("</script>\n");
        // The summary band's CURRENCYTOSTR(1234.5) is what the print test later finds written out
        // in words, with kopecks.
        text += QStringLiteral(
                    "<band type=\"title\" height=\"10\"><text x=\"0\" y=\"0\" width=\"180\" height=\"8\">Список "
                    "строк</text></band>\n"
                    "<band type=\"master\" dataset=\"%1\" height=\"6\">"
                    "<text x=\"0\" y=\"0\" width=\"120\" height=\"6\">Строка [%1.PRODUCT]</text></band>\n"
                    "<band type=\"summary\" height=\"10\"><text x=\"0\" y=\"0\" width=\"180\" height=\"8\">Итого: "
                    "[CURRENCYTOSTR(1234.5)]</text></band>\n"
                    "</report>\n")
                    .arg(dataSet);
        // UTF-8 bytes, the form in which report_blob stores templates.
        return text.toUtf8();
    }

    // Exports the prepared report to file, then reads its text back with pdftotext. "-layout"
    // keeps cells that stand side by side on one line, and "-" sends the text to standard output.
    // If pdftotext has not finished after 30 seconds, a marker string is returned, so the
    // assertions fail with readable output instead of waiting.
    static QString pdfText(report::Report& r, const QString& file)
    {
        r.exportPdf(file);
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
        if (!p.waitForFinished(30000))
            return QStringLiteral("<pdftotext did not finish>");
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QList<Printed> printed;
    // Report ids handed out by addReport start just above this value.
    int lastId = 100;
};

TEST_F(Reports, TemplatesPassThroughFilesUnchanged)
{
    // Bytes no text conversion may survive: a NUL, CR LF, Windows-1251 letters, a lone high byte.
    const QByteArray bytes = QByteArrayLiteral("<report>\r\n\x00\xcf\xf0\xe8\xf5\xee\xe4\n\xff tail");
    // The report starts with the blob "old", so the test only passes if loading actually replaces
    // it.
    const int id = addReport(QStringLiteral("Накладная"), 1, 0, QByteArray("old"), {});
    std::unique_ptr<TfmReport> w(browse::CreateView<TfmReport>(nullptr, browse::vmWorking, true, true));
    // Load and save act on the current row of the store, so the report has to be located first.
    ASSERT_TRUE(w->qDataSet->locate(QStringLiteral("REPORT_ID"), id));

    const QString source = dir->filePath(QStringLiteral("in.frf"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Answers the file dialog that load opens. The file's bytes become the current report's blob.
    dialogs::setNextInput(true, source);
    w->acLoad->trigger();
    EXPECT_EQ(value(QStringLiteral("select report_blob from t_report where report_id = %1").arg(id)).toByteArray(),
              bytes);

    const QString target = dir->filePath(QStringLiteral("out.frf"));
    dialogs::setNextInput(true, target);
    // Save writes the current report's blob to the file chosen in the dialog, and the bytes are
    // compared exactly.
    w->acSave->trigger();
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), bytes);

    // Both dialogs carry the report's name in quotes in their captions. The save dialog suggests
    // the name plus ".frf".
    ASSERT_EQ(dialogs::shownInputs().size(), 2);
    EXPECT_EQ(dialogs::shownInputs()[0].caption, QStringLiteral("Загрузка в отчет - \"Накладная\""));
    EXPECT_EQ(dialogs::shownInputs()[1].caption, QStringLiteral("Сохранение отчета - \"Накладная\""));
    EXPECT_EQ(dialogs::shownInputs()[1].value, QStringLiteral("Накладная.frf"));

    // A file that cannot be read changes nothing and says why.
    dialogs::setNextInput(true, dir->filePath(QStringLiteral("missing.frf")));
    // Answers the error message that the failed load shows, so the test is not left waiting on it.
    dialogs::setNextAnswer(core::mrOk);
    w->acLoad->trigger();
    ASSERT_FALSE(dialogs::shownMessages().isEmpty());
    EXPECT_TRUE(dialogs::shownMessages().last().text.startsWith(QStringLiteral("Ошибка.")));
    // The blob still holds the bytes of the earlier load.
    EXPECT_EQ(value(QStringLiteral("select report_blob from t_report where report_id = %1").arg(id)).toByteArray(),
              bytes);
}

// The designer works on the report it was opened on: what the user saves there is the stored
// template at once (another workstation sees it), and opening the designer again shows it.
TEST_F(Reports, TheDesignerSavesIntoTheStoredTemplate)
{
    reports::SetReportOutput({}); // the real designer
    // Both reports get the same template. The second one shows that saving writes only the report
    // the designer was opened on.
    const QByteArray original = listTemplate(QStringLiteral("DM.qOwner"));
    const int id = addReport(QStringLiteral("Накладная"), 1, 0, original, {QStringLiteral("TfmMain")});
    const int other = addReport(QStringLiteral("Акт"), 1, 0, original, {QStringLiteral("TfmMain")});
    const QString blobOf = QStringLiteral("select report_blob from t_report where report_id = %1");
    // The store window stays open through every case and is refreshed at the start of each one.
    std::unique_ptr<TfmReport> store(browse::CreateView<TfmReport>(nullptr, browse::vmWorking, true, true));
    // Templates are text: compared as text, a failure shows where they differ.
    const auto text = [](const QByteArray& bytes) { return QString::fromUtf8(bytes); };

    // Runs `work` on the designer once its modal loop runs; whatever happens, it does not stay open.
    const auto inDesigner = [](QAction* open, const std::function<void(report::ReportDesigner&)>& work) {
        // Set only when the designer was found and the work ran. The caller reads it once the
        // designer's modal loop has ended.
        bool seen = false;
        // A zero-time timer fires once the event loop turns. That happens inside the designer's
        // own modal loop, which the trigger below starts. The captured references stay valid
        // because trigger returns only after that loop ends.
        QTimer::singleShot(0, [&] {
            auto* designer = qobject_cast<report::ReportDesigner*>(QApplication::activeModalWidget());
            if (!designer) {
                ADD_FAILURE() << "the designer did not open";
                // Whatever modal window opened instead is closed, so the trigger below returns and
                // the test can go on.
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
                return;
            }
            seen = true;
            work(*designer);
            // If the work left the designer open, it is rejected, so its modal loop ends.
            if (designer->isVisible()) {
                ADD_FAILURE() << "the designer is still open";
                designer->done(QDialog::Rejected);
            }
        });
        open->trigger();
        return seen;
    };
    // Presses the first designer action whose text equals caption. If no action matches, a failure
    // is recorded and nothing is pressed.
    const auto press = [](report::ReportDesigner& designer, const QString& caption) {
        for (QAction* a : designer.findChildren<QAction*>())
            if (a->text() == caption) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no button " << caption.toStdString();
    };

    // how is the designer button to press; answers replies, one reply per press, to the save
    // prompt; stored says whether the edit should reach the database. A Cancel answer leaves the
    // designer open, so the next press asks again.
    const struct {
        const char* how;
        std::vector<int> answers; // to "Шаблон изменен. Сохранить изменения?", in turn
        bool stored;
    } cases[] = {
        {"Сохранить", {}, true},
        {"Закрыть", {core::mrYes}, true},
        {"Закрыть", {core::mrNo}, false},
        // "Отмена" stays in the designer; closing again and saving then stores.
        {"Закрыть", {core::mrCancel, core::mrYes}, true},
    };
    // Each case starts from the same state. The update has no where clause, so every report gets
    // the original template back. The store is then refreshed and the first report made current.
    for (const auto& c : cases) {
        const QString how = QString::fromUtf8(c.how);
        SCOPED_TRACE(c.how + std::string(" ") + std::to_string(c.answers.size()));
        exec(QStringLiteral("update t_report set report_blob = :b"), {{QStringLiteral("b"), original}});
        store->acRefresh->trigger();
        ASSERT_TRUE(store->qDataSet->locate(QStringLiteral("REPORT_ID"), id));
        // Queued answers and the fixture's fallback answer are both cleared, so only the answers
        // queued in this case are given.
        dialogs::resetAnswers();
        dialogs::setFallbackAnswer(std::nullopt);
        QByteArray edited;
        const bool opened = inDesigner(store->acDesigner, [&](report::ReportDesigner& designer) {
            // Pressing "Текст" changes the template. edited keeps that version before any save
            // happens.
            press(designer, QStringLiteral("Текст"));
            edited = report::WriteTemplate(designer.currentTemplate());
            // Each answer is queued just before the press it replies to. With no answers the
            // button is pressed once and must not ask anything.
            for (int answer : c.answers) {
                dialogs::setNextAnswer(answer);
                press(designer, how);
            }
            if (c.answers.empty())
                press(designer, how);
        });
        ASSERT_TRUE(opened);
        // Makes sure the designer really changed something; otherwise the stored/not-stored check
        // would prove nothing.
        ASSERT_NE(edited, original);
        // Every message shown is the save prompt, and there are exactly as many as answers. For
        // example, the "Сохранить" case shows none.
        for (const auto& m : dialogs::shownMessages())
            EXPECT_EQ(m.text, QStringLiteral("Шаблон изменен. Сохранить изменения?"));
        EXPECT_EQ(dialogs::shownMessages().size(), qsizetype(c.answers.size()));
        const QByteArray expected = c.stored ? edited : original;
        EXPECT_EQ(text(committed(blobOf.arg(id)).toByteArray()), text(expected));
        // The other report sharing the template keeps the original in every case.
        EXPECT_EQ(text(committed(blobOf.arg(other)).toByteArray()), text(original));

        // Opening the designer again shows what is stored.
        QByteArray reopened;
        ASSERT_TRUE(inDesigner(store->acDesigner, [&](report::ReportDesigner& designer) {
            reopened = report::WriteTemplate(designer.currentTemplate());
            press(designer, QStringLiteral("Закрыть"));
        }));
        // The designer shows a parsed template, written back out. So the expected bytes go through
        // ParseTemplate and WriteTemplate too, instead of being compared raw.
        EXPECT_EQ(text(reopened), text(report::WriteTemplate(report::ParseTemplate(expected))));
    }

    // The links window's designer saves the same way.
    exec(QStringLiteral("update t_report set report_blob = :b"), {{QStringLiteral("b"), original}});
    auto l = links(QStringLiteral("TfmMain"));
    ASSERT_TRUE(l->qDataSet->locate(QStringLiteral("REPORT_ID"), id));
    QByteArray edited;
    ASSERT_TRUE(inDesigner(l->acDesigner, [&](report::ReportDesigner& designer) {
        press(designer, QStringLiteral("Текст"));
        edited = report::WriteTemplate(designer.currentTemplate());
        press(designer, QStringLiteral("Сохранить"));
    }));
    EXPECT_EQ(text(committed(blobOf.arg(id)).toByteArray()), text(edited));
    // The links window's own row holds the saved template as well, not the one it read before the
    // designer opened.
    EXPECT_EQ(text(l->qDataSet->fieldValue(QStringLiteral("REPORT_BLOB")).toByteArray()), text(edited));
    EXPECT_EQ(text(committed(blobOf.arg(other)).toByteArray()), text(original));
}

TEST_F(Reports, ANewReportIsNumberedByTheGeneratorAndBelongsToNoApplication)
{
    std::unique_ptr<TfmReport> w(browse::CreateView<TfmReport>(nullptr, browse::vmWorking, true, true));
    // gen_id with a step of 0 reads the generator without moving it. If it stands at 7, the
    // appended report should get 8.
    const int next = value(QStringLiteral("select gen_id(ge_report_id, 0) from rdb$database")).toInt() + 1;
    w->qDataSet->append();
    // A new row is set to application 0 as soon as it is appended, before anything is posted.
    EXPECT_EQ(w->qDataSet->fieldValue(QStringLiteral("APPLICATION_ID")).toInt(), 0);
    EXPECT_EQ(w->qDataSet->fieldValue(QStringLiteral("REPORT_ID")).toInt(), next);
    w->qDataSet->setFieldValue(QStringLiteral("REPORT_NAME"), QStringLiteral("Новый"));
    w->qDataSet->post();
    EXPECT_EQ(value(QStringLiteral("select application_id from t_report where report_id = %1").arg(next)).toInt(), 0);
}

TEST_F(Reports, LinksStayWithTheirClassUnderEverySearchKindAndDefaultsArePreselected)
{
    // Only "Накладная" is a default of TfmIncomeHead. "Реестр" is a default too, but of another
    // class, so it must be neither listed nor preselected.
    addReport(QStringLiteral("Акт"), 1, 0, {}, {QStringLiteral("TfmIncomeHead"), QStringLiteral("TfmMain")});
    addReport(QStringLiteral("Накладная"), 3, 1, {}, {QStringLiteral("TfmIncomeHead")});
    addReport(QStringLiteral("Реестр"), 1, 1, {}, {QStringLiteral("TfmMain")});
    auto w = links(QStringLiteral("TfmIncomeHead"));
    const QStringList expected{QStringLiteral("Акт"), QStringLiteral("Накладная")};
    EXPECT_EQ(names(*w), expected);
    EXPECT_EQ(selectedNames(*w), QStringList{QStringLiteral("Накладная")});
    // The second status panel shows the class that the list is narrowed to.
    EXPECT_EQ(w->StatusPanels[1]->text(), QStringLiteral("TfmIncomeHead"));
    // Switching to any search kind, or refreshing, reloads the list. Every time it must still hold
    // only this class's reports.
    for (QAction* kind : {w->acSearchAutomatic, w->acSearchScanCode, w->acSearchNamePartial,
                          w->acSearchNameFromBegining, w->acRefresh}) {
        kind->trigger();
        EXPECT_EQ(names(*w), expected) << kind->objectName().toStdString();
    }
    // A class with nothing linked offers nothing to print.
    auto none = links(QStringLiteral("TfmVendor"));
    EXPECT_FALSE(none->acPrint->isEnabled());
    EXPECT_FALSE(none->acView->isEnabled());
    EXPECT_FALSE(none->acDesigner->isEnabled());
    // With no rows, printing the defaults prints nothing. With no grid handed in, grid printing
    // does nothing either.
    none->acPrintDefault->trigger();
    none->acGridPrint->trigger(); // no grid: nothing happens
    EXPECT_TRUE(printed.isEmpty());
}

// A typed search narrows the reports of the class and never reaches beyond it, whatever the
// search kind; cleared, the whole list of the class comes back.
TEST_F(Reports, ATextSearchNarrowsWithinTheClass)
{
    addReport(QStringLiteral("Акт"), 1, 0, {}, {QStringLiteral("TfmIncomeHead")});
    addReport(QStringLiteral("Накладная"), 1, 0, {}, {QStringLiteral("TfmIncomeHead"), QStringLiteral("TfmMain")});
    // This name contains the search text of a later case but is linked only to TfmMain, so that
    // search must come back empty.
    addReport(QStringLiteral("Накладная сводная"), 1, 0, {}, {QStringLiteral("TfmMain")});
    addReport(QStringLiteral("Реестр накладных"), 1, 0, {}, {QStringLiteral("TfmIncomeHead")});
    auto w = links(QStringLiteral("TfmIncomeHead"));
    ASSERT_EQ(names(*w).size(), 3);
    struct Case {
        QAction* kind;
        const char* typed;
        QStringList shown;
    };
    // "Нак" and "нак" both find "Реестр накладных", so matching ignores case, and the partial kind
    // matches inside the name. An empty search brings back all three reports of the class.
    const Case cases[] = {
        {w->acSearchNamePartial, "Нак", {QStringLiteral("Накладная"), QStringLiteral("Реестр накладных")}},
        {w->acSearchNamePartial, "сводная", {}},
        {w->acSearchAutomatic, "нак", {QStringLiteral("Накладная"), QStringLiteral("Реестр накладных")}},
        {w->acSearchAutomatic, "Акт", {QStringLiteral("Акт")}},
        {w->acSearchNamePartial,
         "",
         {QStringLiteral("Акт"), QStringLiteral("Накладная"), QStringLiteral("Реестр накладных")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        c.kind->trigger();
        // Clears the queue of shown inputs, so the count below covers only this search's prompt.
        dialogs::resetAnswers();
        dialogs::setNextInput(true, QString::fromUtf8(c.typed));
        w->acSearch->trigger();
        ASSERT_EQ(dialogs::shownInputs().size(), 1);
        EXPECT_EQ(names(*w), c.shown);
    }
}

TEST_F(Reports, PrintingTakesTheSelectedReportsWithTheirCopies)
{
    // Every "master" in the template becomes "summary", so no band reads rows and DM.qNothing is
    // never opened.
    const QByteArray tpl = listTemplate(QStringLiteral("DM.qNothing"), QString()).replace("master", "summary");
    addReport(QStringLiteral("А-отчет"), 1, 0, tpl, {QStringLiteral("TfmMain")});
    addReport(QStringLiteral("Б-отчет"), 3, 1, tpl, {QStringLiteral("TfmMain")});
    addReport(QStringLiteral("В-отчет"), 2, 1, tpl, {QStringLiteral("TfmMain")});
    auto w = links(QStringLiteral("TfmMain"));
    // "Б-отчет" (3 copies) and "В-отчет" (2 copies) are the defaults. "А-отчет" is not a default,
    // so it is not preselected.
    w->acPrint->trigger(); // the preselected defaults, in list order
    ASSERT_EQ(printed.size(), 2);
    EXPECT_EQ(printed[0].name, QStringLiteral("Б-отчет"));
    EXPECT_EQ(printed[0].copies, 3);
    EXPECT_EQ(printed[1].name, QStringLiteral("В-отчет"));
    EXPECT_EQ(printed[1].copies, 2);

    printed.clear();
    // The selection is cleared both before and after moving to the first row, so printing sees no
    // selection and "А-отчет" as the current report.
    w->dbgGrid->selectionModel()->clearSelection();
    w->qDataSet->first();
    w->dbgGrid->selectionModel()->clearSelection();
    w->acPrint->trigger(); // nothing selected: the current report only
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printed[0].name, QStringLiteral("А-отчет"));

    printed.clear();
    // Printing the defaults ignores the selection and prints "Б-отчет" and "В-отчет" again.
    w->acPrintDefault->trigger();
    ASSERT_EQ(printed.size(), 2);
    EXPECT_EQ(printed[1].name, QStringLiteral("В-отчет"));
}

TEST_F(Reports, UnlinkingLeavesTheReportInTheStoreAndInOtherLists)
{
    const int id =
        addReport(QStringLiteral("Акт"), 1, 0, {}, {QStringLiteral("TfmIncomeHead"), QStringLiteral("TfmMain")});
    auto w = links(QStringLiteral("TfmIncomeHead"));
    ASSERT_EQ(names(*w).size(), 1);
    // Answers the confirmation that deleting asks for.
    dialogs::setNextAnswer(core::mrYes);
    w->acDel->trigger();
    EXPECT_TRUE(names(*w).isEmpty());
    // Deleting in the links window removes only the link: the report row is still there.
    EXPECT_EQ(value(QStringLiteral("select count(*) from t_report where report_id = %1").arg(id)).toInt(), 1);
    // The other class still lists the report.
    EXPECT_EQ(names(*links(QStringLiteral("TfmMain"))), QStringList{QStringLiteral("Акт")});

    // Linking it again: the store opens as a selection dialog and the user picks the report.
    QTimer::singleShot(0, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* store = qobject_cast<TfmReport*>(top); store && store->isVisible()) {
                EXPECT_TRUE(store->acSelect->isVisible());
                store->qDataSet->locate(QStringLiteral("REPORT_ID"), id);
                store->acSelect->trigger();
                return;
            }
        ADD_FAILURE() << "the report store did not open";
        // Closes whatever modal opened instead, so the add trigger below returns.
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    w->acAdd->trigger();
    EXPECT_EQ(names(*w), QStringList{QStringLiteral("Акт")});
    // Exactly one link row for this class, so picking the report again creates no duplicate.
    EXPECT_EQ(value(QStringLiteral("select count(*) from t_report_link where report_id = %1 and form_class_name = "
                                   "'TfmIncomeHead'")
                        .arg(id))
                  .toInt(),
              1);
}

TEST_F(Reports, PrintFromAListWindowUsesItsDataThroughSetCustomDataSet)
{
    // The invoice list's "Печать" opens the links of its class with its grid; the template binds
    // the window's lines by their component path.
    struct : core::WindowRegistry {
        // Accepts every factory handed to it and keeps none.
        void setWindowFactory(const QString&, core::WindowFactory) override {}
    } registry;
    reports::RegisterReportsWindows(registry);
    // The script ties frDBDataSet to the detail lines of the open invoice list, reached through
    // the path "fmIncomeHead.qDetail".
    const QByteArray tpl =
        listTemplate(QStringLiteral("frDBDataSet"), QStringLiteral("SetCustomDataSet(fmIncomeHead.qDetail)"));
    addReport(QStringLiteral("Накладная"), 1, 1, tpl, {QStringLiteral("TfmIncomeHead")});
    std::unique_ptr<test_windows::TfmIncomeHead> invoices(
        browse::CreateView<test_windows::TfmIncomeHead>(nullptr, browse::vmWorking, false, true));
    // With partner 1000 current, the detail holds the partners that 1000 owns.
    ASSERT_TRUE(invoices->qDataSet->locate(QStringLiteral("PARTNER_ID"), 1000)); // the owner: its points are lines

    // The path resolves while the invoice list is open.
    ASSERT_NE(reports::FindDataSet(QStringLiteral("fmIncomeHead.qDetail")), nullptr);
    QString pdf;
    QString className;
    grid::DataGrid* grid = nullptr;
    QString gridPdf;
    QString gridTitle;
    // The first slot keeps the text of the printed report. The fourth slot receives the grid's
    // model and title, prints them to a PDF, and keeps that text, read without "-layout".
    reports::SetReportOutput({[&](report::Report& r, int, const QString&) {
                                  pdf = pdfText(r, dir->filePath(QStringLiteral("invoice.pdf")));
                              },
                              {},
                              {},
                              [&](QAbstractItemModel* model, const QString& title, QWidget*) {
                                  QPrinter printer(QPrinter::HighResolution);
                                  printer.setOutputFormat(QPrinter::PdfFormat);
                                  printer.setOutputFileName(dir->filePath(QStringLiteral("grid.pdf")));
                                  gridTitle = title;
                                  report::Report::printGrid(model, title, &printer);
                                  QProcess p;
                                  p.start(QStringLiteral("pdftotext"), {printer.outputFileName(), QStringLiteral("-")});
                                  p.waitForFinished(30000);
                                  gridPdf = QString::fromUtf8(p.readAllStandardOutput());
                              }});
    // The links window opens as a modal from the invoice list's print. This timer finds it, notes
    // the class and grid it was given, prints the report and the table, then closes it.
    QTimer::singleShot(0, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* l = qobject_cast<TfmReportLink*>(top); l && l->isVisible()) {
                className = l->FormClassName;
                grid = l->Grid;
                l->acPrint->trigger();
                l->acGridPrint->trigger();
                l->acClose->trigger();
                return;
            }
        ADD_FAILURE() << "the links window did not open";
    });
    // Returns only after the links window has closed.
    invoices->acPrint->trigger();
    for (const auto& m : dialogs::shownMessages())
        ADD_FAILURE() << "message: " << m.text.toStdString();
    EXPECT_EQ(className, QStringLiteral("TfmIncomeHead"));
    EXPECT_EQ(grid, invoices->dbgGrid);
    // Uses the same owner and order as the detail query, so this is the first line the report
    // prints.
    const QString firstPoint =
        value(QStringLiteral("select first 1 partner_name from t_partner where owner_id = 1000 order by partner_id"))
            .toString();
    ASSERT_FALSE(firstPoint.isEmpty());
    EXPECT_TRUE(pdf.contains(QStringLiteral("Строка ") + firstPoint)) << pdf.toStdString();
    // CURRENCYTOSTR(1234.5) from the summary band, written out in words.
    EXPECT_TRUE(pdf.contains(QStringLiteral("Одна тысяча двести тридцать четыре рубля 50 копеек")))
        << pdf.toStdString();
    // "Таблица" prints the invoice list's own grid: its column title and rows.
    EXPECT_TRUE(gridPdf.contains(QStringLiteral("Поставщик"))) << gridPdf.toStdString();
    EXPECT_TRUE(gridPdf.contains(firstPoint)) << gridPdf.toStdString();
    EXPECT_EQ(gridTitle, QStringLiteral("Приходные накладные"));

    // Once the window is closed its path names nothing: SetCustomDataSet unbinds (no rows)...
    invoices.reset();
    // With the path gone, the script leaves frDBDataSet without rows. The title band still prints,
    // but no "Строка " lines do.
    auto unbound = reports::LoadReport(
        listTemplate(QStringLiteral("frDBDataSet"), QStringLiteral("SetCustomDataSet(fmIncomeHead.qDetail)")));
    unbound->prepare();
    const QString empty = pdfText(*unbound, dir->filePath(QStringLiteral("unbound.pdf")));
    EXPECT_TRUE(empty.contains(QStringLiteral("Список строк"))) << empty.toStdString();
    EXPECT_FALSE(empty.contains(QStringLiteral("Строка "))) << empty.toStdString();
    // ...and a band naming it directly fails with a message naming the path.
    auto r = reports::LoadReport(listTemplate(QStringLiteral("fmIncomeHead.qDetail")));
    // prepare must throw. Getting past it means the closed window's rows were still reachable.
    try {
        r->prepare();
        ADD_FAILURE() << "a closed window's data was printed";
    } catch (const report::ReportError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("fmIncomeHead.qDetail"))) << e.message().toStdString();
    }
}

// The tool bars in the designed order; with ZELVO_SCREENSHOT_DIR set the windows and the designer
// are saved as pictures to look at.
TEST_F(Reports, WindowsOfferTheirActionsInTheDesignedOrder)
{
    addReport(QStringLiteral("Заявка поставщику"), 1, 1, listTemplate(QStringLiteral("DM.qOwner")),
              {QStringLiteral("TfmProviderZakazHead")});
    addReport(QStringLiteral("Реестр заявок"), 2, 0, {}, {QStringLiteral("TfmProviderZakazHead")});
    const QString shots = qEnvironmentVariable("ZELVO_SCREENSHOT_DIR");
    // Action object names in toolbar order, with "|" for each separator.
    const auto names = [](QToolBar* bar) {
        QStringList result;
        for (QAction* a : bar->actions())
            result << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
        return result;
    };

    auto l = links(QStringLiteral("TfmProviderZakazHead"));
    EXPECT_EQ(names(l->ToolBar),
              (QStringList{QStringLiteral("acPrint"), QStringLiteral("acView"), QStringLiteral("acDesigner"),
                           QStringLiteral("acGridPrint"), QStringLiteral("|"), QStringLiteral("acAdd"),
                           QStringLiteral("acDel"), QStringLiteral("|"), QStringLiteral("acClose")}));
    // The print button carries a menu, and printing the defaults is its first item.
    ASSERT_NE(l->acPrint->menu(), nullptr);
    EXPECT_EQ(l->acPrint->menu()->actions().value(0), l->acPrintDefault);
    EXPECT_EQ(l->windowTitle(), QStringLiteral("Просмотр и распечатка отчетов"));

    std::unique_ptr<TfmReport> store(browse::CreateView<TfmReport>(nullptr, browse::vmWorking, true, true));
    EXPECT_EQ(names(store->ToolBar2), (QStringList{QStringLiteral("acDesigner"), QStringLiteral("acSave"),
                                                   QStringLiteral("acLoad"), QStringLiteral("acClose")}));
    store->acDetail->trigger();
    // Pictures are taken only when the variable is set. The order of the toolbars is checked in
    // every run.
    if (!shots.isEmpty()) {
        l->resize(620, 300);
        l->show();
        QApplication::processEvents();
        l->grab().save(QDir(shots).filePath(QStringLiteral("report-links.png")));
        store->resize(760, 480);
        store->show();
        QApplication::processEvents();
        store->grab().save(QDir(shots).filePath(QStringLiteral("report-store.png")));
        // The designer with the store's first template open.
        reports::SetReportOutput({});
        // Fires 300 ms after the designer's modal loop starts, saves a picture of it and closes
        // it, so the trigger below returns.
        QTimer::singleShot(300, [&] {
            if (QWidget* designer = QApplication::activeModalWidget()) {
                designer->resize(1200, 800);
                QApplication::processEvents();
                designer->grab().save(QDir(shots).filePath(QStringLiteral("report-designer.png")));
                designer->close();
            }
        });
        // The designer opens on the current report, so this one is made current first.
        ASSERT_TRUE(store->qDataSet->locate(QStringLiteral("REPORT_NAME"), QStringLiteral("Заявка поставщику")));
        store->acDesigner->trigger();
    }
}

// The order form as the pharmacist prints it: from the real orders list and the real order
// window, on the selected order.
TEST_F(Reports, OrderFormPrintsTheSelectedOrderFromTheOrderWindows)
{
    // A new database replaces the fixture's own. The demo reports that SetUp deleted from the old
    // database are present here. The session and context point the order windows at it.
    t = std::make_unique<test::TestDb>(300);
    test::TestSession session(t->path());
    browse::Context ctx;
    ctx.database = &session.IBDatabase;
    ctx.transaction = &session.IBTransaction;
    browse::SetContext(ctx);
    // Kept until the test ends, so templates can reach the data module's data sets during prepare.
    std::unique_ptr<QObject> dataModule(PublishDataModuleSetsFor(session));
    const auto blobOf = [&](const QString& name) {
        return db::SelectValue(session.IBDatabase, session.IBTransaction,
                               QStringLiteral("select report_blob from t_report where report_name = :n"),
                               {{QStringLiteral("n"), name}})
            .toByteArray();
    };
    // The highest order id found among the order lines, so the order has at least one line.
    const int orderId = db::SelectValue(session.IBDatabase, session.IBTransaction,
                                        QStringLiteral("select max(provider_zakaz_head_id) from "
                                                       "t_provider_zakaz_detail"))
                            .toInt();
    // Ordered the same way as the order lines are printed, so this is the first product on the
    // form.
    const QString product =
        db::SelectValue(session.IBDatabase, session.IBTransaction,
                        QStringLiteral("select first 1 product_name from t_provider_zakaz_detail where "
                                       "provider_zakaz_head_id = %1 order by product_name_upper")
                            .arg(orderId))
            .toString();
    ASSERT_FALSE(product.isEmpty());

    std::unique_ptr<orders::TfmProviderZakazHead> list(
        browse::CreateView<orders::TfmProviderZakazHead>(nullptr, browse::vmWorking, false, true));
    // Every order is fetched before locate looks for the chosen one.
    list->qDataSet->fetchAll();
    ASSERT_TRUE(list->qDataSet->locate(QStringLiteral("PROVIDER_ZAKAZ_HEAD_ID"), orderId));
    auto fromList = reports::LoadReport(blobOf(QStringLiteral("Заявка поставщику")));
    fromList->prepare();
    const QString listText = pdfText(*fromList, dir->filePath(QStringLiteral("order-list.pdf")));
    EXPECT_TRUE(listText.contains(QStringLiteral("ЗАЯВКА ПОСТАВЩИКУ № %1").arg(orderId))) << listText.toStdString();
    // Only the first 20 characters are checked, since a long name may wrap across lines in its
    // cell.
    EXPECT_TRUE(listText.contains(product.left(20))) << listText.toStdString();

    std::unique_ptr<orders::TfmProviderZakazDetail> order(
        browse::CreateView<orders::TfmProviderZakazDetail>(nullptr, browse::vmWorking, true, false));
    // The order window opens this order. Its template is the second demo order form.
    order->OpenOrder(orderId);
    auto fromOrder = reports::LoadReport(blobOf(QStringLiteral("Заявка поставщику (окно заявки)")));
    fromOrder->prepare();
    const QString orderText = pdfText(*fromOrder, dir->filePath(QStringLiteral("order.pdf")));
    EXPECT_TRUE(orderText.contains(QStringLiteral("ЗАЯВКА ПОСТАВЩИКУ № %1").arg(orderId))) << orderText.toStdString();
    EXPECT_TRUE(orderText.contains(product.left(20))) << orderText.toStdString();
}

// Stand-ins for the program's windows, under their instance names, with their queries: the demo
// templates must print the selected document of each.
struct StandInWindows {
    // One object per window instance, published once under its name. Each data set is created as a
    // child of its window object, so it is destroyed along with the vector.
    std::vector<std::unique_ptr<QObject>> windows;
    db::DataSet* add(const QString& instance, const QString& name, const QString& sql, db::DataSet* master,
                     test::TestDb& t)
    {
        QObject* window = nullptr;
        // Looks for a window already published under this name, so the second data set of a window
        // joins the first one.
        for (auto& w : windows)
            if (w->objectName() == instance)
                window = w.get();
        if (!window) {
            windows.push_back(std::make_unique<QObject>());
            window = windows.back().get();
            window->setObjectName(instance);
            reports::PublishInstance(instance, window);
        }
        auto* ds = new db::DataSet(t.db(), t.tr(), window);
        ds->setObjectName(name);
        ds->setSelectSql(sql);
        // Without a master the data set's query runs on its own. With one, its parameters follow
        // the master's current row.
        if (master)
            ds->setMasterSource(master);
        return ds;
    }
};

TEST_F(Reports, DemoTemplatesPrintTheSelectedDocumentOfTheirWindows)
{
    t = std::make_unique<test::TestDb>(300);
    browse::Context ctx;
    ctx.database = &t->db();
    ctx.transaction = &t->tr();
    browse::SetContext(ctx);
    std::unique_ptr<QObject> dataModule(reports::PublishDataModuleSets(t->db(), t->tr(), [] {
        return reports::DataModuleValues{1000, 0};
    }));
    StandInWindows w;
    const QString orderHeads = QStringLiteral(
        "select pzh.*, provider_partner.partner_name as provider_partner_name, from_partner.partner_name as "
        "from_partner_name, (select pzt.provider_zakaz_type_name from t_provider_zakaz_type pzt where "
        "pzt.provider_zakaz_type_id = pzh.provider_zakaz_type_id) as provider_zakaz_type_name from "
        "t_provider_zakaz_head pzh, t_partner provider_partner, t_partner from_partner where "
        "(provider_partner.partner_id = pzh.provider_partner_id) and (from_partner.partner_id = pzh.from_partner_id) "
        "and (0=0) order by pzh.provider_zakaz_head_id desc");
    // The order list with its order lines as detail, as templates reach them through
    // "fmProviderZakazHead".
    auto* heads = w.add(QStringLiteral("fmProviderZakazHead"), QStringLiteral("qDataSet"), orderHeads, nullptr, *t);
    w.add(QStringLiteral("fmProviderZakazHead"), QStringLiteral("qDetail"),
          QStringLiteral("select * from t_provider_zakaz_detail where provider_zakaz_head_id = "
                         ":provider_zakaz_head_id order by product_name_upper"),
          heads, *t);
    heads->open();
    heads->next(); // the user selected the second order: its lines, not the first one's, are printed
    const int orderId = heads->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_HEAD_ID")).toInt();
    // Restricts the order window's head query to the chosen order by replacing "(0=0)". With order
    // 42 this gives "(pzh.provider_zakaz_head_id = 42)".
    auto* orderHead =
        w.add(QStringLiteral("fmProviderZakazDetail"), QStringLiteral("qProviderZakazHead"),
              QString(orderHeads)
                  .replace(QStringLiteral("(0=0)"), QStringLiteral("(pzh.provider_zakaz_head_id = %1)").arg(orderId)),
              nullptr, *t);
    w.add(QStringLiteral("fmProviderZakazDetail"), QStringLiteral("qDataSet"),
          QStringLiteral("select * from t_provider_zakaz_detail where (provider_zakaz_head_id = "
                         ":provider_zakaz_head_id) and (0=0) order by product_name_upper"),
          orderHead, *t);
    auto* invoices = w.add(QStringLiteral("fmIncomeHead"), QStringLiteral("qDataSet"),
                           QStringLiteral("select * from t_income_head order by INCOME_HEAD_DATE desc"), nullptr, *t);
    w.add(QStringLiteral("fmIncomeHead"), QStringLiteral("qDetail"),
          QStringLiteral("select * from t_income_detail d where d.income_head_id = :income_head_id order by "
                         "product_name"),
          invoices, *t);
    invoices->open();
    auto* refusals = w.add(QStringLiteral("fmOtkazHead"), QStringLiteral("qDataSet"),
                           QStringLiteral("select oh.*, provider.partner_name as provider_name, "
                                          "for_partner.partner_name as for_partner_name from t_otkaz_head oh, "
                                          "t_partner provider, t_partner for_partner where (provider.partner_id = "
                                          "oh.provider_partner_id) and (for_partner.partner_id = oh.for_partner_id) "
                                          "order by oh.otkaz_head_date desc"),
                           nullptr, *t);
    w.add(QStringLiteral("fmOtkazHead"), QStringLiteral("qDetail"),
          QStringLiteral("select * from t_otkaz_detail where (otkaz_head_id = :otkaz_head_id) order by "
                         "PRODUCT_NAME_UPPER"),
          refusals, *t);
    refusals->open();
    // Only prices whose product name starts with 'А', each with the partner's discount applied and
    // rounded to 2 places.
    w.add(QStringLiteral("fmPriceDetail"), QStringLiteral("qDataSet"),
          QStringLiteral("select pr.*, p.partner_name, (select value_out from pr_round_to((pr.product_price * (1 - "
                         "p.partner_skidka / 100)), 2)) as product_price_skidka from t_price pr, t_partner p where "
                         "p.partner_id = pr.partner_id and pr.product_name_upper starting with 'А' order by "
                         "pr.product_name_upper"),
          nullptr, *t);

    // Writes the PDF files to ZELVO_REPORT_PDF_DIR when it is set, and to the test's directory
    // otherwise.
    const QString out = qEnvironmentVariable("ZELVO_REPORT_PDF_DIR", dir->path());
    db::Query q(t->db(), t->tr());
    // Every stored report is prepared and exported in id order. A report that fails is recorded
    // and the loop goes on with the next one. n numbers the files demo-1.pdf, demo-2.pdf and so
    // on.
    q.setSql(QStringLiteral("select r.report_name, r.report_blob from t_report r order by r.report_id"));
    q.open();
    QMap<QString, QString> texts;
    int n = 0;
    while (!q.eof()) {
        const QString name = q.value(0).toString();
        auto r = reports::LoadReport(q.value(1).toByteArray());
        try {
            r->prepare();
            texts[name] = pdfText(*r, QDir(out).filePath(QStringLiteral("demo-%1.pdf").arg(++n)));
        } catch (const report::ReportError& e) {
            ADD_FAILURE() << name.toStdString() << ": " << e.message().toStdString();
        }
        q.next();
    }
    // All five demo reports printed without error.
    ASSERT_EQ(texts.size(), 5);
    const auto has = [&](const QString& report, const QString& text) {
        EXPECT_TRUE(texts.value(report).contains(text))
            << report.toStdString() << " lacks " << text.toStdString() << "\n"
            << texts.value(report).toStdString();
    };
    has(QStringLiteral("Заявка поставщику"), QStringLiteral("ЗАЯВКА ПОСТАВЩИКУ № %1").arg(orderId));
    has(QStringLiteral("Заявка поставщику (окно заявки)"), QStringLiteral("ЗАЯВКА ПОСТАВЩИКУ № %1").arg(orderId));
    // "копе" is the start of every form of the word for kopecks, so the amount is written out in
    // words.
    has(QStringLiteral("Заявка поставщику"), QStringLiteral("копе"));
    has(QStringLiteral("Приходная накладная"), QStringLiteral("ПРИХОДНАЯ НАКЛАДНАЯ №"));
    has(QStringLiteral("Приходная накладная"), QStringLiteral("Сумма прописью:"));
    has(QStringLiteral("Выписка из прайс-листа"), QStringLiteral("ВЫПИСКА ИЗ ПРАЙС-ЛИСТА"));
    has(QStringLiteral("Отказ поставщика"), QStringLiteral("ОТКАЗ ПОСТАВЩИКА №"));
    // The window's selection is where the user left it.
    EXPECT_EQ(heads->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_HEAD_ID")).toInt(), orderId);
}

// The invoice form on what real invoices bring: no order behind an invoice, a supplier whose name
// is longer than its line, product names that wrap. ZELVO_REPORT_PDF_DIR keeps the PDF files.
TEST_F(Reports, TheInvoiceFormShowsLongNamesAndAMissingOrderTidily)
{
    t = std::make_unique<test::TestDb>(50);
    browse::Context ctx;
    ctx.database = &t->db();
    ctx.transaction = &t->tr();
    browse::SetContext(ctx);
    std::unique_ptr<QObject> dataModule(reports::PublishDataModuleSets(t->db(), t->tr(), [] {
        return reports::DataModuleValues{1000, 0};
    }));
    const QString supplier =
        QStringLiteral("Общество с ограниченной ответственностью «Фармацевтическая торговая компания "
                       "Северо-Западного округа, Ленинградской области и Республики Карелия» "
                       "(обособленное подразделение в Выборге) "
                       "КОНЕЦ-НАЗВАНИЯ");
    // The new partner owns itself, with id 900. Its name ends in a marker that must not reach the
    // page.
    exec(QStringLiteral("insert into t_partner (partner_id, partner_name, owner_id) values (900, :n, 900)"),
         {{QStringLiteral("n"), supplier}});
    const QString product = QStringLiteral("Амоксициллин+Клавулановая кислота таблетки покрытые пленочной "
                                           "оболочкой 875 мг+125 мг №14");
    // order and factura may be null. The factura date is set only when there is a factura number.
    // Each invoice gets one line: 2 × 100 = 200 without tax, 10% tax gives 20, and 220 with tax.
    const auto addInvoice = [&](const QString& number, const QVariant& order, const QVariant& factura) {
        exec(QStringLiteral("insert into t_income_head (income_head_id, income_head_number, income_head_date, "
                            "for_partner_id, provider_partner_id, provider_zakaz_head_id, "
                            "income_head_factura_number, income_head_factura_date) values "
                            "(gen_id(ge_income_head_id, 1), :num, '2026-12-01', 1001, 900, :ord, :fnum, :fdate)"),
             {{QStringLiteral("num"), number},
              {QStringLiteral("ord"), order},
              {QStringLiteral("fnum"), factura},
              {QStringLiteral("fdate"), factura.isNull() ? QVariant() : QVariant(QDate(2026, 11, 30))}});
        // The id comes from the generator, so it is read back by the invoice number.
        const int id =
            value(
                QStringLiteral("select income_head_id from t_income_head where income_head_number = '%1'").arg(number))
                .toInt();
        exec(QStringLiteral("insert into t_income_detail (income_head_id, product_name, vendor_name, income_count, "
                            "income_price_no_nds, income_sum_no_nds, income_nds_size, income_sum_nds, "
                            "income_sum_w_nds) values (:id, :p, 'Сандоз д.д.', 2, 100, 200, 10, 20, 220)"),
             {{QStringLiteral("id"), id}, {QStringLiteral("p"), product}});
        return id;
    };
    const int withoutOrder = addInvoice(QStringLiteral("ПН-1"), QVariant(), QVariant());
    const int withOrder = addInvoice(QStringLiteral("ПН-2"), 77, QStringLiteral("СФ-77"));
    // The demo invoice form, read from the database's own reports.
    const QByteArray form =
        value(QStringLiteral("select report_blob from t_report where report_name = 'Приходная накладная'"))
            .toByteArray();
    ASSERT_FALSE(form.isEmpty());

    const QString out = qEnvironmentVariable("ZELVO_REPORT_PDF_DIR", dir->path());
    // Builds new window objects for each invoice. The head query selects only that invoice, so the
    // form has no other row to print. The objects are destroyed when the lambda returns.
    const auto render = [&](int invoice) {
        StandInWindows w;
        auto* heads =
            w.add(QStringLiteral("fmIncomeHead"), QStringLiteral("qDataSet"),
                  QStringLiteral("select * from t_income_head where income_head_id = %1").arg(invoice), nullptr, *t);
        w.add(QStringLiteral("fmIncomeHead"), QStringLiteral("qDetail"),
              QStringLiteral("select * from t_income_detail where income_head_id = :income_head_id"), heads, *t);
        heads->open();
        auto r = reports::LoadReport(form);
        r->prepare();
        return pdfText(*r, QDir(out).filePath(QStringLiteral("invoice-%1.pdf").arg(invoice)));
    };
    const QString bare = render(withoutOrder);
    const QString ordered = render(withOrder);
    // \s+ allows any spacing that "-layout" puts between the label and its value.
    const QRegularExpression basis(QStringLiteral("Основание:\\s+Заявка № 77"));
    EXPECT_TRUE(basis.match(ordered).hasMatch()) << ordered;
    EXPECT_FALSE(bare.contains(QStringLiteral("Основание"))) << bare;
    EXPECT_FALSE(bare.contains(QStringLiteral("Заявка №"))) << bare;
    // Nor a number sign and "от" with nothing between or after them.
    EXPECT_TRUE(ordered.contains(QStringLiteral("№ СФ-77 от 30.11.2026"))) << ordered;
    // Without a factura, the label "Счет-фактура:" must not be followed by a bare "№" and "от".
    EXPECT_FALSE(QRegularExpression(QStringLiteral("Счет-фактура:\\s+№\\s+от")).match(bare).hasMatch()) << bare;
    // The supplier's name as far as it fits, and a mark that it goes on.
    for (const QString& text : {bare, ordered}) {
        EXPECT_TRUE(text.contains(QStringLiteral("Общество с ограниченной"))) << text;
        EXPECT_FALSE(text.contains(QStringLiteral("КОНЕЦ-НАЗВАНИЯ"))) << text;
        // U+2026, the horizontal ellipsis, marks where the supplier's name is cut.
        EXPECT_TRUE(text.contains(QChar(0x2026))) << text;
        // The page foot, one line, ends the same way.
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("Накладная № ПН-\\d, Общество[^\\n]*\\x{2026}")).match(text).hasMatch())
            << text;
        // The product's name wraps in its cell, whole.
        EXPECT_TRUE(text.contains(QStringLiteral("№14"))) << text;
    }
}

} // namespace

#include "test_reports_windows.moc"
