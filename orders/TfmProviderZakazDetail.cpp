/*
 * Shows one order as two datasets on one database and transaction: qProviderZakazHead holds the
 * head row, and qDataSet holds its lines. OpenOrder writes the order number into both statements.
 * The head's opened, rowChanged and closed signals redraw the top panel through showHead. Typing a
 * comment puts the head into Edit. SaveOrderHead posts it, commits with commitRetaining, re-reads
 * the head for the database's total and tells the orders list it came from. Editing or deleting a
 * line ends with SaveOrderHead, so the total shown stays current, and closing cancels an
 * unconfirmed comment.
 */
#include "orders/TfmProviderZakazDetail.h"

#include "browse/SqlText.h"
#include "core/DictionaryEdit.h"
#include "orders/OrdersCommon.h"
#include "orders/TfmProviderZakazHead.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/DisplayFormat.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>

namespace zelvo::orders {

namespace {

const QString kHeadId = QStringLiteral("PROVIDER_ZAKAZ_HEAD_ID");
const QString kComment = QStringLiteral("PROVIDER_ZAKAZ_HEAD_COMMENT");
// The placeholder that OpenOrder replaces with the order number in both the head and the line
// statements.
const QString kHeadToken = QStringLiteral(":provider_zakaz_head_id");

// Both partner tables are joined by equality, so a head whose provider or sender partner is
// missing gives no row, and the panel then stays blank.
const QString kHeadSelect =
    QStringLiteral("select pzh.*, provider_partner.partner_name as provider_partner_name, from_partner.partner_name as "
                   "from_partner_name, (select pzt.provider_zakaz_type_name from t_provider_zakaz_type pzt where "
                   "pzt.provider_zakaz_type_id = pzh.provider_zakaz_type_id) as provider_zakaz_type_name from "
                   "t_provider_zakaz_head pzh, t_partner provider_partner, t_partner from_partner where "
                   "(provider_partner.partner_id = pzh.provider_partner_id) and (from_partner.partner_id = "
                   "pzh.from_partner_id) and (pzh.provider_zakaz_head_id = :provider_zakaz_head_id)");

// The edit button of the comment: a plain "+".
QIcon plusIcon()
{
    // A dark green cross drawn on a transparent 16×16 pixmap.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(QColor(0, 100, 0), 2));
    p.drawLine(8, 3, 8, 13);
    p.drawLine(3, 8, 13, 8);
    return QIcon(pm);
}

// The comment column holds up to 100 characters.
constexpr int kCommentLength = 100;

} // namespace

TfmProviderZakazDetail::TfmProviderZakazDetail(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow,
                                               int windowStyle)
    : T_fmBaseDetail(owner, viewMode, allowDictionaryEdit, openNow, windowStyle), m_owner(owner)
{
    setWindowTitle(QStringLiteral("Заявка поставщику"));
    resize(980, 520);

    // Uses the same database and transaction as the lines, so one commitRetaining in SaveOrderHead
    // covers the head's post together with pending line changes.
    qProviderZakazHead = new db::DataSet(qDataSet->database(), qDataSet->transaction(), this);
    qProviderZakazHead->setObjectName(QStringLiteral("qProviderZakazHead"));
    qProviderZakazHead->setComponentName(QStringLiteral("qProviderZakazHead"));
    qProviderZakazHead->setSelectSql(kHeadSelect);
    // The re-read binds the parameter to the row's own number.
    qProviderZakazHead->setRefreshSql(kHeadSelect);
    qProviderZakazHead->setModifySql(
        QStringLiteral("update t_provider_zakaz_head set provider_zakaz_head_comment = :provider_zakaz_head_comment "
                       "where provider_zakaz_head_id = :provider_zakaz_head_id"));
    // Kept unchanged so that each OpenOrder replaces the token in the original text; once
    // substituted, a statement no longer holds the token.
    m_headDesignSql = kHeadSelect;

    // The lines are sorted by product_name_upper.
    qDataSet->setSelectSql(QStringLiteral("select * from t_provider_zakaz_detail where (provider_zakaz_head_id = "
                                          ":provider_zakaz_head_id) and (0=0) order by product_name_upper"));
    qDataSet->setRefreshSql(QStringLiteral(
        "select * from t_provider_zakaz_detail where (provider_zakaz_detail_id = :provider_zakaz_detail_id)"));
    // Only the quantity can be changed; a line is updated or deleted by its own detail number.
    qDataSet->setModifySql(QStringLiteral("update t_provider_zakaz_detail set provider_zakaz_count = "
                                          ":provider_zakaz_count where (provider_zakaz_detail_id = "
                                          ":provider_zakaz_detail_id)"));
    qDataSet->setDeleteSql(QStringLiteral(
        "delete from t_provider_zakaz_detail where (provider_zakaz_detail_id = :provider_zakaz_detail_id)"));
    core::SetFieldEditorMark(*qDataSet, QStringLiteral("PROVIDER_ZAKAZ_COUNT"), core::emPlain);
    // The supplier reads the quantity as it is: an empty or negative one is a typing slip.
    qDataSet->beforePost = [](db::DataSet& ds) {
        // For example, an empty value or -1 is rejected before the row is sent, while 0 passes.
        const QVariant count = ds.fieldValue(QStringLiteral("PROVIDER_ZAKAZ_COUNT"));
        if (count.isNull() || count.toDouble() < 0)
            throw db::DbError(QStringLiteral("Количество должно быть числом не меньше нуля."));
    };
    core::SetFieldDisplayLabel(*qDataSet, QStringLiteral("PROVIDER_ZAKAZ_COUNT"), QStringLiteral("Кол-во"));

    // Price and quantity are shown in bold; price and sum use the money format, and the two dates
    // are centred.
    dbgGrid->setColumns(
        {OrderColumn(u"PRODUCT_NAME", u"Наименование", 278), OrderColumn(u"VENDOR_NAME", u"Производитель", 125),
         Bold(Money(OrderColumn(u"PRODUCT_PRICE", u"Цена", 70))),
         Bold(OrderColumn(u"PROVIDER_ZAKAZ_COUNT", u"Кол-во", 69)),
         Money(OrderColumn(u"PROVIDER_ZAKAZ_DETAIL_SUM", u"Сумма", 70)),
         Centred(OrderColumn(u"PRICE_DATE", u"Дата прайс-листа", 72)),
         Centred(OrderColumn(u"PRODUCT_DATE_OLD", u"Годен до", 70)), OrderColumn(u"PRODUCT_NDS_SIZE", u"НДС, %", 70),
         OrderColumn(u"COUNTRY_NAME", u"Страна", 70), OrderColumn(u"MEASURE_NAME", u"Ед. изм.", 70),
         OrderColumn(u"PRODUCT_CODE", u"Код товара поставщика", 70)});

    // One order, no pane of its lines' lines, and lines come only from the price list.
    for (QAction* a : {acDetail, acAdd}) {
        SetActionTag(a, 1);
        a->setEnabled(false);
        a->setVisible(false);
    }

    // Built before the toolbar buttons are added, since the panel's bar is inserted ahead of
    // ToolBar.
    buildTopPanel();
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    AddToolButtons(*ToolBar, {acEdit, acDel, acClose}, QSize(79, 0));

    // The panel is redrawn whenever the head opens, changes row or closes, so it is blank while no
    // head is loaded.
    connect(qProviderZakazHead, &db::DataSet::opened, this, [this] { showHead(); });
    connect(qProviderZakazHead, &db::DataSet::rowChanged, this, [this] { showHead(); });
    connect(qProviderZakazHead, &db::DataSet::closed, this, [this] { showHead(); });
}

void TfmProviderZakazDetail::buildTopPanel()
{
    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setMinimumHeight(77);
    auto* layout = new QGridLayout(pnlTop);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(3);

    // A width of 0 leaves the field without a fixed width, so it can stretch with its grid column.
    auto field = [this](const QString& name, int width) {
        auto* e = new QLineEdit(pnlTop);
        e->setObjectName(name);
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::ClickFocus);
        if (width > 0)
            e->setFixedWidth(width);
        return e;
    };
    // Labels are right-aligned in their own grid cell, to the left of their field.
    auto label = [this, layout](const QString& text, int row, int col) {
        layout->addWidget(new QLabel(text, pnlTop), row, col, Qt::AlignRight | Qt::AlignVCenter);
    };

