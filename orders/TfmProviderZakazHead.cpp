/*
 * Implements the supplier-orders list on top of the master/detail base window. The head data set
 * reads every order head with its provider, sender and type names. The lines data set reads one
 * head's lines through its :provider_zakaz_head_id parameter. Editing opens a
 * TfmProviderZakazDetail window per order and keeps weak pointers to those windows, so deleting an
 * order can close the ones that show it. Re-sending relies on the modify statement, which only
 * nulls the send date. RefreshOrder lets an order window re-read its head row after changing
 * lines, without moving the user's selection.
 */
#include "orders/TfmProviderZakazHead.h"

#include "core/CustomMessage.h"
#include "core/DictionaryEdit.h"
#include "orders/OrdersCommon.h"
#include "orders/TfmProviderZakazDetail.h"
#include "platform/db/DataSet.h"
#include "platform/grid/DataGrid.h"

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolBar>

namespace zelvo::orders {

namespace {

// The data set upper-cases names when it looks fields up, so these match the select's lower-case
// columns. A non-null send date is what ActionListUpdate reads as sent.
const QString kHeadId = QStringLiteral("PROVIDER_ZAKAZ_HEAD_ID");
const QString kSendDate = QStringLiteral("PROVIDER_ZAKAZ_SEND_DATE");

// The two partner joins are inner joins, so a head whose provider or sender is missing from
// t_partner is not listed. The type name comes from a correlated subquery, so a head whose type id
// matches no type still lists, with a null type name.
const QString kHeadSelect =
    QStringLiteral("select pzh.*, provider_partner.partner_name as provider_partner_name, from_partner.partner_name as "
                   "from_partner_name, (select pzt.provider_zakaz_type_name from t_provider_zakaz_type pzt where "
                   "pzt.provider_zakaz_type_id = pzh.provider_zakaz_type_id) as provider_zakaz_type_name from "
                   "t_provider_zakaz_head pzh, t_partner provider_partner, t_partner from_partner where "
                   "(provider_partner.partner_id = pzh.provider_partner_id) and (from_partner.partner_id = "
                   "pzh.from_partner_id) and (0=0) order by pzh.provider_zakaz_head_id desc");
// It is the same query narrowed to one head. The data set binds an OLD_ name to the row's own
// value of the field after the prefix, so :OLD_PROVIDER_ZAKAZ_HEAD_ID gets the re-read row's head
// id.
const QString kHeadRefresh =
    QStringLiteral("select pzh.*, provider_partner.partner_name as provider_partner_name, from_partner.partner_name as "
                   "from_partner_name, (select pzt.provider_zakaz_type_name from t_provider_zakaz_type pzt where "
                   "pzt.provider_zakaz_type_id = pzh.provider_zakaz_type_id) as provider_zakaz_type_name from "
                   "t_provider_zakaz_head pzh, t_partner provider_partner, t_partner from_partner where "
                   "(provider_partner.partner_id = pzh.provider_partner_id) and (from_partner.partner_id = "
                   "pzh.from_partner_id) and PROVIDER_ZAKAZ_HEAD_ID = :OLD_PROVIDER_ZAKAZ_HEAD_ID order by "
                   "pzh.provider_zakaz_head_id desc");

} // namespace

TfmProviderZakazHead::TfmProviderZakazHead(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow,
                                           int windowStyle)
    : T_fmBaseDetail(owner, viewMode, allowDictionaryEdit, openNow, windowStyle)
{
    setWindowTitle(QStringLiteral("Заявки поставщикам"));
    resize(1000, 560);

    qDataSet->setSelectSql(kHeadSelect);
    qDataSet->setRefreshSql(kHeadRefresh);
    qDataSet->setDeleteSql(
        QStringLiteral("delete from t_provider_zakaz_head where PROVIDER_ZAKAZ_HEAD_ID = :OLD_PROVIDER_ZAKAZ_HEAD_ID"));
    // The only column this statement writes is the send date, which it sets to null, and it binds
    // only the old head id. Posting any edit of a head therefore clears its send mark, whatever
    // else the edit buffer holds.
    qDataSet->setModifySql(QStringLiteral("update t_provider_zakaz_head set PROVIDER_ZAKAZ_SEND_DATE = null where "
                                          "PROVIDER_ZAKAZ_HEAD_ID = :OLD_PROVIDER_ZAKAZ_HEAD_ID"));
    // The data set binds a select parameter from an open master's field of the same name, and from
    // setParam values otherwise. The lines follow the selected head through that name.
    qDetail->setSelectSql(QStringLiteral("select * from t_provider_zakaz_detail where provider_zakaz_head_id = "
                                         ":provider_zakaz_head_id order by product_name_upper"));

    grid::ColumnDef current = OrderColumn(u"PROVIDER_ZAKAZ_CURRENT_FLAG", u"Текущая", 51);
    current.tag = 3; // a mark for the current order, nothing for the others
    current.makeCheckImage();
    // It is marked as sorted descending with sort index 1, matching the select's "order by head id
    // desc", so the marker agrees with the order the rows arrive in.
    grid::ColumnDef number = Centred(OrderColumn(u"PROVIDER_ZAKAZ_HEAD_ID", u"Номер заявки", 68));
    number.sortMarker = grid::SortMarker::Descending;
    number.sortIndex = 1;
    dbgGrid->setColumns({current, number, Centred(OrderColumn(u"PROVIDER_ZAKAZ_HEAD_DATE", u"Дата заявки", 89)),
                         Centred(OrderColumn(u"PROVIDER_ZAKAZ_SEND_DATE", u"Дата и время отправки", 128)),
                         OrderColumn(u"PROVIDER_PARTNER_NAME", u"Поставщик", 207),
                         Bold(Money(OrderColumn(u"PROVIDER_ZAKAZ_HEAD_SUM", u"Сумма заявки", 87))),
                         OrderColumn(u"PROVIDER_ZAKAZ_TYPE_NAME", u"Тип заявки", 172),
                         OrderColumn(u"FROM_PARTNER_NAME", u"Заявка от", 198),
                         OrderColumn(u"PROVIDER_ZAKAZ_HEAD_COMMENT", u"Примечание", 232)});

    dbgDetail->setColumns(
        {OrderColumn(u"PRODUCT_NAME", u"Наименование", 238), OrderColumn(u"VENDOR_NAME", u"Производитель", 117),
         Bold(Money(OrderColumn(u"PRODUCT_PRICE", u"Цена", 70))),
         Bold(OrderColumn(u"PROVIDER_ZAKAZ_COUNT", u"Кол-во", 70)),
         Money(OrderColumn(u"PROVIDER_ZAKAZ_DETAIL_SUM", u"Сумма", 70)),
         Centred(OrderColumn(u"PRICE_DATE", u"Дата прайс-листа", 87)),
         Centred(OrderColumn(u"PRODUCT_DATE_OLD", u"Годен до", 84)), OrderColumn(u"PRODUCT_NDS_SIZE", u"НДС, %", 70),
         OrderColumn(u"COUNTRY_NAME", u"Страна", 147), OrderColumn(u"MEASURE_NAME", u"Ед. изм.", 70),
         OrderColumn(u"PRODUCT_CODE", u"Код товара поставщика", 70)});

    acDel->setStatusTip(QStringLiteral("Удалить ВЕСЬ заказ"));
    acDel->setToolTip(acDel->statusTip());

    acClearSend = AddAction(QStringLiteral("acClearSend"), QStringLiteral("Отправить повторно"),
                            QStringLiteral("С заявки будет снят признак отправки и она будет отправлена повторно"),
                            QKeySequence(Qt::CTRL | Qt::Key_W));
    acClearSend->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    // Enabled by the selected head's send date, not by the base rules.
    SetActionTag(acClearSend, 1);
    Bind(acClearSend, [this] { acClearSendExecute(); });
    // The action goes in the main menu just before print, the same place it has in the tool bar
    // below.
    MainMenu->insertAction(acPrint, acClearSend);

    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    AddToolButtons(*ToolBar, {acEdit, acDel, acDetail, acClearSend, acPrint, acClose}, QSize(139, 0));
}

// The base update runs first, so the setting below is the last word on acClearSend. It is enabled
// only when a current row exists and its send date is non-null; an empty list or a missing current
// row disables it.
void TfmProviderZakazHead::ActionListUpdate()
{
    T_fmBaseDetail::ActionListUpdate();
    bool sent = false;
    if (!IsDataSetEmpty() && qDataSet->recNo() >= 0)
        sent = !qDataSet->fieldValue(kSendDate).isNull();
    acClearSend->setEnabled(sent);
}

// Every call opens a new order window, even for an order that already has one. If OpenOrder
// throws, the window is closed and the exception passes on, so a half-opened window is not shown.
void TfmProviderZakazHead::acEditExecute()
{
    if (IsDataSetEmpty() || qDataSet->recNo() < 0)
        return;
    const int id = qDataSet->fieldValue(kHeadId).toInt();
    auto* w = browse::CreateView<TfmProviderZakazDetail>(this, browse::vmWorking, true, false, browse::wsMdiChild);
    m_lastOrderWindow = w;
    // QPointers of destroyed windows read as null; dropping them here keeps the list from growing
    // with every window opened and closed.
    m_orderWindows.removeAll(nullptr);
    m_orderWindows.append(w);
    try {
        w->OpenOrder(id);
    } catch (...) {
        w->CloseForm();
        throw;
    }
    w->show();
}

// The id is read before the base delete because afterwards the current row is another order, or
// none.
void TfmProviderZakazHead::acDelExecute()
{
    if (IsDataSetEmpty() || qDataSet->recNo() < 0)
        return;
    const int id = qDataSet->fieldValue(kHeadId).toInt();
    T_fmBaseDetail::acDelExecute();
    // Still listed: the user said no, or the delete failed.
    const int col = qDataSet->fieldIndex(kHeadId);
    // The base delete may ask first. If the row is still among the fetched rows, nothing was
    // deleted and the windows stay open.
    for (int row = 0; row < qDataSet->rowCount(); ++row)
        if (qDataSet->value(row, col).toInt() == id)
            return;
    // Its lines are gone with it; a window left on them would offer edits that fail.
    for (const QPointer<TfmProviderZakazDetail>& w : std::as_const(m_orderWindows))
        if (w && w->orderId() == id)
            w->CloseForm();
}

// This returns null once that window has been destroyed, because the member is a QPointer.
TfmProviderZakazDetail* TfmProviderZakazHead::lastOrderWindow() const
{
    return m_lastOrderWindow.data();
}

// A confirmation comes first; "No" or a missing current row changes nothing. The buffer's send
// date is nulled as well as the database's, so the list row shows no date even if the re-read
// inside post fails.
void TfmProviderZakazHead::acClearSendExecute()
{
    if (IsDataSetEmpty() || qDataSet->recNo() < 0)
        return;
    if (core::ShowCustomMessage(QStringLiteral("Заявка будет помещена в список отправляемых.\rПродолжить?"),
                                {core::btnYes, core::btnNo}, core::mkConfirmation) != core::mrYes)
        return;
    // Stored in the shared transaction without a commit of its own: the next commit of the
    // program makes it durable.
    qDataSet->edit();
    // If post throws before its write succeeds, the data set is still in Edit; cancel returns it
    // to Browse so the list is not left editing. After a failed re-read, post has already left
    // Edit, and cancel does nothing.
    try {
        qDataSet->setFieldValue(kSendDate, QVariant());
        WithConflictMessage(QStringLiteral("Признак отправки не снят: эту заявку сейчас изменяет другое рабочее "
                                           "место. Повторите немного позже."),
                            [this] { qDataSet->post(); });
    } catch (...) {
        qDataSet->cancel();
        throw;
    }
    // The row is read again after the post so the list shows the values the server now holds for
    // this head.
    qDataSet->refreshRecord();
}

// It does nothing unless the list is open and browsing, because refreshRecord throws in any other
// state. A head whose row is not among the fetched rows is skipped.
void TfmProviderZakazHead::RefreshOrder(int headId)
{
    if (!qDataSet->isOpen() || qDataSet->state() != db::DataSet::Browse)
        return;
    const int col = qDataSet->fieldIndex(kHeadId);
    if (col < 0)
        return;
    // The user may have moved on in the list meanwhile: the order's own row is the one to re-read.
    const int selected = qDataSet->recNo();
    for (int row = 0; row < qDataSet->rowCount(); ++row) {
        if (qDataSet->value(row, col).toInt() != headId)
            continue;
        if (row == selected) {
            qDataSet->refreshRecord();
            // The lines pane shows this order: it follows the changed lines.
            if (qDetail->isOpen()) {
                // Closing and reopening makes the lines data set bind the head's parameter again
                // and read the changed lines.
                qDetail->close();
                qDetail->open();
            }
        } else {
            {
                // A visit, not a move: the grid and the lines pane stay on the selected order.
                const QSignalBlocker block(qDataSet);
                // With the data set's signals blocked, these moves emit no currentChanged, so the
                // lines pane does not reopen on another head and the grid's selection does not
                // jump.
                qDataSet->setRecNo(row);
                qDataSet->refreshRecord();
                qDataSet->setRecNo(selected);
            }
            // rowChanged is sent once the selection is back, so the grid repaints that row. A
            // lines pane listening for the master's current row sees that this is not the selected
            // row.
            Q_EMIT qDataSet->rowChanged(row);
        }
        break;
    }
}

} // namespace zelvo::orders
