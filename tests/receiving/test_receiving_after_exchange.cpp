// The pharmacist's day: an exchange with the stand-in server brings invoices and refusals, the
// invoice list shows them, an invoice is priced by formula and then by supplier percent, and the
// refusals list shows the refusals.
#include "browse/Context.h"
#include "core/CustomMessage.h"
#include "core/Paths.h"
#include "platform/db/DataSet.h"
#include "receiving/Pricing.h"
#include "receiving/TfmIncome.h"
#include "receiving/TfmIncomeHead.h"
#include "receiving/TfmOtkazHead.h"
#include "receiving/TfmRascenkaIncome.h"
#include "tests/exchange/ExchangeTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QProcess>

#include <memory>

using namespace zelvo;
using namespace zelvo::receiving;
using exchange::ExchangeRun;
using exchange::test::W;
using exchange::test::WriteAll;

namespace {

class AfterExchange : public exchange::test::ExchangeFixture {
protected:
    void TearDown() override
    {
        SetRascenkaShownHook({});
        browse::SetContext({});
        core::SetProgramDirForTests(QString());
        dialogs::resetAnswers();
    }
};

TEST_F(AfterExchange, LoadedInvoicesArePricedBothWaysAndRefusalsAreListed)
{
    server = std::make_unique<exchange::test::ExchangeServer>(QStringList{}, false);
    ASSERT_EQ(QProcess::execute(
                  QStringLiteral(ZELVO_EXCHANGE_SERVER),
                  {QStringLiteral("--root"), server->Root(), QStringLiteral("--generate-demo"), QStringLiteral("300")}),
              0);
    server->Start();
    Set(QStringLiteral("ServerName"), QString::fromLatin1(server->BaseUrl()));
    const int invoicesBefore = Count(QStringLiteral("select count(*) from t_income_head"));
    ExchangeRun& r = Open();
    ASSERT_EQ(r.Run(), exchange::ExchangeRun::Outcome::Finished);
    t.tr().commitRetaining();
    ASSERT_GT(Count(QStringLiteral("select count(*) from t_income_head")), invoicesBefore);

    core::SetProgramDirForTests(prog.path());
    WriteAll(Prog(QStringLiteral("ZelvoPrice.Ini")),
             W(QStringLiteral("Наценка^income_price_w_nds*(100+:procent)/100\r\n")));
    browse::Context ctx;
    ctx.database = &t.db();
    ctx.transaction = &t.tr();
    ctx.iniFile = ini.get();
    browse::SetContext(ctx);
    dialogs::setFallbackAnswer(core::mrOk);

    std::unique_ptr<TfmIncomeHead> list(browse::CreateView<TfmIncomeHead>(nullptr, browse::vmWorking, false, true));
    ASSERT_TRUE(list);
    const QString number =
        One(QStringLiteral("select first 1 income_head_number from t_income_head where income_head_date_exchange is "
                           "null order by income_head_id"))
            .toString();
    ASSERT_FALSE(number.isEmpty());
    ASSERT_TRUE(list->qDataSet->locate(QStringLiteral("INCOME_HEAD_NUMBER"), number));
    const int head = list->SelectedIncomeHeadId();
    const QString unpriced =
        QStringLiteral("select count(*) from t_income_detail where income_head_id = %1 and outcome_price is null")
            .arg(head);
    ASSERT_GT(Count(unpriced), 0);

    list->acPrice->trigger();
    TfmIncome* lines = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<TfmIncome*>(w))
            lines = l;
    ASSERT_NE(lines, nullptr);
    std::unique_ptr<TfmIncome> owned(lines);
    EXPECT_EQ(lines->IncomeHeadId(), head);

    const char* ways[] = {"formula", "percent"};
    for (const char* way : ways) {
        db::ExecSQLText(
            t.db(), t.tr(),
            QStringLiteral("update t_income_detail set outcome_price = null where income_head_id = %1").arg(head));
        bool accepted = false;
        SetRascenkaShownHook([&](TfmRascenkaIncome& d) {
            d.Eproc->setText(QStringLiteral("12,5"));
            d.RGRoundButtons->button(kDown10)->setChecked(true);
            if (QByteArray(way) == "formula")
                d.BitBtn1Click();
            else
                d.BitBtn3Click();
            accepted = d.result() == QDialog::Accepted;
        });
        lines->acPriceAll->trigger();
        EXPECT_TRUE(accepted) << way;
        EXPECT_EQ(Count(unpriced), 0) << way;
        EXPECT_EQ(Count(QStringLiteral("select count(*) from t_income_detail where income_head_id = %1 and "
                                       "mod(cast(outcome_price * 100 as integer), 10) <> 0")
                            .arg(head)),
                  0)
            << way;
    }
    EXPECT_TRUE(dialogs::shownMessages().isEmpty());

    std::unique_ptr<TfmOtkazHead> refusals(browse::CreateView<TfmOtkazHead>(nullptr, browse::vmWorking, false, true));
    ASSERT_TRUE(refusals);
    refusals->qDataSet->fetchAll();
    EXPECT_EQ(refusals->qDataSet->rowCount(),
              Count(QStringLiteral("select count(*) from t_otkaz_head oh where exists(select 1 from t_partner p where "
                                   "p.partner_id = oh.provider_partner_id) and exists(select 1 from t_partner p where "
                                   "p.partner_id = oh.for_partner_id)")));
    EXPECT_GT(refusals->qDataSet->rowCount(), 2);
}

} // namespace
