/*
 * Shows a supplier's price lines and lets the user order them, either by typing a quantity into
 * the count column or through a dialog that spreads one order over several points. The partner,
 * order type and "По всем" box feed BuildPriceStatements in RebuildPriceQuery. That sets
 * qDataSet's statements and BaseSelectSQL, from which the search and the product-group pane derive
 * narrowed statements by replacing the "0=0" token. Each order re-runs whichever of the two detail
 * lists (orders of the current line, and all orders of the supplier's product) is open. FormCreate
 * must run before any rebuild, because it captures the design statements and the session's partner
 * and order type.
 */
#include "prices/TfmPriceDetail.h"

#include "browse/Context.h"
#include "browse/SqlText.h"
#include "browse/TfmF3.h"
#include "core/CustomMessage.h"
#include "core/ErrorHandler.h"
#include "core/IniFile.h"
#include "core/ParamStore.h"
#include "core/Session.h"
#include "orders/OrdersCommon.h"
#include "orders/TfmOwner.h"
#include "orders/TfmProviderZakazForAll.h"
#include "orders/TfmProviderZakazType.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/StoredProc.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Cp1251.h"
#include "prices/PriceStatements.h"

#include "prices/TfmPartnerInfo.h"
#include "prices/TfmVendor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace zelvo::prices {

namespace {

// Section for this window's own settings, such as the "По всем" box; kMain holds settings shared
// with other windows.
const QString kSection = QStringLiteral("TfmPriceDetail");
const QString kMain = QStringLiteral("MAIN_SECTION");
// Field of the ordered quantity; it is the only column the main grid may edit, and all three grids
// colour it blue.
const QString kCount = QStringLiteral("PROVIDER_ZAKAZ_COUNT");

// Firebird's codes for a record another transaction holds or changed meanwhile.
constexpr int kLockConflict = 335544345;
constexpr int kDeadlock = 335544336;
constexpr int kUpdateConflict = 335544451;

// Falls back to the default when the context has no ini file, so the window still opens without
// one.
QString iniString(const QString& section, const QString& key, const QString& def)
{
    const core::IniFile* ini = browse::CurrentContext().iniFile;
    return ini ? ini->ReadString(section, key, def) : def;
}

// An empty format leaves the grid's default display of the field.
grid::ColumnDef col(const QString& field, const QString& title, int width = 64, const QString& format = QString())
{
    grid::ColumnDef c(field, title, width);
    c.displayFormat = format;
    return c;
}

// The price line's colour number: red in the low byte, then green, then blue.
QColor colourOf(qint64 number)
{
    // Only the low 24 bits are used, anything above is masked away. Example: 255 gives (255, 0,
    // 0), 65280 gives (0, 255, 0), 16711680 gives (0, 0, 255).
    return QColor(int(number & 0xFF), int((number >> 8) & 0xFF), int((number >> 16) & 0xFF));
}

// An order changes what the detail pages show of the same line: their statements stay the same,
// so nothing else would read them again.
void rerunIfOpen(db::DataSet& dataSet)
{
    // A closed list is left closed, so pages nobody is looking at are not queried after every
    // order.
    if (dataSet.isOpen()) {
        dataSet.close();
        dataSet.open();
    }
}

// Builds a read-only edit with a "..." button beside it and returns their container; the edit and
// button come back through the reference parameters. The edit takes focus only by click and the
// button never takes focus, so Tab skips both.
QWidget* editWithButton(QWidget* parent, QLineEdit*& edit, QToolButton*& button, const QString& name)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    edit = new QLineEdit(box);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);
    button = new QToolButton(box);
    button->setObjectName(name + QStringLiteral("Button"));
    button->setText(QStringLiteral("..."));
    button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(edit, 1);
    layout->addWidget(button);
    return box;
}

} // namespace

// Anything that is not a DbError counts as no conflict. Known engine codes are checked first; the
// message text is a fallback for errors that carry another code.
bool IsLockConflict(const std::exception& error)
{
    const auto* db = dynamic_cast<const db::DbError*>(&error);
    if (!db)
        return false;
    const int code = db->gdsCode();
    if (code == kLockConflict || code == kDeadlock || code == kUpdateConflict)
        return true;
    const QString text = db->message();
    return text.contains(QStringLiteral("lock conflict"), Qt::CaseInsensitive) ||
           text.contains(QStringLiteral("deadlock"), Qt::CaseInsensitive) ||
           text.contains(QStringLiteral("concurrent transaction"), Qt::CaseInsensitive);
}

// The text promises that the typed quantity stays; commitQuantity keeps it because its failed post
// leaves the row in edit.
QString LockConflictMessage()
{
    return QStringLiteral("Эту позицию сейчас заказывает другое рабочее место, заказ не записан.\n"
                          "Введённое количество и всё несохранённое остались как были: повторите заказ чуть позже.");
}

