/*
 * Sets up the supplier refusal window. The head query joins t_partner twice, once as the provider
 * and once as the partner refused, to show both names with the newest refusal first. The detail
 * query lists the selected refusal's lines by upper-case product name. Only delete SQL is given,
 * so refusals can be removed here but not edited.
 */
#include "receiving/TfmOtkazHead.h"

#include "platform/db/DataSet.h"
#include "platform/grid/DataGrid.h"
#include "receiving/ReceivingColumns.h"

#include <QToolBar>

namespace zelvo::receiving {

TfmOtkazHead::TfmOtkazHead(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle)
    : T_fmBaseDetail(owner, viewMode, allowDictionaryEdit, openNow, windowStyle)
{
    setWindowTitle(QStringLiteral("Отказы"));
    resize(1000, 560);

    // These are inner joins, so a refusal whose provider or target partner is missing from
    // t_partner does not appear.
    qDataSet->setSelectSql(QStringLiteral(
        "select oh.*, provider.partner_name as provider_name, for_partner.partner_name as for_partner_name from "
        "t_otkaz_head oh, t_partner provider, t_partner for_partner where (provider.partner_id = "
        "oh.provider_partner_id) and (for_partner.partner_id = oh.for_partner_id) order by oh.otkaz_head_date desc"));
    // This delete binds :otkaz_head_id, unlike the OLD_-prefixed parameters used in the income
    // windows' delete SQL.
    qDataSet->setDeleteSql(QStringLiteral("delete from t_otkaz_head where otkaz_head_id =:otkaz_head_id"));
    qDetail->setSelectSql(QStringLiteral(
        "select * from t_otkaz_detail where (otkaz_head_id = :otkaz_head_id) order by PRODUCT_NAME_UPPER"));

    dbgGrid->setColumns({
        Centred(Column(u"OTKAZ_HEAD_NUMBER", u"Номер отказа", 88)),
        SortedBy(Centred(Column(u"OTKAZ_HEAD_DATE", u"Дата отказа", 98)), true),
        Column(u"PROVIDER_NAME", u"Поставщик", 263),
        Column(u"FOR_PARTNER_NAME", u"Кому отказано", 249),
        Centred(Column(u"PROVIDER_ZAKAZ_HEAD_ID", u"Номер заявки", 85)),
        Column(u"OTKAZ_HEAD_COMMENT", u"Примечание", 130),
    });
    dbgDetail->setColumns({
        Column(u"PRODUCT_NAME", u"Наименование", 293),
        Column(u"VENDOR_NAME", u"Производитель", 127),
        Bold(Money(Column(u"PRODUCT_PRICE", u"Цена", 70))),
        Bold(Column(u"OTKAZ_COUNT", u"Кол-во отказа", 70)),
        Column(u"PROVIDER_ZAKAZ_COUNT", u"Кол-во заявки", 70),
        Column(u"COUNTRY_NAME", u"Страна", 70),
        Column(u"PRODUCT_CODE", u"Код товара поставщика", 70),
    });

    AddToolButtons(*ToolBar, {acDetail, acDel, acClose}, 79);
}

} // namespace zelvo::receiving
