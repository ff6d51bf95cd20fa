/*
 * Lists invoice heads with the selected invoice's lines in a detail grid, opens the lines window
 * for pricing, and hands the selected invoice over to the warehouse system. Every constructed list
 * is appended to a static list of guarded pointers; IncomeHeadWindow prunes destroyed windows and
 * returns the last one, and the lines window reads its invoice id from it. A hand-over rereads the
 * list, finds the chosen invoice again, asks before repeating an earlier hand-over, and runs
 * HandOverInvoice with a callback that shows a cancellable progress window only after one second.
 * The warehouse connection is made once per window by a replaceable static factory.
 */
#include "receiving/TfmIncomeHead.h"

#include "browse/Context.h"
#include "core/CustomMessage.h"
#include "core/IniFile.h"
#include "core/Session.h"
#include "platform/db/DataSet.h"
#include "platform/grid/DataGrid.h"
#include "platform/warehouse/Warehouse.h"
#include "receiving/HandOver.h"
#include "receiving/ReceivingColumns.h"
#include "receiving/TfmIncome.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QStyle>
#include <QToolBar>

namespace zelvo::receiving {

namespace {

const QString kHeadId = QStringLiteral("INCOME_HEAD_ID");

// Every invoice list in the order they were opened; the last living one is the program's.
QList<QPointer<TfmIncomeHead>>& lists()
{
    // A QPointer entry becomes null when its window is destroyed; null entries are removed only in
    // IncomeHeadWindow.
    static QList<QPointer<TfmIncomeHead>> all;
    return all;
}

TfmIncomeHead::ConnectionFactory& connectionFactory()
{
    // This is the default factory; SetConnectionFactory restores it when given an empty function.
    static TfmIncomeHead::ConnectionFactory factory = [] { return warehouse::CreateOdbcConnection(); };
    return factory;
}

} // namespace

TfmIncomeHead* IncomeHeadWindow()
{
    auto& all = lists();
    // Drops entries whose window is gone, so last() is the most recently opened list still alive.
    // Example: lists A then B are opened and B is closed, so A is returned.
    all.removeAll(QPointer<TfmIncomeHead>());
    return all.isEmpty() ? nullptr : all.last().data();
}

void TfmIncomeHead::SetConnectionFactory(ConnectionFactory factory)
{
    // An empty argument resets the factory to the ODBC default, so the stored factory is never
    // empty.
    connectionFactory() = factory ? std::move(factory) : [] { return warehouse::CreateOdbcConnection(); };
}

TfmIncomeHead::TfmIncomeHead(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle)
    : T_fmBaseDetail(owner, viewMode, allowDictionaryEdit, openNow, windowStyle)
{
    setWindowTitle(QStringLiteral("Приходные накладные"));
    resize(1000, 560);

    qDataSet->setSelectSql(QStringLiteral("select * from t_income_head order by INCOME_HEAD_DATE desc"));
    qDataSet->setDeleteSql(QStringLiteral("delete from t_income_head where INCOME_HEAD_ID = :OLD_INCOME_HEAD_ID"));
    qDetail->setSelectSql(QStringLiteral(
        "select * from t_income_detail d where d.income_head_id = :income_head_id order by product_name"));

    dbgGrid->setColumns({
        Column(u"INCOME_HEAD_NUMBER", u"Номер", 72),
        SortedBy(Column(u"INCOME_HEAD_DATE", u"Дата", 80), true),
        Column(u"INCOME_HEAD_DATE_PAY", u"Дата оплаты", 77),
        Money(Column(u"INCOME_HEAD_SUM_NO_NDS", u"Сумма б\\НДС", 85)),
        Money(Column(u"INCOME_HEAD_SUM_NDS", u"Сумма НДС", 81)),
        Money(Column(u"INCOME_HEAD_SUM_W_NDS", u"Сумма с НДС", 84)),
        Column(u"INCOME_HEAD_DATE_EXCHANGE", u"Дата обмена", 113),
        Column(u"INCOME_HEAD_COMMENT", u"Примечание", 119),
        Column(u"INCOME_HEAD_FACTURA_NUMBER", u"Номер С\\Ф", 60),
        Column(u"INCOME_HEAD_FACTURA_DATE", u"Дата С\\Ф", 60),
        Column(u"INCOME_HEAD_ID", u"Код шапки", 60),
        Column(u"PROVIDER_ZAKAZ_HEAD_ID", u"№ заявки", 60),
    });
    dbgDetail->setColumns({
        Column(u"PRODUCT_NAME", u"Наименование", 215),
        Column(u"VENDOR_NAME", u"Производитель", 120),
        Column(u"COUNTRY_NAME", u"Страна", 82),
        Column(u"MEASURE_NAME", u"Ед. изм.", 51),
        Column(u"INCOME_COUNT", u"Кол-во", 67),
        Money(Column(u"INCOME_PRICE_NO_NDS", u"Цена без НДС", 70)),
        Column(u"INCOME_NDS_SIZE", u"Ставка НДС, %", 52),
        Money(Column(u"INCOME_PRICE_W_NDS", u"Цена с НДС", 70)),
        Money(Column(u"INCOME_SUM_NO_NDS", u"Сумма без НДС", 82)),
        Money(Column(u"INCOME_SUM_NDS", u"Сумма НДС", 77)),
        Money(Column(u"INCOME_SUM_W_NDS", u"Сумма с НДС", 81)),
        Money(Column(u"INCOME_VENDOR_PRICE", u"Цена изготовителя", 82)),
        Column(u"INCOME_PROVIDER_PROCENT", u"Наценка поставщика, %", 70),
        Column(u"INCOME_DATE_OLD", u"Годен до", 70),
        Column(u"INCOME_DATE_MADE", u"Дата выпуска", 70),
        Column(u"INCOME_SERIA", u"Серия", 70),
        Column(u"INCOME_GTD", u"ГТД", 70),
        Column(u"INCOME_SERTIF_NUMBER", u"Сертификат|Номер", 79),
        Column(u"INCOME_SERTIF_DATE", u"Сертификат|Дата выдачи", 89),
        Column(u"INCOME_SERTIF_DATE_END", u"Сертификат|Срок окончания", 103),
        Column(u"INCOME_SERTIF_FROM", u"Сертификат|Кем выдан", 108),
        Column(u"INCOME_SERTIF_REG_NUMBER", u"Сертификат|Рег. номер", 81),
        Column(u"INCOME_SERTIF_REG_DATE", u"Сертификат|Рег. дата", 79),
        Column(u"PRODUCT_KIND", u"Характеристики товара", 96),
        Column(u"PRODUCT_IN_PACK", u"Кол-во в упаковке", 70),
        Column(u"SCAN_CODE", u"Штрих-код", 79),
        Column(u"PRODUCT_CODE", u"Код товара поставщика", 70),
        Column(u"INCOME_DETAIL_ID", u"Код позиции", 76),
    });

    acPrice = AddAction(QStringLiteral("acPrice"), QStringLiteral("Расценка"),
                        QStringLiteral("Расценка приходной накладной"));
    acPrice->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    Bind(acPrice, [this] { acPriceExecute(); });
    acToSklad = AddAction(QStringLiteral("acToSklad"), QStringLiteral("В Склад"),
                          QStringLiteral("Передать накладную в базу склада"));
    acToSklad->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    Bind(acToSklad, [this] { acToSkladExecute(); });
    MainMenu->insertAction(acPrint, acPrice);
    MainMenu->insertAction(acPrint, acToSklad);

    AddToolButtons(*ToolBar, {acDetail, acPrint, acDel, acPrice, acToSklad, acClose}, 84);
    // Registered only at the end of construction. The QPointer clears itself when the window is
    // destroyed, so the default destructor needs no unregistering.
    lists().push_back(this);
}

TfmIncomeHead::~TfmIncomeHead() = default;

int TfmIncomeHead::SelectedIncomeHeadId() const
{
    // Each of these three cases gives 0, which acToSkladExecute treats as having no invoice.
    if (!qDataSet->isOpen() || qDataSet->isEmpty() || qDataSet->recNo() < 0)
        return 0;
    return qDataSet->fieldValue(kHeadId).toInt();
}

void TfmIncomeHead::acPriceExecute()
{
    // Owned by the main window, not by this list: the lines stay open when the list is closed.
    QMdiArea* area = browse::CurrentContext().mdiArea;
    browse::CreateView<TfmIncome>(area ? area->window() : nullptr, browse::vmWorking, true, true, browse::wsMdiChild);
}

void TfmIncomeHead::acToSkladExecute()
{
    // The progress window lets events through; a second press must not start a second hand-over.
    if (m_handingOver)
        return;
    // Reset clears the flag on every exit, including early returns and thrown exceptions.
    m_handingOver = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_handingOver};