// The actions are created before buildProductGroupPane, which puts acProductGroupTree and
// acClearFilter into its popup menu.
TfmPriceDetail::TfmPriceDetail(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle)
    : T_fmBaseDetail(owner, viewMode, allowDictionaryEdit, openNow, windowStyle)
{
    // Placeholder only; setCaptionFromFirstLine puts the supplier's name and the price date on
    // either side of " от ".
    setWindowTitle(QStringLiteral(" от "));
    resize(1000, 600);
    qDataSet->setSelectSql(DesignSelectSql());
    qDataSet->setRefreshSql(DesignRefreshSql());
    qDataSet->setModifySql(DesignModifySql());
    qDataSet->setInitialFetch(100);

    dbgGrid->setColumns({
        col(QStringLiteral("PRODUCT_NAME"), QStringLiteral("Наименование"), 233),
        col(QStringLiteral("VENDOR_NAME"), QStringLiteral("Производитель"), 125),
        orders::Bold(col(QStringLiteral("PRODUCT_PRICE_SKIDKA"), QStringLiteral("Цена"), 64, QStringLiteral("0.00"))),
        col(QStringLiteral("PRODUCT_COUNT"), QStringLiteral("Кол-во у поставщика"), 70),
        orders::Bold(col(kCount, QStringLiteral("Текущая заявка"), 68, QStringLiteral(";;#"))),
        orders::Centred(col(QStringLiteral("PRICE_DATE"), QStringLiteral("Дата прайс-листа"), 70)),
        orders::Centred(col(QStringLiteral("PRODUCT_DATE_OLD"), QStringLiteral("Годен до"), 70)),
        col(QStringLiteral("PRODUCT_NDS_SIZE"), QStringLiteral("НДС, %"), 70),
        col(QStringLiteral("COUNTRY_NAME"), QStringLiteral("Страна"), 70),
        col(QStringLiteral("MEASURE_NAME"), QStringLiteral("Ед. изм."), 70),
        col(QStringLiteral("PRODUCT_COUNT_WAY"), QStringLiteral("Ожидаемое кол-во"), 70),
        col(QStringLiteral("PRODUCT_CODE"), QStringLiteral("Код товара поставщика"), 70),
        col(QStringLiteral("PRODUCT_PRICE"), QStringLiteral("Цена без скидки"), 70, QStringLiteral("0.00")),
        col(QStringLiteral("PARTNER_SKIDKA"), QStringLiteral("Скидка, %")),
        col(QStringLiteral("PRICE_ID"), QStringLiteral("PRICE_ID")),
        col(QStringLiteral("PRODUCT_TYPE_NAME"), QStringLiteral("Группа товара")),
        col(QStringLiteral("IN_PACK"), QStringLiteral("В упаковке")),
        col(QStringLiteral("IS_LIFE"), QStringLiteral("Ж.В.")),
        col(QStringLiteral("REESTR_PRICE"), QStringLiteral("Цена реестра")),
    });
    // The name stays in sight while the many columns right of it scroll.
    dbgGrid->setFrozenColumns(1);
    // Looked up once; if the field were missing the index would be -1 and no column would match.
    const int countColumn = dbgGrid->columnOfField(kCount);
    dbgGrid->setCellStyleHook([this, countColumn](int row, int column, grid::CellStyle& style) {
        if (column == countColumn)
            style.foreground = Qt::blue;
        // The style hook can be asked about rows the data set does not hold, so the background
        // lookup is skipped for them.
        if (row < 0 || row >= qDataSet->rowCount())
            return;
        const QVariant flag = qDataSet->value(row, QStringLiteral("BIT_FLAG"));
        // Null or 0 means no background, so colour number 0 (black) can never be shown as a line's
        // background.
        if (!flag.isNull() && flag.toLongLong() != 0)
            style.background = colourOf(flag.toLongLong());
    });
    // A typed quantity is written by commitQuantity; its exceptions, including the rewritten
    // lock-conflict message, leave this hook unhandled.
    dbgGrid->setCommitEditHook([this](int row, int, const QVariant& value) { return commitQuantity(row, value); });

    // Esc belongs to the window here (an open cell editor still gets it first).
    acClose->setShortcut(QKeySequence());
    // WidgetWithChildrenShortcut makes Esc fire only while focus is somewhere inside this window.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(m_escape, &QShortcut::activated, this, [this] {
        Guarded([this] {
            // FormKeyDown takes the key by reference and zeroes it once handled; the local copy is
            // discarded.
            int key = Qt::Key_Escape;
            FormKeyDown(key);
        });
    });

    acEdit->setText(QStringLiteral("Заказать"));
    acEdit->setToolTip(QStringLiteral("Заказать позицию"));
    SetActionTag(acEdit, 1);
    acSearch->setText(QStringLiteral("Поиск"));
    acSearch->setToolTip(QStringLiteral("Поиск"));
    // Scanning codes has no use in this window, so its action is only hidden, not removed.
    acSearchScanCode->setVisible(false);

    acProviderInfo = AddAction(QStringLiteral("acProviderInfo"), QStringLiteral("Поставщик"),
                               QStringLiteral("Информация о поставщике"));
    acProviderInfo->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    SetActionTag(acProviderInfo, 1);
    Bind(acProviderInfo, [this] { acProviderInfoExecute(); });
    acProductGroup = AddAction(QStringLiteral("acProductGroup"), QStringLiteral("Справочник"),
                               QStringLiteral("Скрыть/Показать справочник товаров"));
    acProductGroup->setCheckable(true);
    acProductGroup->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    SetActionTag(acProductGroup, 1);
    // The handler turns the mark itself.
    connect(acProductGroup, &QAction::triggered, this, [this](bool checked) {
        {
            QSignalBlocker block(acProductGroup);
            // The click has already flipped the mark. It is flipped back with signals blocked, so
            // acProductGroupExecute decides from the old state. Example: unchecked, click gives
            // checked=true, the mark is reset to false, and the handler reads false and shows the
            // pane.
            acProductGroup->setChecked(!checked);
        }
        Guarded([this] { acProductGroupExecute(); });
    });
    acProductGroupTree = AddAction(QStringLiteral("acProductGroupTree"), QStringLiteral("Фильтр по группам"),
                                   QStringLiteral("Фильтр по группам"), Qt::Key_F8);
    SetActionTag(acProductGroupTree, 1);
    Bind(acProductGroupTree, [this] { acProductGroupTreeExecute(); });
    acClearFilter = AddAction(QStringLiteral("acClearFilter"), QStringLiteral("Отменить фильтр"), QString());
    SetActionTag(acClearFilter, 1);
    Bind(acClearFilter, [this] { acClearFilterExecute(); });

    ToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    orders::AddToolButtons(*ToolBar, {acSearch, acProviderInfo, acEdit, acDetail, acProductGroup, acClose},
                           QSize(70, 44));

    // buildPanel adds the partner bar above ToolBar. buildPages relies on the base's detail tabs.
    // buildProductGroupPane wraps the grid that sits first in SplitterBottom.
    buildPanel();
    buildPages();
    buildProductGroupPane();

    // Moving to another line re-aims the all-orders list at that line's supplier and product code.
    connect(qDataSet, &db::DataSet::currentChanged, this, [this] { Guarded([this] { dsDataSetDataChange(); }); });
    connect(qDataSet, &db::DataSet::rowChanged, this, [this](int row) {
        // A change to the current row (after refreshRecord, for instance) re-aims the list as
        // well; changes to other rows are ignored.
        if (row == qDataSet->recNo())
            Guarded([this] { dsDataSetDataChange(); });
    });
}

