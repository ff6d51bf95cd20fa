/*
 * The exchange window: a toolbar, a grid of documents ready to send with editable send ticks, a
 * grid of the own point with a receive tick, a log pane and status panels. ExchangeRun does the
 * exchange itself. The window hands it the send ticks before each run, supplies a connection
 * through dialUp, and receives pane lines, status texts and a quit request through its public
 * methods. While a run or log mailing is busy, both actions are disabled and a close request
 * cancels the run, then takes effect once it stops.
 */
#include "exchange/TfmExNew.h"

#include <QGuiApplication>
#include <QScreen>

#include "core/CustomMessage.h"
#include "core/ErrorHandler.h"
#include "exchange/ExchangeFolders.h"
#include "exchange/TfmDialer.h"
#include "platform/db/DataSet.h"
#include "platform/dialup/PppdDialup.h"
#include "platform/grid/DataGrid.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelvo::exchange {

namespace {

// The cleared tick must live only in this window's copy of the rows: the
// statement that "stores" it matches no order head.
const char* const kDocsOutModifySql =
    "update T_PROVIDER_ZAKAZ_HEAD set PROVIDER_ZAKAZ_HEAD_ID = PROVIDER_ZAKAZ_HEAD_ID "
    "where PROVIDER_ZAKAZ_HEAD_ID = -1";
const char* const kGetIncomeSql =
    "select partner_id, partner_name, get_income_flag from t_partner where partner_id = :partner_id order by "
    "partner_name";
const char* const kGetIncomeRefreshSql =
    "select partner_id, partner_name, get_income_flag from t_partner where partner_id = :partner_id";
// A tick set in the point grid is written back to T_PARTNER for that partner.
const char* const kGetIncomeModifySql =
    "UPDATE T_PARTNER SET GET_INCOME_FLAG = :GET_INCOME_FLAG WHERE (PARTNER_ID = :PARTNER_ID)";

constexpr int kBottomPanelHeight = 314;
constexpr int kPointPanelWidth = 344;
constexpr int kStatusPanelWidth = 150;

grid::ColumnDef column(const QString& field, const QString& title, int width)
{
    // Document columns are display-only.
    grid::ColumnDef c(field, title, width);
    c.readOnly = true;
    return c;
}

// Tick columns are the only editable cells in the grids.
grid::ColumnDef checkColumn(const QString& field, const QString& title, int width)
{
    grid::ColumnDef c(field, title, width);
    c.kind = grid::ColumnKind::CheckBox;
    c.readOnly = false;
    return c;
}

QIcon actionIcon(const QString& themeName, QStyle::StandardPixmap fallback)
{
    // A theme icon falls back to the style's standard icon where the desktop theme lacks it.
    return QIcon::fromTheme(themeName, QApplication::style()->standardIcon(fallback));
}

void showGridError(const QString& message)
{
    core::ShowCustomMessage(QStringLiteral("Ошибка.\n") + message, {}, core::mkError);
}

} // namespace