    core::Session* session = core::CurrentSession();
    const browse::Context& ctx = browse::CurrentContext();
    if (!ctx.database || !ctx.transaction)
        throw Error(QStringLiteral("Нет соединения с базой данных"));
    core::IniFile* ini = session ? session->IniFile.get() : nullptr;
    // With no session or no ini file, every login setting is an empty string.
    auto setting = [ini](const char* key) {
        return ini ? ini->ReadString(QStringLiteral("DATABASE"), QString::fromLatin1(key), QString()) : QString();
    };
    // The connection is created on the first hand-over and then reused. Login and time limits are
    // set again on each call, so ini changes take effect.
    if (!m_oraSession)
        m_oraSession = connectionFactory()();
    m_oraSession->setLogin(setting("ORACONNECT"), setting("USER"), setting("PSW"));
    // A warehouse that stops answering must not hold the program: seconds per login and statement.
    const int limit = ini ? ini->ReadInteger(QStringLiteral("DATABASE"), QStringLiteral("ORATIMEOUT"), 30) : 30;
    m_oraSession->setTimeLimits(limit, limit);

    // The list is read afresh; the invoice handed over stays the one the user chose.
    const int chosen = SelectedIncomeHeadId();
    qDataSet->close();
    qDataSet->open();
    if (chosen == 0 || !qDataSet->locate(kHeadId, chosen)) {
        core::ShowPlainMessage(chosen == 0 ? QStringLiteral("Нет накладной для передачи на склад")
                                           : QStringLiteral("Накладная удалена, на склад ничего не передано"));
        return;
    }