// Puts the partner and order-type pickers into a bar of their own. The bar is inserted before
// ToolBar, and the break keeps ToolBar on the row below.
void TfmPriceDetail::buildPanel()
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("pnlToolBarBar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    pnlToolBar = new QWidget(bar);
    pnlToolBar->setObjectName(QStringLiteral("pnlToolBar"));
    auto* layout = new QHBoxLayout(pnlToolBar);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(new QLabel(QStringLiteral("Заявка от"), pnlToolBar));
    QWidget* partner = editWithButton(pnlToolBar, edtPartner, btnPartner, QStringLiteral("edtPartner"));
    partner->setMinimumWidth(220);
    layout->addWidget(partner);
    cbxAllPartner = new QCheckBox(QStringLiteral("По всем"), pnlToolBar);
    cbxAllPartner->setObjectName(QStringLiteral("cbxAllPartner"));
    layout->addWidget(cbxAllPartner);
    layout->addSpacing(16);
    layout->addWidget(new QLabel(QStringLiteral("Тип заявки"), pnlToolBar));
    QWidget* type =
        editWithButton(pnlToolBar, edtProviderZakazType, btnProviderZakazType, QStringLiteral("edtProviderZakazType"));
    type->setMinimumWidth(200);
    layout->addWidget(type);
    layout->addStretch(1);
    bar->addWidget(pnlToolBar);
    insertToolBar(ToolBar, bar);
    insertToolBarBreak(ToolBar);

    connect(btnPartner, &QToolButton::clicked, this, [this] { Guarded([this] { edtPartnerEditButtons0Click(); }); });
    connect(btnProviderZakazType, &QToolButton::clicked, this,
            [this] { Guarded([this] { edtProviderZakazTypeEditButtons0Click(); }); });
    // Each handler runs inside Guarded, which keeps an exception from escaping the Qt slot.
    connect(cbxAllPartner, &QCheckBox::clicked, this, [this] { Guarded([this] { cbxAllPartnerClick(); }); });
}

// Relabels the base's detail page and adds a second page, "Во всех заявках", listing every order
// of the current line's product from this supplier.
void TfmPriceDetail::buildPages()
{
    tsDetail->setProperty("caption", QStringLiteral("В текущих заявках"));
    pcDetail->setTabText(pcDetail->indexOf(tsDetail), QStringLiteral("В текущих заявках"));
    qDetail->setSelectSql(DesignDetailSql());
    dbgDetail->setColumns({
        col(QStringLiteral("FROM_PARTNER_NAME"), QStringLiteral("Заявка от"), 183),
        col(QStringLiteral("PROVIDER_ZAKAZ_TYPE_NAME"), QStringLiteral("Тип заявки"), 180),
        orders::Bold(col(QStringLiteral("PRODUCT_PRICE"), QStringLiteral("Цена"), 74, QStringLiteral("0.00"))),
        orders::Bold(col(kCount, QStringLiteral("Кол-во заявки"), 71)),
        col(QStringLiteral("PROVIDER_ZAKAZ_DETAIL_SUM"), QStringLiteral("Сумма"), 82, QStringLiteral("0.00")),
        orders::Centred(col(QStringLiteral("PROVIDER_ZAKAZ_HEAD_ID"), QStringLiteral("Номер заявки"), 70)),
        orders::Centred(col(QStringLiteral("PROVIDER_ZAKAZ_HEAD_DATE"), QStringLiteral("Дата заявки"), 97)),
        col(QStringLiteral("PROVIDER_ZAKAZ_HEAD_SUM"), QStringLiteral("Сумма всей заявки"), 96, QStringLiteral("0.00")),
        col(QStringLiteral("PROVIDER_ZAKAZ_HEAD_COMMENT"), QStringLiteral("Примечание заявки"), 184),
    });
    const int detailCount = dbgDetail->columnOfField(kCount);
    dbgDetail->setCellStyleHook([detailCount](int, int column, grid::CellStyle& style) {
        if (column == detailCount)
            style.foreground = Qt::blue;
    });

    const browse::Context& ctx = browse::CurrentContext();
    // Built on the context's transaction, the one orders are inserted in, so it also lists orders
    // made here that are not yet committed.
    qProviderZakaz = new db::DataSet(*ctx.database, *ctx.transaction, this);
    qProviderZakaz->setObjectName(QStringLiteral("qProviderZakaz"));
    qProviderZakaz->setComponentName(QStringLiteral("qProviderZakaz"));
    qProviderZakaz->setSelectSql(DesignAllOrdersSql());
    dbgProviderZakaz = new grid::DataGrid;
    dbgProviderZakaz->setObjectName(QStringLiteral("dbgProviderZakaz"));
    dbgProviderZakaz->setDataSet(qProviderZakaz);
    dbgProviderZakaz->setEditable(false);
    grid::ColumnDef current = col(QStringLiteral("PROVIDER_ZAKAZ_CURRENT_FLAG"), QStringLiteral("Текущая заявка"), 51);
    current.tag = 3;
    current.makeCheckImage();
    dbgProviderZakaz->setColumns({
        col(QStringLiteral("PRODUCT_NAME"), QStringLiteral("Наименование"), 259),
        col(QStringLiteral("VENDOR_NAME"), QStringLiteral("Производитель"), 137),
        orders::Bold(col(QStringLiteral("PRODUCT_PRICE"), QStringLiteral("Цена"), 70, QStringLiteral("0.00"))),
        orders::Bold(col(kCount, QStringLiteral("Кол-во заявки"), 70)),
        col(QStringLiteral("PROVIDER_PARTNER_NAME"), QStringLiteral("Поставщик"), 203),
        col(QStringLiteral("FROM_PARTNER_NAME"), QStringLiteral("Заявка от"), 155),
        col(QStringLiteral("PROVIDER_ZAKAZ_TYPE_NAME"), QStringLiteral("Тип заявки"), 147),
        orders::Centred(col(QStringLiteral("PRICE_DATE"), QStringLiteral("Дата прайс-листа"), 80)),
        current,
        col(QStringLiteral("PROVIDER_ZAKAZ_HEAD_ID"), QStringLiteral("Номер заявки"), 70),
        orders::Centred(col(QStringLiteral("PROVIDER_ZAKAZ_HEAD_DATE"), QStringLiteral("Дата заявки"), 87)),
        orders::Centred(
            col(QStringLiteral("PROVIDER_ZAKAZ_SEND_DATE"), QStringLiteral("Дата и время отправки заявки"))),
        col(QStringLiteral("PRODUCT_NDS_SIZE"), QStringLiteral("НДС, %"), 70),
        orders::Centred(col(QStringLiteral("PRODUCT_DATE_OLD"), QStringLiteral("Годе до"), 70)),
        col(QStringLiteral("PROVIDER_ZAKAZ_DETAIL_SUM"), QStringLiteral("Сумма"), 70, QStringLiteral("0.00")),
        col(QStringLiteral("PROVIDER_ZAKAZ_HEAD_SUM"), QStringLiteral("Сумма всей заявки"), 70, QStringLiteral("0.00")),
        col(QStringLiteral("COUNTRY_NAME"), QStringLiteral("Страна"), 70),
        col(QStringLiteral("PROVIDER_ZAKAZ_HEAD_COMMENT"), QStringLiteral("Примечание заявки"), 105),
        col(QStringLiteral("PRODUCT_CODE"), QStringLiteral("Код товара поставщика"), 70),
    });
    const int allCount = dbgProviderZakaz->columnOfField(kCount);
    dbgProviderZakaz->setCellStyleHook([allCount](int, int column, grid::CellStyle& style) {
        if (column == allCount)
            style.foreground = Qt::blue;
    });
    tsProviderZakaz = AddDetailPage(QStringLiteral("Во всех заявках"), dbgProviderZakaz);
    tsProviderZakaz->setObjectName(QStringLiteral("tsProviderZakaz"));
    // Key presses on this grid go to eventFilter, where a printable key opens the search dialog.
    dbgProviderZakaz->installEventFilter(this);
}