    edtProviderZakazHeadId = field(QStringLiteral("edtProviderZakazHeadId"), 80);
    edtProviderZakazHeadDate = field(QStringLiteral("edtProviderZakazHeadDate"), 90);
    edtProviderPartnerName = field(QStringLiteral("edtProviderPartnerName"), 0);
    QFont boldFont = edtProviderPartnerName->font();
    boldFont.setBold(true);
    edtProviderPartnerName->setFont(boldFont);
    edtFromPartnerName = field(QStringLiteral("edtFromPartnerName"), 0);
    edtProviderZakazTypeName = field(QStringLiteral("edtProviderZakazTypeName"), 0);
    edtProviderZakazHeadSum = field(QStringLiteral("edtProviderZakazHeadSum"), 110);
    edtProviderZakazHeadSum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edtProviderZakazHeadSum->setFont(boldFont);
    QPalette blue = edtProviderZakazHeadSum->palette();
    blue.setColor(QPalette::Text, Qt::blue);
    edtProviderZakazHeadSum->setPalette(blue);

    edtProviderZakazComment = new QLineEdit(pnlTop);
    edtProviderZakazComment->setObjectName(QStringLiteral("edtProviderZakazComment"));
    edtProviderZakazComment->setFixedWidth(399);
    edtProviderZakazComment->setMaxLength(kCommentLength);
    edtProviderZakazCommentButton = edtProviderZakazComment->addAction(plusIcon(), QLineEdit::TrailingPosition);
    edtProviderZakazCommentButton->setObjectName(QStringLiteral("edtProviderZakazCommentButton"));
    edtProviderZakazCommentButton->setText(QStringLiteral("+"));
    edtProviderZakazCommentButton->setToolTip(QStringLiteral("Запоминить изменения"));