TfmExNew::TfmExNew(ExWindowContext c, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmExNew"));
    setWindowTitle(QStringLiteral("Обмен"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    // Ends the application's event loop with code 0 when a run has put a new program in place.
    m_quit = [] { QCoreApplication::exit(0); };

    // The engine builds the state, reads the document list and prepares the
    // folders; when it cannot, nothing of the window is shown.
    m_run = std::make_unique<ExchangeRun>(
        ExchangeRun::Context{c.db, c.tr, c.ini, c.providerId, c.ownPoint, this, c.programDir, c.programFile});
    m_ini = &c.ini;
    // Uses the caller's dial-up service when given; otherwise the window owns a PppdDialup for its
    // whole life through m_ownDialup.
    if (c.dialup) {
        m_dialupService = c.dialup;
    } else {
        m_ownDialup = std::make_unique<dialup::PppdDialup>();
        m_dialupService = m_ownDialup.get();
    }
    // The engine calls back into dialUp whenever it needs a connection.
    m_run->SetDialer([this] { return dialUp(); });

    qDocsOut = new db::DataSet(c.db, c.tr, this);
    qDocsOut->setObjectName(QStringLiteral("qDocsOut"));
    qDocsOut->setComponentName(QStringLiteral("qDocsOut"));
    qGetIncome = new db::DataSet(c.db, c.tr, this);
    qGetIncome->setObjectName(QStringLiteral("qGetIncome"));
    qGetIncome->setComponentName(QStringLiteral("qGetIncome"));

    buildWindow();
    // Without an own-point callback, point id 0 is used as the partner parameter.
    openData(c.ownPoint ? c.ownPoint().id : 0);
    // The normal bounds fill the screen too, for a desktop whose window
    // manager does not maximise dialogs.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
}

bool TfmExNew::dialUp()
{
    // A connection already standing needs no dialog.
    if (m_dialer && m_dialer->IsLocalConnect())
        return true;
    if (!m_dialer) {
        // Before any dialog exists, a short-lived TDialer checks for an active connection, so a
        // connection made outside this window is used as is. Its errors show in the same box as
        // the dialog's.
        TDialer probe(*m_dialupService);
        probe.OnError = [](const QString& text) {
            core::ShowCustomMessage(text, {core::btnOk}, core::mkError, QStringLiteral("Соединение с сервером"));
        };
        if (probe.IsLocalConnect())
            return true;
    }
    if (!m_dialer)
        m_dialer = new TfmDialer(*m_dialupService, *m_ini, this);
    // Runs modally; Accepted comes only from DialerStatus seeing a connection.
    if (m_dialer->exec() == QDialog::Accepted)
        return true;
    // Any other way of closing ends the run and frees the window, which
    // hangs up what it dialled.
    delete m_dialer;
    m_dialer = nullptr;
    return false;
}

TfmExNew::~TfmExNew()
{
    // The dial-up window goes first: it hangs up through the facility.
    delete m_dialer;
    m_dialer = nullptr;
    // The grids' models read the data sets until the end: let the views go first.
    delete dbgDocsOut;
    delete dbgGetIncome;
}

void TfmExNew::buildWindow()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    acExchange = new QAction(actionIcon(QStringLiteral("network-transmit-receive"), QStyle::SP_BrowserReload),
                             QStringLiteral("Начать обмен"), this);
    acExchange->setObjectName(QStringLiteral("acExchange"));
    acExchange->setToolTip(QStringLiteral("Начать обмен документами"));
    acExchange->setStatusTip(acExchange->toolTip());
    connect(acExchange, &QAction::triggered, this, [this] { acExchangeExecute(); });

    acClose = new QAction(actionIcon(QStringLiteral("window-close"), QStyle::SP_DialogCloseButton),
                          QStringLiteral("Закрыть"), this);
    acClose->setObjectName(QStringLiteral("acClose"));
    acClose->setToolTip(QStringLiteral("Закрыть"));
    // Added to the window as well, so Escape works wherever the focus is in the window.
    acClose->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(acClose, &QAction::triggered, this, [this] { close(); });
    addAction(acClose);

    acNoPrice = new QAction(QStringLiteral("Отключение приема прайса"), this);
    acNoPrice->setObjectName(QStringLiteral("acNoPrice"));
    acNoPrice->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(acNoPrice, &QAction::triggered, this, [this] { acNoPriceExecute(); });
    // acNoPrice is on no toolbar or menu; Ctrl+P is the only way to reach it.
    addAction(acNoPrice);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar->setIconSize(QSize(24, 24));
    ToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    for (QAction* a : {acExchange, acClose}) {
        ToolBar->addAction(a);
        if (auto* button = qobject_cast<QToolButton*>(ToolBar->widgetForAction(a))) {
            button->setAutoRaise(true);
            // 78 by 44, wider only where the system font needs it for the caption.
            button->setFixedHeight(44);
            button->setMinimumWidth(78);
        }
    }
    layout->addWidget(ToolBar);

    dbgDocsOut = new grid::DataGrid;
    dbgDocsOut->setObjectName(QStringLiteral("dbgDocsOut"));
    dbgGetIncome = new grid::DataGrid;
    dbgGetIncome->setObjectName(QStringLiteral("dbgGetIncome"));

    RE = new QTextEdit;
    RE->setObjectName(QStringLiteral("RE"));
    RE->setReadOnly(true);
    RE->setUndoRedoEnabled(false);
    RE->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette pal = RE->palette();
    // The pane uses the button colour as its background, with black text on it.
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    pal.setColor(QPalette::Text, Qt::black);
    RE->setPalette(pal);
    QFont paneFont;
    // Courier New where it is installed, its metric twin or another fixed font otherwise.
    paneFont.setFamilies(
        {QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
    paneFont.setStyleHint(QFont::Monospace);
    paneFont.setBold(true);
    paneFont.setPixelSize(19);
    RE->setFont(paneFont);
    RE->document()->setDefaultFont(paneFont);
    // LOG1 is the only item in the pane's context menu.
    LOG1 = new QAction(QStringLiteral("Отправить LOG"), RE);
    LOG1->setObjectName(QStringLiteral("LOG1"));
    connect(LOG1, &QAction::triggered, this, [this] { LOG1Click(); });
    RE->setContextMenuPolicy(Qt::ActionsContextMenu);
    RE->addAction(LOG1);

    PanelSplitter = new QSplitter(Qt::Horizontal);
    PanelSplitter->setObjectName(QStringLiteral("PanelSplitter"));
    PanelSplitter->setChildrenCollapsible(false);
    PanelSplitter->addWidget(dbgGetIncome);
    PanelSplitter->addWidget(RE);
    PanelSplitter->setStretchFactor(0, 0);
    PanelSplitter->setStretchFactor(1, 1);
    // With stretch factor 0, the point grid keeps its width when the window is resized, and the
    // pane takes the change.
    PanelSplitter->setSizes({kPointPanelWidth, 800});

    BottomSplitter = new QSplitter(Qt::Vertical);
    BottomSplitter->setObjectName(QStringLiteral("BottomSplitter"));
    BottomSplitter->setChildrenCollapsible(false);
    BottomSplitter->addWidget(dbgDocsOut);
    BottomSplitter->addWidget(PanelSplitter);
    BottomSplitter->setStretchFactor(0, 1);
    BottomSplitter->setStretchFactor(1, 0);
    BottomSplitter->setSizes({400, kBottomPanelHeight});
    layout->addWidget(BottomSplitter, 1);

    StatusBar = new QStatusBar;
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    for (QLabel*& panel : StatusPanels) {
        panel = new QLabel;
        panel->setFixedWidth(kStatusPanelWidth);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        StatusBar->addWidget(panel);
    }
    layout->addWidget(StatusBar);

    dbgDocsOut->setColumns({
        column(QStringLiteral("DOC_TYPE_NAME"), QStringLiteral("Документы подготовленные к отправке|Тип документа"),
               257),
        [] {
            grid::ColumnDef c =
                column(QStringLiteral("DOC_NUMBER"), QStringLiteral("Документы подготовленные к отправке|Номер"), 67);
            c.alignment = Qt::AlignHCenter;
            return c;
        }(),
        [] {
            grid::ColumnDef c =
                column(QStringLiteral("DOC_DATE"), QStringLiteral("Документы подготовленные к отправке|Дата"), 85);
            c.alignment = Qt::AlignHCenter;
            return c;
        }(),
        column(QStringLiteral("TO_PARTNER_NAME"), QStringLiteral("Документы подготовленные к отправке|Получатель"),
               222),
        column(QStringLiteral("FROM_PARTNER_NAME"), QStringLiteral("Документы подготовленные к отправке|Отправитель"),
               172),
        checkColumn(QStringLiteral("SEND_FLAG"), QStringLiteral("Документы подготовленные к отправке|Отправлять"), 67),
    });
    dbgDocsOut->setEditable(true);
    dbgDocsOut->setMultiSelect(true);
    dbgDocsOut->horizontalHeader()->setStretchLastSection(false);
    // The filter catches resizes of the document grid's viewport so the columns are refitted.
    dbgDocsOut->viewport()->installEventFilter(this);

    dbgGetIncome->setColumns({
        column(QStringLiteral("PARTNER_NAME"), QStringLiteral("Получать документы для|Точка"), 236),
        checkColumn(QStringLiteral("GET_INCOME_FLAG"), QStringLiteral("Получать документы для|Получать"), 79),
    });
    dbgGetIncome->setEditable(true);

    connect(dbgDocsOut, &grid::DataGrid::errorOccurred, this, &showGridError);
    connect(dbgGetIncome, &grid::DataGrid::errorOccurred, this, &showGridError);
}

void TfmExNew::openData(int pointId)
{
    qDocsOut->setSelectSql(QString::fromUtf8(kDocsOutSql));
    qDocsOut->setModifySql(QString::fromUtf8(kDocsOutModifySql));
    qGetIncome->setSelectSql(QString::fromUtf8(kGetIncomeSql));
    qGetIncome->setRefreshSql(QString::fromUtf8(kGetIncomeRefreshSql));
    qGetIncome->setModifySql(QString::fromUtf8(kGetIncomeModifySql));
    // The point grid shows only the own point's row.
    qGetIncome->setParam(QStringLiteral("partner_id"), pointId);

    dbgDocsOut->setDataSet(qDocsOut);
    dbgGetIncome->setDataSet(qGetIncome);
    qDocsOut->open();
    // The ticks are copied to the run from every row: the list is short, read it whole.
    qDocsOut->fetchAll();
    qGetIncome->open();
}

bool TfmExNew::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && dbgDocsOut && watched == dbgDocsOut->viewport())
        fitDocumentColumns();
    return QDialog::eventFilter(watched, event);
}

void TfmExNew::fitDocumentColumns()
{
    // The designed widths are proportions: the columns share the grid's width.
    const grid::Columns cols = dbgDocsOut->dataModel() ? dbgDocsOut->dataModel()->columns() : grid::Columns{};
    int designed = 0;
    for (const grid::ColumnDef& c : cols)
        designed += c.width;
    const int available = dbgDocsOut->viewport()->width();
    // Runs with no model or before the viewport has a width return without resizing.
    if (designed <= 0 || available <= 0)
        return;
    int used = 0;
    for (int i = 0; i < cols.size(); ++i) {
        const int w =
            i + 1 == cols.size() ? std::max(20, available - used) : std::max(20, cols[i].width * available / designed);
        used += w;
        dbgDocsOut->horizontalHeader()->resizeSection(i, w);
    }
}

void TfmExNew::copySendFlags()
{
    // A tick still being edited is posted first, so it is counted.
    if (qDocsOut->state() == db::DataSet::Edit)
        qDocsOut->post();
    QHash<int, bool> flags;
    const int idCol = qDocsOut->fieldIndex(QStringLiteral("DOC_ID"));
    const int flagCol = qDocsOut->fieldIndex(QStringLiteral("SEND_FLAG"));
    for (int row = 0; row < qDocsOut->rowCount(); ++row)
        flags.insert(qDocsOut->value(row, idCol).toInt(), qDocsOut->value(row, flagCol).toInt() == 1);
    for (ExchangeDocument& d : m_run->Documents()) {
        const auto it = flags.constFind(d.docId);
        if (it != flags.constEnd())
            d.sendFlag = it.value();
    }
}

void TfmExNew::setBusy(bool busy)
{
    m_busy = busy;
    acExchange->setEnabled(!busy);
    LOG1->setEnabled(!busy);
}

std::optional<ExchangeRun::Outcome> TfmExNew::acExchangeExecute()
{
    if (m_busy)
        return std::nullopt;
    copySendFlags();
    setBusy(true);
    struct Idle {
        TfmExNew* w;
        // Idle gives the actions back on every way out of the block, including a throw from Run.
        ~Idle() { w->setBusy(false); }
    };
    std::optional<ExchangeRun::Outcome> outcome;
    {
        Idle idle{this};
        try {
            outcome = m_run->Run();
        } catch (const std::exception& e) {
            // A close asked for while the run waited cancelled the transfer:
            // that failure is the user's own wish, not news.
            if (!m_closeDeferred)
                core::ShowErrorBox(ShownFailureText(e));
        }
    }
    // Quitting takes precedence: a close deferred during this run is not carried out, since the
    // application ends.
    if (m_quitAfterRun || m_run->QuitRequested()) {
        m_quitAfterRun = false;
        // The new program is in place: this one ends now, the user starts the new one.
        if (m_quit)
            m_quit();
        return outcome;
    }
    closeIfDeferred();
    return outcome;
}

void TfmExNew::acNoPriceExecute()
{
    m_run->ToggleReceivePrice();
}

void TfmExNew::LOG1Click()
{
    if (m_busy)
        return;
    setBusy(true);
    struct Idle {
        TfmExNew* w;
        ~Idle() { w->setBusy(false); }
    };
    {
        Idle idle{this};
        try {
            m_run->MailLog();
        } catch (const std::exception& e) {
            core::ShowErrorBox(ShownFailureText(e));
        }
    }
    closeIfDeferred();
}

bool TfmExNew::deferCloseWhileBusy()
{
    // When not busy, the close goes ahead at once.
    if (!m_busy)
        return false;
    // Only the first request cancels the run and writes the pane line; repeated requests are just
    // swallowed.
    if (!m_closeDeferred) {
        m_closeDeferred = true;
        AddPaneLine(QStringLiteral("Обмен прерывается, окно закроется после его остановки"));
        m_run->Cancel();
    }
    return true;
}

void TfmExNew::closeIfDeferred()
{
    if (!m_closeDeferred)
        return;
    m_closeDeferred = false;
    // close() goes through closeEvent again, and since the window is no longer busy, it now
    // closes.
    close();
}

void TfmExNew::closeEvent(QCloseEvent* event)
{
    if (deferCloseWhileBusy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfmExNew::reject()
{
    // Escape and the dialog's own reject take the same deferral as the close button.
    if (deferCloseWhileBusy())
        return;
    QDialog::reject();
}

void TfmExNew::AddPaneLine(const QString& text)
{
    QTextCursor cursor(RE->document());
    cursor.movePosition(QTextCursor::End);
    // A new block is started only after existing text, so the first line has no empty line above
    // it.
    if (!RE->document()->isEmpty())
        cursor.insertBlock();
    QTextCharFormat format;
    format.setForeground(Qt::black);
    // Appended lines are 14 point, not the pane's 19-pixel default font.
    format.setFontPointSize(14);
    cursor.insertText(text, format);
    // Scrolls to the end so the newest line stays visible.
    RE->verticalScrollBar()->setValue(RE->verticalScrollBar()->maximum());
    RE->setFocus();
}

void TfmExNew::SetTransferText(const QString& text)
{
    StatusPanels[2]->setText(text);
}

void TfmExNew::SetPriceStatusText(const QString& text)
{
    StatusPanels[1]->setText(text);
}

void TfmExNew::ProcessEvents()
{
    // Lets the engine keep the window painting and answering clicks, a close included, during long
    // steps.
    QCoreApplication::processEvents();
}

void TfmExNew::ShowLogError(const QString& text)
{
    core::ShowPlainMessage(text);
}

void TfmExNew::RequestQuit()
{
    // This only records the wish; acExchangeExecute ends the application once Run has returned.
    m_quitAfterRun = true;
}

} // namespace zelvo::exchange