// Adds the hidden product-group list to the left of the main grid. Moving through the groups
// narrows the price list to the chosen group.
void TfmPriceDetail::buildProductGroupPane()
{
    const browse::Context& ctx = browse::CurrentContext();
    qProductGroup = new db::DataSet(*ctx.database, *ctx.transaction, this);
    qProductGroup->setObjectName(QStringLiteral("qProductGroup"));
    qProductGroup->setComponentName(QStringLiteral("qProductGroup"));
    qProductGroup->setSelectSql(ProductGroupSql());

    // The main grid is taken from SplitterBottom before the new splitter is inserted in its place;
    // adding it to SplitterProductGroup then moves it there as the second pane.
    QWidget* mainGrid = SplitterBottom->widget(0);
    SplitterProductGroup = new QSplitter(Qt::Horizontal);
    SplitterProductGroup->setObjectName(QStringLiteral("SplitterProductGroup"));
    SplitterProductGroup->setChildrenCollapsible(false);
    dbgProductGroup = new grid::DataGrid;
    dbgProductGroup->setObjectName(QStringLiteral("dbgProductGroup"));
    dbgProductGroup->setDataSet(qProductGroup);
    dbgProductGroup->setEditable(false);
    dbgProductGroup->setIncrementalSearch(false);
    dbgProductGroup->setColumns({col(QStringLiteral("PRODUCT_GROUP_NAME"), QStringLiteral("Тип товар"), 260)});
    dbgProductGroup->horizontalHeader()->setStretchLastSection(true);
    SplitterProductGroup->addWidget(dbgProductGroup);
    SplitterBottom->insertWidget(0, SplitterProductGroup);
    SplitterProductGroup->addWidget(mainGrid);
    // The group list keeps its width when the window grows, and the price grid takes the extra
    // space.
    SplitterProductGroup->setStretchFactor(0, 0);
    SplitterProductGroup->setStretchFactor(1, 1);
    SplitterProductGroup->setSizes({281, 700});
    SplitterBottom->setStretchFactor(0, 1);
    dbgProductGroup->hide();
    dbgProductGroup->installEventFilter(this);

    popProductGroup = new QMenu(this);
    popProductGroup->setObjectName(QStringLiteral("popProductGroup"));
    popProductGroup->addAction(acProductGroupTree);
    popProductGroup->addAction(acClearFilter);
    dbgProductGroup->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(dbgProductGroup, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popProductGroup->exec(dbgProductGroup->viewport()->mapToGlobal(pos)); });
    // Each move in the group list re-filters the price list; dsProductGroupDataChange does nothing
    // while the pane is hidden.
    connect(qProductGroup, &db::DataSet::currentChanged, this,
            [this] { Guarded([this] { dsProductGroupDataChange(); }); });
}

// Both pickers keep their chosen id in a dynamic "Tag" property; an unset property reads as 0.
int TfmPriceDetail::PartnerTag() const
{
    return edtPartner->property("Tag").toInt();
}

int TfmPriceDetail::ZakazTypeTag() const
{
    return edtProviderZakazType->property("Tag").toInt();
}

bool TfmPriceDetail::isProductGroupShown() const
{
    return acProductGroup->isChecked();
}

void TfmPriceDetail::FormCreate()
{
    // The tag names the placement and column files; the setting keeps a second set of them.
    setTag(browse::ReadIniBool(kMain, QStringLiteral("PARTNER_HAS_OWN_COLUMNS_SETTINGS"), false) ? 1 : -1);
    T_fmBaseDetail::FormCreate();
    SetItemSearchKind(browse::iskNameFromBegin);

    const browse::Context& ctx = browse::CurrentContext();
    // Read from the database's parameters, not the ini file, so the setting is shared by every
    // workplace using that database; it is false when the parameter is missing.
    AllowCountEdit = core::ParamReadBool({*ctx.database, *ctx.transaction},
                                         QStringLiteral("PROVIDER_ZAKAZ_COUNT_COLUMN_EDIT_FLAG"), false);
    ReturnToGroups = browse::ReadIniBool(kMain, QStringLiteral("RETURN_2_PRODUCT_GROUP_AFTER_ZAKAZ"), false);
    bool ok = false;
    // Example: " 5 " gives 5, and "abc" or an empty value fails to parse and falls back to 0.
    DefaultOrderCount = iniString(kMain, QStringLiteral("COUNT_DEF"), QStringLiteral("0")).trimmed().toInt(&ok);
    if (!ok)
        DefaultOrderCount = 0;

    // Captured after the base FormCreate. Rebuilding and re-aiming start from these design
    // statements rather than from the currently narrowed ones.
    DesignRefreshSQL = qDataSet->refreshSql();
    DesignModifySQL = qDataSet->modifySql();
    DesignAllOrdersSQL = qProviderZakaz->selectSql();

    // Without a session the pickers keep whatever ids and texts they already had, which may be
    // none (Tag 0).
    if (const core::Session* session = core::CurrentSession()) {
        edtPartner->setProperty("Tag", session->ClientID);
        edtPartner->setText(session->ClientName);
        edtProviderZakazType->setProperty("Tag", session->ZakazTypeID);
        edtProviderZakazType->setText(session->ZakazTypeName);
    }
    {
        // Signals are blocked while the saved state is restored, so restoring triggers nothing.
        QSignalBlocker block(cbxAllPartner);
        cbxAllPartner->setChecked(browse::ReadIniBool(kSection, QStringLiteral("cbxAllPartner"), false));
    }
    // With "По всем" checked the partner picker is disabled, because the price context then uses
    // point 0.
    edtPartner->setEnabled(!cbxAllPartner->isChecked());
    btnPartner->setEnabled(!cbxAllPartner->isChecked());

    // The statements are built from the tags restored just above, and the caption needs the first
    // row, so the list is opened in between.
    RebuildPriceQuery();
    qDataSet->open();
    setCaptionFromFirstLine();
}