    // Earlier hand-overs of this invoice are looked up in the local database. If any are found the
    // user must confirm, and any answer but Yes stops here.
    const QList<PastHandOver> past = PastHandOvers(*ctx.database, *ctx.transaction, chosen);
    if (!past.isEmpty()) {
        const QString number = qDataSet->fieldValue(QStringLiteral("INCOME_HEAD_NUMBER")).toString();
        if (core::ShowCustomMessage(QStringLiteral("Накладная № %1 уже передавалась на склад:\n").arg(number) +
                                        DescribePastHandOvers(past) + QStringLiteral("\nПередать её ещё раз?"),
                                    {core::btnYes, core::btnNo}, core::mkConfirmation) != core::mrYes)
            return;
    }

    // Progress shows only when the warehouse takes longer than a second; "Отмена" gives up.
    QElapsedTimer started;
    started.start();
    std::unique_ptr<QProgressDialog> progressWindow;
    int done = 0, total = 0;
    // Called by the connection while it waits and by HandOverInvoice after each stored line;
    // returning false asks it to stop. The dialog is created only once 1000 ms have passed, so
    // short hand-overs show no window. The maximum is at least 1 so the bar is valid before the
    // line count is known. Example: done 3 with total 0 shows 1 of 1.
    auto keepGoing = [&]() -> bool {
        if (!progressWindow && started.elapsed() >= 1000) {
            progressWindow = std::make_unique<QProgressDialog>(QStringLiteral("Передача накладной на склад…"),
                                                               QStringLiteral("Отмена"), 0, qMax(total, 1), this);
            progressWindow->setWindowTitle(core::ApplicationTitle());
            progressWindow->setWindowModality(Qt::ApplicationModal);
            progressWindow->setMinimumDuration(0);
            // With auto-close and auto-reset off, reaching the maximum neither hides nor resets
            // the window before the hand-over ends.
            progressWindow->setAutoClose(false);
            progressWindow->setAutoReset(false);
            progressWindow->show();
        }
        if (progressWindow) {
            progressWindow->setMaximum(qMax(total, 1));
            progressWindow->setValue(qMin(done, qMax(total, 1)));
            // Lets the Cancel press register and the window repaint while the warehouse works.
            QCoreApplication::processEvents();
            return !progressWindow->wasCanceled();
        }
        return true;
    };
    m_oraSession->setWaitHook(keepGoing);
    // The wait hook captures this call's locals by reference, so it is removed on every exit
    // before those locals go out of scope.
    struct Unhook {
        warehouse::Connection& c;
        ~Unhook() { c.setWaitHook({}); }
    } unhook{*m_oraSession};

    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString message = kHandOverDone;
    try {
        HandOverInvoice(*m_oraSession, *ctx.database, *ctx.transaction, chosen, session ? session->ProviderID : 0,
                        session ? session->ProviderName : QString(), [&](int stored, int lines) {
                            done = stored;
                            total = lines;
                            return keepGoing();
                        });
    } catch (const HandOverError& e) {
        message = e.message();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    // The progress window is closed before the result message is shown.
    progressWindow.reset();
    QApplication::restoreOverrideCursor();
    core::ShowPlainMessage(message);
}

} // namespace zelvo::receiving
