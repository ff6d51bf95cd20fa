/*
 * Shows and edits the lines of one incoming invoice. Each time the query opens, qDataSetBeforeOpen
 * takes the invoice id from the invoice list window if one exists and binds it to :income_head_id.
 * Only the sale price is written back. The price-all action runs the pricing dialog on that
 * invoice, then reopens the query so the recalculated prices appear.
 */
#include "receiving/TfmIncome.h"

#include "core/DictionaryEdit.h"
#include "platform/db/DataSet.h"
#include "platform/grid/DataGrid.h"
#include "receiving/ReceivingColumns.h"
#include "receiving/TfmIncomeHead.h"
#include "receiving/TfmRascenkaIncome.h"

#include <QAction>
#include <QMenu>
#include <QStyle>
#include <QToolBar>

namespace zelvo::receiving {

namespace {
const QString kHeadId = QStringLiteral("INCOME_HEAD_ID");
const QString kSalePrice = QStringLiteral("OUTCOME_PRICE");
} // namespace

TfmIncome::TfmIncome(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle)
    : T_fmBase(owner, viewMode, allowDictionaryEdit, openNow, windowStyle)
{
    setWindowTitle(QStringLiteral("Приходная накладная"));
    resize(1000, 520);

    // The :income_head_id parameter is bound in qDataSetBeforeOpen, not here.
    qDataSet->setSelectSql(QStringLiteral(
        "select * from t_income_detail d where d.income_head_id = :income_head_id order by product_name"));
    // Only OUTCOME_PRICE is written back; this SQL saves no other column.
    qDataSet->setModifySql(QStringLiteral(
        "update t_income_detail set OUTCOME_PRICE = :OUTCOME_PRICE where INCOME_DETAIL_ID = :OLD_INCOME_DETAIL_ID"));
    qDataSet->setDeleteSql(
        QStringLiteral("delete from t_income_detail where INCOME_DETAIL_ID = :OLD_INCOME_DETAIL_ID"));
    core::SetFieldEditorMark(*qDataSet, kSalePrice, core::emPlain);
    core::SetFieldDisplayLabel(*qDataSet, kSalePrice, QStringLiteral("Цена продажи"));

    // A country name takes ten characters' room.
    const int countryWidth = fontMetrics().averageCharWidth() * 10 + 8;
    dbgGrid->setColumns({
        SortedBy(Column(u"PRODUCT_NAME", u"Товар", 242), false),
        Column(u"VENDOR_NAME", u"Производитель", 128),
        Column(u"COUNTRY_NAME", u"Страна", countryWidth),
        Column(u"INCOME_COUNT", u"Кол-во"),
        Column(u"INCOME_PRICE_NO_NDS", u"Цена без НДС"),
        Column(u"INCOME_PRICE_W_NDS", u"Цена с НДС"),
        Column(u"INCOME_NDS_SIZE", u"НДС"),
        Column(u"INCOME_PROVIDER_PROCENT", u"% Поставщика"),
        Column(u"INCOME_VENDOR_PRICE", u"Цена производителя"),
        Bold(Column(u"OUTCOME_PRICE", u"Цена продажи")),
    });

    acPriceAll = AddAction(QStringLiteral("acPriceAll"), QStringLiteral("Расценить все"),
                           QStringLiteral("Расценить все позиции накладной"));
    acPriceAll->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    Bind(acPriceAll, [this] { acPriceAllExecute(); });
    MainMenu->insertAction(acPrint, acPriceAll);

    // The three buttons get a minimum width of 110 so their captions fit.
    AddToolButtons(*ToolBar, {acEdit, acPriceAll, acClose}, 110);
}

void TfmIncome::qDataSetBeforeOpen(db::DataSet& dataSet)
{
    T_fmBase::qDataSetBeforeOpen(dataSet);
    // With no invoice list open, the previous id stays in m_incomeHeadId, so a reopen shows the
    // same invoice again.
    if (TfmIncomeHead* list = IncomeHeadWindow())
        m_incomeHeadId = list->SelectedIncomeHeadId();
    dataSet.setParam(QStringLiteral("income_head_id"), m_incomeHeadId);
}

void TfmIncome::acPriceAllExecute()
{
    // The head id is read from the current line rather than from m_incomeHeadId; an empty set
    // passes 0.
    const int id = IsDataSetEmpty() ? 0 : qDataSet->fieldValue(kHeadId).toInt();
    try {
        TfmRascenkaIncome dialog(this);
        dialog.IncomeHeadID = id;
        RunModal(dialog);
    } catch (...) {
        qDataSet->close();
        qDataSet->open();
        throw;
    }
    // Whatever the dialog did, the lines are read again.
    qDataSet->close();
    qDataSet->open();
}

} // namespace zelvo::receiving