// An empty or closed list gives a title of only " от ". The date is taken as the grid displays it,
// so it follows the column's format.
void TfmPriceDetail::setCaptionFromFirstLine()
{
    QString partner, date;
    if (qDataSet->isOpen() && qDataSet->rowCount() > 0) {
        partner = qDataSet->value(0, QStringLiteral("PARTNER_NAME")).toString();
        const int dateColumn = dbgGrid->columnOfField(QStringLiteral("PRICE_DATE"));
        date = dbgGrid->dataModel()->displayText(0, dateColumn);
    }
    setWindowTitle(partner + QStringLiteral(" от ") + date);
}

// Rebuilds the three price statements for the chosen partner, order type and "По всем", and resets
// which grid column may be edited. The list is reopened afterwards only if it was open before.
void TfmPriceDetail::RebuildPriceQuery()
{
    const bool wasOpen = qDataSet->isOpen();
    qDataSet->close();
    PriceContext context;
    context.zakazTypeId = ZakazTypeTag();
    // The point is 0 with "По всем" checked, while fromPartner keeps the chosen partner either
    // way.
    context.point = cbxAllPartner->isChecked() ? 0 : PartnerTag();
    context.fromPartner = PartnerTag();
    if (const core::Session* session = core::CurrentSession())
        context.clientId = session->ClientID;
    const PriceStatements statements =
        BuildPriceStatements(context, DesignSelectSQL, DesignModifySQL, DesignRefreshSQL);
    // The unnarrowed select; search, group filtering and hiding the group pane all start from it.
    BaseSelectSQL = statements.select;
    qDataSet->setSelectSql(statements.select);
    qDataSet->setModifySql(statements.modify);
    qDataSet->setRefreshSql(statements.refresh);

    // Example: with AllowCountEdit on and "По всем" off, only PROVIDER_ZAKAZ_COUNT becomes
    // editable. Checking "По всем" makes every column read-only and the grid non-editable, so
    // orders then go through the dialog.
    const bool editing = AllowCountEdit && !cbxAllPartner->isChecked();
    const int countColumn = dbgGrid->columnOfField(kCount);
    for (int c = 0; c < dbgGrid->columnCount(); ++c) {
        grid::ColumnDef def = dbgGrid->column(c);
        const bool readOnly = !editing || c != countColumn;
        // Only columns whose flag actually changes are updated.
        if (def.readOnly != readOnly) {
            def.readOnly = readOnly;
            dbgGrid->updateColumn(c, def);
        }
    }
    dbgGrid->setEditable(editing);

    dbgGrid->setFocus();
    // With the group pane shown, the current group's filter is applied to the new base statement,
    // so switching partner keeps the group narrowing.
    if (isProductGroupShown()) {
        dsProductGroupDataChange();
        dbgProductGroup->setFocus();
    }
    // Reopens only when the list was open before this call and nothing since has opened it; the
    // first call from FormCreate leaves it closed.
    if (wasOpen && !qDataSet->isOpen())
        qDataSet->open();
}

void TfmPriceDetail::applyStatement(const QString& statement)
{
    // Changes the statement while keeping the list's state, unlike the close/set/open sequences
    // used elsewhere in this file.
    browse::SetStatementKeepingState(*qDataSet, statement);
}

void TfmPriceDetail::ActionListUpdate()
{
    T_fmBaseDetail::ActionListUpdate();
    // Ordering and the supplier card need a current line; the group actions only need the list
    // open.
    const bool any = qDataSet->isOpen() && !IsDataSetEmpty();
    acEdit->setEnabled(any);
    acProviderInfo->setEnabled(any);
    acProductGroup->setEnabled(true);
    acProductGroupTree->setEnabled(qDataSet->isOpen());
    acClearFilter->setEnabled(qDataSet->isOpen());
}

// Moves to the row, enters edit if browsing, sets the quantity and posts it through the modify
// statement. It returns true only after a successful post; every failure is thrown.
bool TfmPriceDetail::commitQuantity(int row, const QVariant& value)
{
    if (qDataSet->recNo() != row)
        qDataSet->setRecNo(row);
    if (qDataSet->state() == db::DataSet::Browse)
        qDataSet->edit();
    qDataSet->setFieldValue(kCount, value);
    try {
        qDataSet->post();
    } catch (const std::exception& e) {
        // The row stays in edit with what was typed: the user retries or drops it with Esc.
        if (IsLockConflict(e))
            throw std::runtime_error(LockConflictMessage().toStdString());
        throw;
    }
    // The posted quantity changes the order lists, whose statements are unchanged, so they are
    // re-run.
    rerunIfOpen(*qDetail);
    rerunIfOpen(*qProviderZakaz);
    return true;
}

void TfmPriceDetail::acEditExecute()
{
    // Does nothing while a row or a cell is being edited, so the dialog never starts over an
    // unposted quantity.
    if (qDataSet->state() == db::DataSet::Edit || qDataSet->state() == db::DataSet::Insert || dbgGrid->isEditingCell())
        return;
    if (!qDataSet->isOpen() || qDataSet->recNo() < 0)
        return;
    orderThroughDialog();
}

