/*
 * Lists the points that belong to the session's provider, excluding the provider's own row, and
 * lets the user edit them, mark one as the default and, in selection mode, choose the session's
 * current point. FormCreate writes the provider number into the select statement. showInfo fills
 * the toolbar's read-only code and station fields. acSelectExecute writes the chosen row into the
 * session's ClientID and ClientName. acDefaultExecute rewrites BIT_FLAG on every row inside a
 * savepoint, reloads the list and then reads the session's current point back from the database.
 */
#include "orders/TfmOwner.h"

#include "browse/SqlText.h"
#include "core/DictionaryEdit.h"
#include "core/Session.h"
#include "core/StationId.h"
#include "orders/OrdersCommon.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/grid/DataGrid.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QToolBar>

namespace zelvo::orders {

namespace {
// Field names shared by the grid hook, the selection handlers and the default-marking loop.
const QString kPartnerId = QStringLiteral("PARTNER_ID");
const QString kPartnerName = QStringLiteral("PARTNER_NAME");
const QString kBitFlag = QStringLiteral("BIT_FLAG");
} // namespace

TfmOwner::TfmOwner(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle)
    : T_fmBase(owner, viewMode, allowDictionaryEdit, openNow, windowStyle)
{
    setWindowTitle(QStringLiteral("Собственные реквизиты"));
    resize(760, 380);
    // The :owner_id token appears in both conditions and is replaced by a plain number in
    // FormCreate, not bound as a parameter.
    qDataSet->setSelectSql(QStringLiteral(
        "select * from t_partner par where (0=0) and (par.owner_id = :owner_id) and (par.partner_id != :owner_id) "
        "order by partner_id"));
    qDataSet->setInsertSql(QStringLiteral("EXECUTE PROCEDURE PR_OWNER_INSERT(:PARTNER_ID, :PARTNER_NAME, "
                                          ":PARTNER_ADDRESS, :PARTNER_PHONE, :PARTNER_EMAIL)"));
    qDataSet->setDeleteSql(QStringLiteral("EXECUTE PROCEDURE PR_OWNER_DELETE(:PARTNER_ID)"));
    // The row is found by OLD_PARTNER_ID, so an edit may change PARTNER_ID itself.
    qDataSet->setModifySql(QStringLiteral(
        "update t_partner set PARTNER_ID = :PARTNER_ID, PARTNER_NAME = :PARTNER_NAME, PARTNER_ADDRESS = "
        ":PARTNER_ADDRESS, PARTNER_PHONE = :PARTNER_PHONE, PRICE_SHOW_FLAG = :PRICE_SHOW_FLAG, PRICE_BG_COLOR = "
        ":PRICE_BG_COLOR, BIT_FLAG = :BIT_FLAG, BLOB_ID = :BLOB_ID, REGION_ID = :REGION_ID, PARTNER_EMAIL = "
        ":PARTNER_EMAIL, OWNER_ID = :OWNER_ID, PARTNER_SKIDKA = :PARTNER_SKIDKA, PROVIDER_FLAG = :PROVIDER_FLAG, "
        "GET_INCOME_FLAG = :GET_INCOME_FLAG, GET_PRICE_FLAG = :GET_PRICE_FLAG, PRICE_ID = :PRICE_ID, PRICE_MASK = "
        ":PRICE_MASK, DICT_ID = :DICT_ID where PARTNER_ID = :OLD_PARTNER_ID"));
    qDataSet->setRefreshSql(QStringLiteral("Select * from t_partner where PARTNER_ID = :PARTNER_ID"));

    struct Field {
        const char* name;
        const char16_t* title;
        int width;
    };
    const Field fields[] = {{"PARTNER_ID", u"Код клиента", 80},
                            {"PARTNER_NAME", u"Наименование", 216},
                            {"PARTNER_ADDRESS", u"Адрес", 155},
                            {"PARTNER_PHONE", u"Телефон", 137},
                            {"PARTNER_EMAIL", u"Адрес электронной почты", 115}};
    grid::Columns columns;
    // Each entry becomes a grid column and also gives its dataset field the same display label and
    // editor mark, so the record editor shows the same titles as the grid.
    for (const Field& f : fields) {
        const QString name = QString::fromLatin1(f.name);
        const QString title = QString::fromUtf16(f.title);
        columns.push_back(grid::ColumnDef(name, title, f.width));
        core::SetFieldDisplayLabel(*qDataSet, name, title);
        core::SetFieldEditorMark(*qDataSet, name, core::emPlain);
    }
    dbgGrid->setColumns(columns);
    // The hook ignores the column, so the whole row of the default point turns bold.
    dbgGrid->setCellStyleHook([this](int row, int, grid::CellStyle& style) {
        if (IsDefaultRow(*qDataSet, row))
            style.font.setBold(true);
    });

    acDefault = AddAction(QStringLiteral("acDefault"), QStringLiteral("По умолчанию"), QStringLiteral("по умолчанию"));
    acDefault->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
    Bind(acDefault, [this] { acDefaultExecute(); });
    // Placed in the main menu just before the select action.
    MainMenu->insertAction(acSelect, acDefault);

    // The add, edit and delete actions follow the view mode, not the list's content.
    for (QAction* a : {acAdd, acEdit, acDel})
        SetActionTag(a, 1);

    pnlInfo = new QWidget(ToolBar);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    auto* info = new QHBoxLayout(pnlInfo);
    info->setContentsMargins(4, 0, 8, 0);
    info->setSpacing(4);
    laProviderID = new QLabel(QStringLiteral("Код Поставщика"), pnlInfo);
    edtProviderID = new QLineEdit(pnlInfo);
    edtProviderID->setObjectName(QStringLiteral("edtProviderID"));
    edtProviderID->setReadOnly(true);
    edtProviderID->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edtProviderID->setFixedWidth(70);
    laGUID = new QLabel(QStringLiteral("GUID"), pnlInfo);
    edtGUID = new QLineEdit(pnlInfo);
    edtGUID->setObjectName(QStringLiteral("edtGUID"));
    edtGUID->setReadOnly(true);
    edtGUID->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edtGUID->setFixedWidth(90);
    // The info fields can be clicked into for copying, but Tab never stops on them.
    for (QWidget* w : {edtProviderID, edtGUID})
        w->setFocusPolicy(Qt::ClickFocus);
    info->addWidget(laProviderID);
    info->addWidget(edtProviderID);
    info->addSpacing(8);
    info->addWidget(laGUID);
    info->addWidget(edtGUID);
    ToolBar->addWidget(pnlInfo);
    ToolBar->addSeparator();
    AddToolButtons(*ToolBar, {acDefault, acEdit, acSelect, acClose}, QSize(108, 0));
}

// Returns false when the dataset has no BIT_FLAG column or the row is out of range, so the style
// hook can call it for any row; a null flag also counts as not default, and only 1 means default.
bool TfmOwner::IsDefaultRow(const db::DataSet& dataSet, int row)
{
    const int col = dataSet.fieldIndex(kBitFlag);
    if (col < 0 || row < 0 || row >= dataSet.rowCount())
        return false;
    const QVariant v = dataSet.value(row, col);
    return !v.isNull() && v.toInt() == 1;
}

void TfmOwner::FormCreate()
{
    // The base runs first; then the provider number replaces :owner_id, or 0 without a session.
    // For example, ProviderID 12 gives "par.owner_id = 12 and par.partner_id != 12".
    T_fmBase::FormCreate();
    const int providerId = core::CurrentSession() ? core::CurrentSession()->ProviderID : 0;
    browse::ReplaceInSQL(*qDataSet, DesignSelectSQL, QStringLiteral(":owner_id"), QString::number(providerId));
    // Kept as BaseSelectSQL so later searches start from the statement that already carries the
    // provider number.
    BaseSelectSQL = qDataSet->selectSql();
    showInfo();
}

void TfmOwner::showInfo()
{
    edtProviderID->setText(QString::number(core::CurrentSession() ? core::CurrentSession()->ProviderID : 0));
    edtGUID->setText(core::StationId());
}

void TfmOwner::ActionListUpdate()
{
    // Runs after the base update so these states win. Add, edit and delete exist only in working
    // mode, and the default action stays enabled in every mode; acDefaultExecute handles an empty
    // list itself.
    T_fmBase::ActionListUpdate();
    const bool working = ViewMode == browse::vmWorking;
    for (QAction* a : {acAdd, acEdit, acDel}) {
        a->setVisible(working);
        a->setEnabled(working);
    }
    acDefault->setEnabled(true);
}

void TfmOwner::acEditExecute()
{
    // Available on an empty list too; there is simply nothing to edit then.
    if (IsDataSetEmpty())
        return;
    T_fmBase::acEditExecute();
}

void TfmOwner::acDelExecute()
{
    if (IsDataSetEmpty())
        return;
    T_fmBase::acDelExecute();
}

void TfmOwner::acRefreshExecute()
{
    // The session's provider may have changed, so the code and station fields are filled again.
    T_fmBase::acRefreshExecute();
    showInfo();
}

void TfmOwner::showEvent(QShowEvent* event)
{
    T_fmBase::showEvent(event);
    // m_shown lets FormShow run on the first show only, not each time the window reappears.
    if (m_shown)
        return;
    m_shown = true;
    Guarded([this] { FormShow(); });
}

void TfmOwner::FormShow()
{
    // In selection mode the cursor starts on the session's current point, if that point is in the
    // list.
    if (core::Session* session = core::CurrentSession(); ViewMode == browse::vmSelect && session && qDataSet->isOpen())
        qDataSet->locate(kPartnerId, session->ClientID);
}

void TfmOwner::acSelectExecute()
{
    // The current point changes for the rest of the run; the stored default stays as it is.
    if (core::Session* dm = core::CurrentSession(); dm && qDataSet->isOpen() && qDataSet->recNo() >= 0) {
        // The session is updated before the base select runs, and only when a row is current.
        dm->ClientID = qDataSet->fieldValue(kPartnerId).toInt();
        dm->ClientName = qDataSet->fieldValue(kPartnerName).toString();
        dm->notifyCurrentChanged();
    }
    T_fmBase::acSelectExecute();
}

void TfmOwner::acDefaultExecute()
{
    if (!qDataSet->isOpen() || qDataSet->isEmpty())
        return;
    // The chosen code is saved first, because closing and reopening the dataset moves the cursor.
    const QVariant chosen = qDataSet->fieldValue(kPartnerId);
    qDataSet->close();
    qDataSet->open();
    // Stored without a commit of its own: the shared transaction's next commit makes it durable.
    // Either every point's flag changes or none does (never zero or two default points); the
    // savepoint takes back only this, not what other windows have left uncommitted.
    db::Transaction& tr = qDataSet->transaction();
    tr.ensureStarted();
    db::ExecSQLText(qDataSet->database(), tr, QStringLiteral("savepoint OWNER_DEFAULT"));
    try {
        // Each row is posted in turn. For example, with rows 5, 7 and 9 and 7 chosen, the flags
        // become 0, 1 and 0.
        for (bool more = qDataSet->first(); more; more = qDataSet->next()) {
            qDataSet->edit();
            qDataSet->setFieldValue(kBitFlag, qDataSet->fieldValue(kPartnerId) == chosen ? 1 : 0);
            qDataSet->post();
        }
    } catch (...) {
        // Drops the row left in edit, undoes the rows already posted back to the savepoint, and
        // reloads the list on the chosen point before rethrowing.
        qDataSet->cancel();
        try {
            db::ExecSQLText(qDataSet->database(), tr, QStringLiteral("rollback to savepoint OWNER_DEFAULT"));
            qDataSet->close();
            qDataSet->open();
            qDataSet->locate(kPartnerId, chosen);
        } catch (...) {
            // The first error is the one to show.
        }
        throw;
    }
    // Reloaded so that each row's flag and the bold drawing match what was stored.
    db::ExecSQLText(qDataSet->database(), tr, QStringLiteral("release savepoint OWNER_DEFAULT only"));
    qDataSet->close();
    qDataSet->open();
    qDataSet->locate(kPartnerId, chosen);

    if (core::Session* dm = core::CurrentSession(); dm && dm->database && dm->transaction) {
        // The default point becomes the current one, as at start.
        db::Query q(*dm->database, *dm->transaction);
        // The session's own connection is used here. Sorting by bit_flag descending puts the
        // flag-1 row first; with no rows the session keeps its current point.
        q.setSql(QStringLiteral("select * from t_partner par where (par.owner_id = :owner_id) and "
                                "par.partner_id != :owner_id order by bit_flag desc"));
        q.setParam(QStringLiteral("owner_id"), dm->ProviderID);
        q.open();
        if (!q.eof()) {
            dm->ClientID = q.value(kPartnerId).toInt();
            dm->ClientName = q.value(kPartnerName).toString();
            dm->notifyCurrentChanged();
        }
        q.close();
    }
}

} // namespace zelvo::orders