    // Row 0 holds number, date, provider and total; row 1 holds sender (over three columns) and
    // type; row 2 holds the comment over five columns. Only column 5 stretches.
    label(QStringLiteral("Номер заявки"), 0, 0);
    layout->addWidget(edtProviderZakazHeadId, 0, 1);
    label(QStringLiteral("Дата заявки"), 0, 2);
    layout->addWidget(edtProviderZakazHeadDate, 0, 3);
    label(QStringLiteral("Поставщик"), 0, 4);
    layout->addWidget(edtProviderPartnerName, 0, 5);
    label(QStringLiteral("Заявка от"), 1, 0);
    layout->addWidget(edtFromPartnerName, 1, 1, 1, 3);
    label(QStringLiteral("Тип заявки"), 1, 4);
    layout->addWidget(edtProviderZakazTypeName, 1, 5);
    label(QStringLiteral("Сумма заявки"), 0, 6);
    layout->addWidget(edtProviderZakazHeadSum, 0, 7);
    label(QStringLiteral("Примечание"), 2, 0);
    layout->addWidget(edtProviderZakazComment, 2, 1, 1, 5, Qt::AlignLeft);
    layout->setColumnStretch(5, 1);

    // Typing puts the head into editing, as a data-bound edit would; the row is stored only
    // by the "+" button or Enter.
    connect(edtProviderZakazComment, &QLineEdit::textEdited, this, [this](const QString& text) {
        Guarded([this, &text] {
            // Ignored while no head row is current, so typing into a blank panel changes nothing.
            if (!qProviderZakazHead->isOpen() || qProviderZakazHead->recNo() < 0)
                return;
            if (qProviderZakazHead->state() == db::DataSet::Browse)
                qProviderZakazHead->edit();
            // An emptied field is stored as null, not as an empty string.
            qProviderZakazHead->setFieldValue(kComment, text.isEmpty() ? QVariant() : QVariant(text));
        });
    });
    // The "+" button and Enter both end in SaveOrderHead through the same handler.
    connect(edtProviderZakazCommentButton, &QAction::triggered, this,
            [this] { Guarded([this] { edtProviderZakazCommentEditButtons0Click(); }); });
    connect(edtProviderZakazComment, &QLineEdit::returnPressed, this,
            [this] { Guarded([this] { edtProviderZakazCommentEditButtons0Click(); }); });

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("pnlTopBar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    bar->addWidget(pnlTop);
    // The panel gets its own toolbar, and the break puts ToolBar on the next row, below it.
    insertToolBar(ToolBar, bar);
    insertToolBarBreak(ToolBar);
}

void TfmProviderZakazDetail::showHead()
{
    // Without an open head row every field, the comment included, is cleared.
    const bool has = qProviderZakazHead->isOpen() && qProviderZakazHead->recNo() >= 0;
    auto text = [this, has](const QString& field, const QString& format = QString()) {
        if (!has)
            return QString();
        return grid::displayText(qProviderZakazHead->fieldValue(field), format);
    };
    edtProviderZakazHeadId->setText(text(kHeadId));
    edtProviderZakazHeadDate->setText(text(QStringLiteral("PROVIDER_ZAKAZ_HEAD_DATE")));
    edtProviderPartnerName->setText(text(QStringLiteral("PROVIDER_PARTNER_NAME")));
    edtFromPartnerName->setText(text(QStringLiteral("FROM_PARTNER_NAME")));
    edtProviderZakazTypeName->setText(text(QStringLiteral("PROVIDER_ZAKAZ_TYPE_NAME")));
    // The total is formatted with two decimals.
    edtProviderZakazHeadSum->setText(text(QStringLiteral("PROVIDER_ZAKAZ_HEAD_SUM"), QStringLiteral("0.00")));
    // A comment being typed stays on screen while the total is re-read.
    if (!has || qProviderZakazHead->state() == db::DataSet::Browse)
        edtProviderZakazComment->setText(text(kComment));
}

void TfmProviderZakazDetail::FormCreate()
{
    T_fmBaseDetail::FormCreate();
    // The lower pane of detail tabs is hidden; this window has only the lines grid.
    pcDetail->hide();
}

void TfmProviderZakazDetail::OpenOrder(int id)
{
    // Kept for SaveOrderHead, which passes it to the orders list.
    m_orderId = id;
    const QString literal = QString::number(id);
    // Closed before its statement is swapped, then opened on the new order.
    qProviderZakazHead->close();
    browse::ReplaceInSQL(*qProviderZakazHead, m_headDesignSql, kHeadToken, literal);
    qProviderZakazHead->open();
    // Written into the statement the searches start from, so no search leaves this order.
    browse::ReplaceInSQL(*qDataSet, DesignSelectSQL, kHeadToken, literal);
    BaseSelectSQL = qDataSet->selectSql();
    // The lines are opened here only while still closed.
    if (!qDataSet->isOpen())
        qDataSet->open();
}

void TfmProviderZakazDetail::SaveOrderHead()
{
    // Only a head in Edit, that is one with a typed comment, is posted; otherwise the save step is
    // skipped.
    if (qProviderZakazHead->state() == db::DataSet::Edit) {
        // A failed store leaves the comment typed and everything else pending as it was.
        WithConflictMessage(QStringLiteral("Примечание не сохранено: эту заявку сейчас изменяет другое рабочее "
                                           "место. Нажмите Enter ещё раз немного позже."),
                            [this] { qProviderZakazHead->post(); });
        db::Transaction& tr = qProviderZakazHead->transaction();
        // commitRetaining makes the comment and any other pending changes in the shared
        // transaction durable while keeping datasets on it open.
        if (tr.isActive())
            tr.commitRetaining();
    }
    // Re-read so the panel shows the total the database now holds after line edits or deletions.
    if (qProviderZakazHead->isOpen() && qProviderZakazHead->state() == db::DataSet::Browse)
        qProviderZakazHead->refreshRecord();
    // m_owner is a QPointer, so a list window closed in the meantime is skipped, as is an owner of
    // another type.
    if (auto* list = qobject_cast<TfmProviderZakazHead*>(m_owner.data()))
        list->RefreshOrder(m_orderId);
}

void TfmProviderZakazDetail::edtProviderZakazCommentEditButtons0Click()
{
    SaveOrderHead();
}

void TfmProviderZakazDetail::ActionListUpdate()
{
    T_fmBaseDetail::ActionListUpdate();
    // A comment confirmed or not, "+" stores whatever the field shows.
    edtProviderZakazCommentButton->setEnabled(qProviderZakazHead->isOpen());
}

void TfmProviderZakazDetail::acEditExecute()
{
    // Edit and delete do nothing on an empty list or with no current line.
    if (IsDataSetEmpty() || qDataSet->recNo() < 0)
        return;
    // After the line is stored, SaveOrderHead re-reads the total, posts a comment typed in the
    // meantime and updates the orders list.
    T_fmBaseDetail::acEditExecute();
    SaveOrderHead();
}

void TfmProviderZakazDetail::acDelExecute()
{
    if (IsDataSetEmpty() || qDataSet->recNo() < 0)
        return;
    T_fmBaseDetail::acDelExecute();
    SaveOrderHead();
}

void TfmProviderZakazDetail::FormClose()
{
    // A comment not confirmed with "+" or Enter is dropped.
    qProviderZakazHead->cancel();
    // Cancelled before the base close runs, so the typed comment is not posted.
    T_fmBaseDetail::FormClose();
}

} // namespace zelvo::orders