// Lets the user spread the current line over several points, then inserts one order per chosen
// point. Afterwards the line and both detail lists are re-read, whether or not the dialog was
// accepted.
void TfmPriceDetail::orderThroughDialog()
{
    const int priceId = qDataSet->fieldValue(QStringLiteral("PRICE_ID")).toInt();
    const QVariant price = qDataSet->fieldValue(QStringLiteral("PRODUCT_PRICE"));
    const int type = ZakazTypeTag();
    const int point = cbxAllPartner->isChecked() ? 0 : PartnerTag();
    const core::Session* session = core::CurrentSession();
    const int clientId = session ? session->ClientID : 0;

    {
        orders::TfmProviderZakazForAll dialog(this);
        dialog.DefaultCount = DefaultOrderCount;
        dialog.LoadPoints(priceId, type, point);
        // When runPointsDialog is set it replaces exec and decides the result.
        const int result = runPointsDialog ? runPointsDialog(dialog) : dialog.exec();
        if (result == QDialog::Accepted) {
            const browse::Context& ctx = browse::CurrentContext();
            db::Transaction& tr = *ctx.transaction;
            db::StoredProc sp(*ctx.database, tr);
            try {
                // Work already pending is committed first, so a failed insert's rollback below
                // drops only this run's orders.
                if (tr.isActive())
                    tr.commitRetaining();
                else
                    tr.start();
                // All points succeed or none do: an error on any point rolls back the orders
                // inserted for the earlier ones in this loop.
                for (int partnerId : dialog.PointIds()) {
                    core::PrepareStoredProc(sp, QStringLiteral("PR_PROVIDER_ZAKAZ_INSERT"));
                    sp.setParam(QStringLiteral("PRICE_ID"), priceId);
                    sp.setParam(QStringLiteral("PRODUCT_PRICE"), price);
                    sp.setParam(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID"), type);
                    sp.setParam(QStringLiteral("OWNER_ID"), clientId);
                    sp.setParam(QStringLiteral("PROVIDER_ZAKAZ_COUNT"), dialog.PointQuantity(partnerId));
                    sp.setParam(QStringLiteral("FROM_PARTNER_ID"), partnerId);
                    sp.execProc();
                }
                if (tr.isActive())
                    tr.commitRetaining();
                if (ReturnToGroups && isProductGroupShown())
                    dbgProductGroup->setFocus();
            } catch (const std::exception& e) {
                sp.unprepare();
                if (tr.isActive())
                    tr.rollbackRetaining();
                // A lock conflict gets the readable message, a database error its own message, and
                // any other exception its what() text.
                const QString reason = IsLockConflict(e) ? LockConflictMessage()
                                       : dynamic_cast<const db::DbError*>(&e) != nullptr
                                           ? static_cast<const db::DbError&>(e).message()
                                           : QString::fromUtf8(e.what());
                core::ShowErrorBox(QStringLiteral("Ошибка.\r") + reason);
            }
        }
    }
    // Re-reads the current line so its count column shows the new order; the detail lists are
    // re-run for the same reason.
    if (qDataSet->isOpen() && qDataSet->recNo() >= 0)
        qDataSet->refreshRecord();
    rerunIfOpen(*qDetail);
    rerunIfOpen(*qProviderZakaz);
}

void TfmPriceDetail::acProviderInfoExecute()
{
    if (!qDataSet->isOpen() || qDataSet->recNo() < 0)
        return;
    ShowPartnerInfo(this, qDataSet->fieldValue(QStringLiteral("PARTNER_ID")).toInt());
}

// The search text is turned into a condition that replaces the "0=0" token of BaseSelectSQL. An
// empty condition restores the base statement, so a search replaces any group narrowing rather
// than adding to it. SearchText is cleared at the end whether or not the dialog was accepted.
void TfmPriceDetail::acSearchExecute()
{
    QString text = SearchText;
    const bool ok = browse::RunF3Dialog(this, text);
    if (ok) {
        const QString condition = PriceSearchCondition(text);
        const QString statement =
            condition.isEmpty() ? BaseSelectSQL : ReplaceTokenText(BaseSelectSQL, QStringLiteral("0=0"), condition);
        const browse::Context& ctx = browse::CurrentContext();
        // Only a real condition is narrowed through NarrowByHits; the base statement is applied as
        // it is.
        applyStatement(condition.isEmpty() ? statement : NarrowByHits(*ctx.database, *ctx.transaction, statement));
        SetSearchText(text);
        dbgGrid->setFocus();
    }
    SearchText.clear();
}

// Type-ahead on the name column: each printable key extends SearchText and jumps to the first line
// beginning with it. This applies only to the name-from-begin search kind, an open list, the
// PRODUCT_NAME field and a read-only cell. Every other key goes to the base handler.
void TfmPriceDetail::dbgGridKeyPress(QChar& key)
{
    const int column = dbgGrid->currentIndex().column();
    const bool readOnlyCell = !dbgGrid->isEditable() || column < 0 || dbgGrid->column(column).readOnly;
    if (ItemSearchKind() != browse::iskNameFromBegin || key.unicode() < 32 || !readOnlyCell || !qDataSet->isOpen() ||
        CurrentFieldName.compare(QStringLiteral("PRODUCT_NAME"), Qt::CaseInsensitive) != 0) {
        T_fmBaseDetail::dbgGridKeyPress(key);
        return;
    }
    // Example: SearchText "АСП" and key "И" give "АСПИ"; if no name starts so, the key is
    // swallowed and SearchText stays "АСП".
    const QString candidate = SearchText + key;
    try {
        const browse::Context& ctx = browse::CurrentContext();
        // Asks the database for the first matching name across the whole statement, not only the
        // rows read so far.
        const QVariant name = FirstNameStartingWith(*ctx.database, *ctx.transaction, qDataSet->selectSql(), candidate);
        if (!name.isNull() && !EntersByName(qDataSet->selectSql())) {
            // Another order or a short narrowed list: looked through as every list is. The engine
            // has already said that some line begins so, so the search ends.
            T_fmBaseDetail::dbgGridKeyPress(key);
            return;
        }
        // A zero (or negative) interval means no timer: the prefix stays until the user changes it.
        Timer->stop();
        if (Timer->interval() > 0)
            Timer->start();
        // The key is emptied, so the grid does not act on it a second time.
        key = QChar();
        if (name.isNull())
            return; // the character is dropped, the text stays
        PositionOnName(name.toString());
        // What the user looks for follows the line: it goes to the top of the grid.
        dbgGrid->scrollTo(dbgGrid->currentIndex(), QAbstractItemView::PositionAtTop);
        SetSearchText(candidate);
    } catch (const std::exception& e) {
        // The key is also swallowed on error, and the error is shown instead of propagated.
        key = QChar();
        core::ShowErrorBox(ErrorText(e));
    }
}

namespace {

// Where the first line named name is among the lines read so far (sorted by name as the
// engine compares them: Windows-1251 bytes), or -1.
int fetchedRowOfName(const db::DataSet& list, int column, const QString& name)
{
    // Names are compared as Windows-1251 bytes, so the binary search follows the same order as the
    // list.
    const QByteArray key = cp1251::encode(name);
    // Lower-bound search: ends at the first row whose name is not below the key. Example: rows A,
    // B, B, C and name B give low 1.
    int low = 0, high = list.rowCount();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (cp1251::encode(list.value(mid, column).toString()) < key)
            low = mid + 1;
        else
            high = mid;
    }
    // The bound only narrows the range; an exact match of the name is still required.
    if (low >= list.rowCount() || list.value(low, column).toString() != name)
        return -1;
    // The first line read is the first of its name only when nothing of the list is before it.
    if (low == 0 && list.hasRowsBefore())
        return -1;
    return low;
}

} // namespace

// Makes the first line named name current, or the line among them with the given PRICE_ID. A list
// ordered by name is reached by key without reading everything before it; any other list is
// scanned. If the name is not found, the current row is left as it was.
void TfmPriceDetail::PositionOnName(const QString& name, const QVariant& priceId)
{
    const int nameColumn = qDataSet->fieldIndex(QStringLiteral("PRODUCT_NAME"));
    const int idColumn = qDataSet->fieldIndex(QStringLiteral("PRICE_ID"));
    if (nameColumn < 0)
        return;
    int row = -1;
    if (EntersByName(qDataSet->selectSql())) {
        row = fetchedRowOfName(*qDataSet, nameColumn, name);
        if (row < 0) {
            // Far from what is read: the list opens at the name, the lines before it come as the
            // user moves up. Nothing before the name is read to get there.
            const NameEntryStatements entry = NameEntry(qDataSet->selectSql());
            // The name goes in as the key parameter, and the visible row count sets how much is
            // read around it.
            qDataSet->openAtKey(entry.fromName, entry.beforeName, {{QString::fromUtf16(kNameKey), name}},
                                dbgGrid->visibleRows());
            row = qDataSet->recNo();
        }
    } else {
        // Another order or a short narrowed list: look through it.
        if (!qDataSet->locate(QStringLiteral("PRODUCT_NAME"), name))
            return;
        row = qDataSet->recNo();
    }
    if (row < 0)
        return;
    // The walk starts at the first line of the name and fetches 64 rows at a time at the end of
    // what is read. It stops at a different name or at the end of the list, and then stays on the
    // first line of the name. Example: name X on rows 10 to 12 and the id on row 12 give row 12.
    if (!priceId.isNull() && idColumn >= 0) {
        // Lines of one name are next to each other.
        for (int r = row;; ++r) {
            if (r >= qDataSet->rowCount() && qDataSet->fetchMore(64) == 0)
                break;
            if (qDataSet->value(r, nameColumn).toString() != name)
                break;
            if (qDataSet->value(r, idColumn) == priceId) {
                row = r;
                break;
            }
        }
    }
    qDataSet->setRecNo(row);
}

// Re-reads the list while keeping the current line, found again by name and then by id. With no
// current line the base refresh is used.
void TfmPriceDetail::acRefreshExecute()
{
    const browse::Context& ctx = browse::CurrentContext();
    if (!qDataSet->isOpen() || qDataSet->recNo() < 0) {
        T_fmBaseDetail::acRefreshExecute();
        return;
    }
    // The line is kept by its own id (the first field is its price, which many lines share), and
    // found again by its name without reading the list up to it.
    const QVariant id = qDataSet->fieldValue(QStringLiteral("PRICE_ID"));
    const QString name = qDataSet->fieldValue(QStringLiteral("PRODUCT_NAME")).toString();
    // A filtered list names its few hits by id; a re-read must find them again, the lines may be new.
    const QString fresh = Renarrow(*ctx.database, *ctx.transaction, qDataSet->selectSql());
    if (fresh != qDataSet->selectSql()) {
        // A re-narrowed statement is applied keeping the list's state; an unchanged one is simply
        // closed and reopened.
        applyStatement(fresh);
    } else {
        qDataSet->close();
        qDataSet->open();
    }
    PositionOnName(name, id);
    // If the id no longer exists the list goes to its first line, even when lines of the same name
    // remain.
    if (qDataSet->isOpen() && qDataSet->recNo() >= 0 && qDataSet->fieldValue(QStringLiteral("PRICE_ID")) != id)
        qDataSet->first(); // the line is gone
}

// Toggles the group pane from the mark's old state, which the triggered handler restored. Showing
// it positions the pane on the current line's group and filters by it. Hiding it closes the groups
// and reopens the list on BaseSelectSQL, which also drops any type filter or search narrowing.
void TfmPriceDetail::acProductGroupExecute()
{
    const bool show = !acProductGroup->isChecked();
    acProductGroup->setChecked(show);
    QVariant group;
    if (qDataSet->isOpen() && qDataSet->recNo() >= 0)
        group = qDataSet->fieldValue(QStringLiteral("PRODUCT_GROUP_ID"));
    if (show) {
        dbgProductGroup->show();
        if (!qProductGroup->isOpen())
            qProductGroup->open();
        // A null or 0 group leaves the pane on its current row, and the list is filtered by that
        // row's group.
        if (!group.isNull() && group.toLongLong() != 0)
            qProductGroup->locate(QStringLiteral("PRODUCT_GROUP_ID"), group);
        dsProductGroupDataChange();
        dbgProductGroup->setFocus();
    } else {
        qProductGroup->close();
        dbgProductGroup->hide();
        dbgGrid->setFocus();
        qDataSet->close();
        qDataSet->setSelectSql(BaseSelectSQL);
        qDataSet->open();
    }
}

// Narrows the list to the current group by replacing the "0=0" token of BaseSelectSQL; this
// replaces a search condition instead of combining with it.
void TfmPriceDetail::dsProductGroupDataChange()
{
    if (!isProductGroupShown() || !qProductGroup->isOpen() || qProductGroup->recNo() < 0)
        return;
    const QString statement =
        ReplaceTokenText(BaseSelectSQL, QStringLiteral("0=0"),
                         ProductGroupCondition(qProductGroup->fieldValue(QStringLiteral("PRODUCT_GROUP_ID"))));
    const browse::Context& ctx = browse::CurrentContext();
    applyStatement(NarrowByHits(*ctx.database, *ctx.transaction, statement));
}

// Filters by a product type chosen through pickProductType or, when that is unset, a TfmVendor
// picker. Unlike search and groups, it replaces only the type filter line of the current
// statement, so it combines with whatever narrowing is already there.
void TfmPriceDetail::acProductGroupTreeExecute()
{
    QString typeName;
    bool chosen = false;
    if (pickProductType) {
        chosen = pickProductType(typeName);
    } else {
        std::unique_ptr<TfmVendor> picker(browse::CreateView<TfmVendor>(this, browse::vmSelect, true, true));
        if (picker->ShowModal() == core::mrOk) {
            typeName = picker->SelectedTypeName();
            chosen = true;
        }
    }
    if (!chosen)
        return;
    qDataSet->close();
    const QString statement =
        ReplaceFilterLine(qDataSet->selectSql(), kTypeFilterLine, ProductTypeFilterLine(typeName));
    const browse::Context& ctx = browse::CurrentContext();
    qDataSet->setSelectSql(NarrowByHits(*ctx.database, *ctx.transaction, statement, kTypeFilterLine));
    qDataSet->open();
}

void TfmPriceDetail::acClearFilterExecute()
{
    qDataSet->close();
    // Only the type filter line is blanked; search or group narrowing in the statement stays.
    qDataSet->setSelectSql(ReplaceFilterLine(qDataSet->selectSql(), kTypeFilterLine, QStringLiteral(" ")));
    qDataSet->open();
}

// The price statements are rebuilt only when a partner was actually chosen. This picker is created
// without an owner, unlike the other two.
void TfmPriceDetail::edtPartnerEditButtons0Click()
{
    int id = 0;
    QString name;
    bool chosen = false;
    if (pickPoint) {
        chosen = pickPoint(id, name);
    } else {
        std::unique_ptr<orders::TfmOwner> picker(
            browse::CreateView<orders::TfmOwner>(nullptr, browse::vmSelect, false, true));
        if (picker->ShowModal() == core::mrOk) {
            id = picker->qDataSet->fieldValue(QStringLiteral("PARTNER_ID")).toInt();
            name = picker->qDataSet->fieldValue(QStringLiteral("PARTNER_NAME")).toString();
            chosen = true;
        }
    }
    if (!chosen)
        return;
    edtPartner->setProperty("Tag", id);
    edtPartner->setText(name);
    RebuildPriceQuery();
}

// Unlike the partner picker, the statements are rebuilt here even when the choice is cancelled.
void TfmPriceDetail::edtProviderZakazTypeEditButtons0Click()
{
    int id = 0;
    QString name;
    bool chosen = false;
    if (pickZakazType) {
        chosen = pickZakazType(id, name);
    } else {
        std::unique_ptr<orders::TfmProviderZakazType> picker(
            browse::CreateView<orders::TfmProviderZakazType>(this, browse::vmSelect, true, true));
        if (picker->ShowModal() == core::mrOk) {
            id = picker->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID")).toInt();
            name = picker->qDataSet->fieldValue(QStringLiteral("PROVIDER_ZAKAZ_TYPE_NAME")).toString();
            chosen = true;
        }
    }
    if (chosen) {
        edtProviderZakazType->setProperty("Tag", id);
        edtProviderZakazType->setText(name);
    }
    RebuildPriceQuery();
}

void TfmPriceDetail::cbxAllPartnerClick()
{
    edtPartner->setEnabled(!cbxAllPartner->isChecked());
    btnPartner->setEnabled(!cbxAllPartner->isChecked());
    RebuildPriceQuery();
    // Stored as 1 or 0 and read back as a boolean by FormCreate next time.
    browse::WriteIniInteger(kSection, QStringLiteral("cbxAllPartner"), cbxAllPartner->isChecked() ? 1 : 0);
}

// Re-aims the all-orders list at the current line's supplier and product code, built from the
// design statement so earlier conditions do not pile up.
void TfmPriceDetail::dsDataSetDataChange()
{
    if (!qDataSet->isOpen() || qDataSet->recNo() < 0)
        return;
    const QString condition = AllOrdersCondition(qDataSet->fieldValue(QStringLiteral("PARTNER_ID")),
                                                 qDataSet->fieldValue(QStringLiteral("PRODUCT_CODE")).toString());
    browse::SetStatementKeepingState(*qProviderZakaz,
                                     ReplaceTokenText(DesignAllOrdersSQL, QStringLiteral("0=0"), condition));
}

// The all-orders list stays open only while its page is current and the detail area is shown.
// Otherwise it is closed, so rerunIfOpen leaves it alone after orders.
void TfmPriceDetail::pcDetailChange()
{
    T_fmBaseDetail::pcDetailChange();
    if (pcDetail->currentWidget() == tsProviderZakaz && isDetailShown()) {
        if (!qProviderZakaz->isOpen())
            qProviderZakaz->open();
    } else {
        qProviderZakaz->close();
    }
}

// Esc first cancels an open edit, then moves focus to the group pane, and only then closes.
// Example: with the pane shown and focus in the grid, the first Esc goes to the pane and the
// second closes the window.
void TfmPriceDetail::FormKeyDown(int& key)
{
    if (key != Qt::Key_Escape)
        return;
    key = 0;
    if (qDataSet->state() == db::DataSet::Edit || qDataSet->state() == db::DataSet::Insert) {
        qDataSet->cancel();
    } else if (isProductGroupShown() && !dbgProductGroup->hasFocus()) {
        dbgProductGroup->setFocus();
    } else {
        CloseForm();
    }
}

bool TfmPriceDetail::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == dbgProductGroup || watched == dbgProviderZakaz)) {
        auto* ke = static_cast<QKeyEvent*>(event);
        const QString text = ke->text();
        // A single character code of 32 or above, with no Ctrl or Alt held, counts as typing;
        // keyboard shortcuts pass through.
        const bool printable = text.size() == 1 && text.at(0).unicode() >= 32 &&
                               !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (watched == dbgProductGroup) {
            if (printable) {
                Guarded([&] {
                    Timer->stop();
                    // Unlike the grid's type-ahead, the timer is restarted here whatever its
                    // interval.
                    Timer->start();
                    const QString candidate = SearchText + text;
                    // The prefix grows only when some group name starts with it, ignoring case;
                    // otherwise the character is dropped.
                    if (qProductGroup->isOpen() &&
                        qProductGroup->locate(QStringLiteral("PRODUCT_GROUP_NAME"), candidate,
                                              db::CaseInsensitive | db::PartialKey))
                        SetSearchText(candidate);
                });
                return true;
            }
            // Enter leaves the groups for the price grid, which is already filtered by the current
            // group.
            if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
                dbgGrid->setFocus();
                return true;
            }
            // Arrow keys start a new prefix but still move the row, since false passes the key on.
            if (ke->key() == Qt::Key_Up || ke->key() == Qt::Key_Down)
                SetSearchText(QString());
            return false;
        }
        if (printable) {
            Guarded([&] {
                // Typing in the all-orders grid opens the search dialog with that character
                // already entered, searching its own design statement by product name.
                browse::RunSearchDialog(*qProviderZakaz, DesignAllOrdersSQL, browse::iskAutomatic, text,
                                        QStringLiteral(" pzd.product_name "));
            });
            return true;
        }
        return false;
    }
    return T_fmBaseDetail::eventFilter(watched, event);
}

} // namespace zelvo::prices
