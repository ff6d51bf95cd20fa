/*
 * Adds a detail pane under the base list window's grid. The constructor moves the base's central
 * widget into a vertical splitter above a tab control. It also creates the detail data set with
 * qDataSet as its master, and routes its open hooks through the base's handlers. acDetail (F4)
 * toggles the pane; pcDetailChange opens the detail query only while the pane is shown on the
 * first page, and closes it otherwise. The pane's height and width are tracked in m_paneHeight and
 * m_paneWidth while the pane is visible. They and the current page are kept in the settings file
 * under the window's class name: the page is written on each page change, the size in
 * FormCloseQuery, and all three are read back in FormCreate.
 */
#include "browse/T_fmBaseDetail.h"

#include "browse/Context.h"
#include "browse/Placement.h"
#include "core/IniFile.h"
#include "platform/db/DataSet.h"
#include "platform/grid/DataGrid.h"

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zelvo::browse {

namespace {
// Keys inside the window class's section of the settings file.
const QString kPageKey = QStringLiteral("pcDetail.ActivePageIndex");
const QString kHeightKey = QStringLiteral("pcDetail.Height");
const QString kWidthKey = QStringLiteral("pcDetail.Width");
} // namespace

T_fmBaseDetail::T_fmBaseDetail(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow)
    : T_fmBaseDetail(owner, viewMode, allowDictionaryEdit, openNow, wsNormal)
{}

// The pane is built here in the constructor, so a derived window's constructor can already add its
// own pages through AddDetailPage.
T_fmBaseDetail::T_fmBaseDetail(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle)
    : T_fmBase(owner, viewMode, allowDictionaryEdit, openNow, windowStyle)
{
    buildDetail();
}

grid::DataSetModel* T_fmBaseDetail::dsDetail() const
{
    return dbgDetail->dataModel();
}

QString T_fmBaseDetail::settingsSection() const
{
    return FormClassName(this);
}

void T_fmBaseDetail::buildDetail()
{
    // Whatever the base set as the central widget becomes the splitter's upper part. Stretch
    // factors 1 and 0 give extra height to the main part on resize, while the pane keeps its size.
    QWidget* mainGrid = takeCentralWidget();
    SplitterBottom = new QSplitter(Qt::Vertical, this);
    SplitterBottom->setObjectName(QStringLiteral("SplitterBottom"));
    SplitterBottom->setChildrenCollapsible(false);
    SplitterBottom->addWidget(mainGrid);

    pcDetail = new QTabWidget(SplitterBottom);
    pcDetail->setObjectName(QStringLiteral("pcDetail"));
    pcDetail->setDocumentMode(true);
    pcDetail->setMinimumHeight(60);
    SplitterBottom->addWidget(pcDetail);
    SplitterBottom->setStretchFactor(0, 1);
    SplitterBottom->setStretchFactor(1, 0);
    setCentralWidget(SplitterBottom);
    pcDetail->hide();
    // The size is recorded only while the pane is visible, so the collapsed size of a hidden pane
    // never replaces the remembered one.
    connect(SplitterBottom, &QSplitter::splitterMoved, this, [this] {
        if (pcDetail->isVisible()) {
            m_paneHeight = pcDetail->height();
            m_paneWidth = pcDetail->width();
        }
    });

    // The detail query uses the same database and transaction as the current context, so it sees
    // the same data as qDataSet.
    const Context& ctx = CurrentContext();
    qDetail = new db::DataSet(*ctx.database, *ctx.transaction, this);
    qDetail->setObjectName(QStringLiteral("qDetail"));
    qDetail->setComponentName(QStringLiteral("qDetail"));
    qDetail->setMasterSource(qDataSet);
    // Both hooks call the base's handlers with the detail data set, so an override of
    // qDataSetBeforeOpen or qDataSetAfterOpen also runs for qDetail and must look at which data
    // set it is given.
    qDetail->beforeOpen = [this](db::DataSet& ds) { qDataSetBeforeOpen(ds); };
    qDetail->afterOpen = [this](db::DataSet& ds) { qDataSetAfterOpen(ds); };

    popDetail = new QMenu(this);
    popDetail->setObjectName(QStringLiteral("popDetail"));
    popDetail->addAction(acColumns);

    dbgDetail = new grid::DataGrid;
    dbgDetail->setObjectName(QStringLiteral("dbgDetail"));
    dbgDetail->setDataSet(qDetail);
    dbgDetail->setEditable(false);
    // The first page goes through AddDetailPage like any derived page, so dbgDetail gets the same
    // title sorting, incremental search and popup menu.
    tsDetail = AddDetailPage(QStringLiteral("Детали"), dbgDetail);
    tsDetail->setObjectName(QStringLiteral("tsDetail"));
    // Every page change runs pcDetailChange under Guarded, so a failing query open shows in the
    // error box instead of escaping the signal.
    connect(pcDetail, &QTabWidget::currentChanged, this, [this] { Guarded([this] { pcDetailChange(); }); });

    acDetail = AddAction(QStringLiteral("acDetail"), QStringLiteral("Детали"), QStringLiteral("Показать/Скрыть детали"),
                         Qt::Key_F4);
    acDetail->setIcon(style()->standardIcon(QStyle::SP_TitleBarUnshadeButton));
    acDetail->setCheckable(true);
    // A checkable action has already turned its mark when `triggered` arrives; acDetailExecute
    // turns it itself (it is also called directly), so the automatic turn is undone first.
    connect(acDetail, &QAction::triggered, this, [this](bool checked) {
        {
            QSignalBlocker block(acDetail);
            acDetail->setChecked(!checked);
        }
        Guarded([this] { acDetailExecute(); });
        // Runs after the handler, so enabled states reflect the pane's new state.
        ActionListUpdate();
    });
}

QWidget* T_fmBaseDetail::AddDetailPage(const QString& caption, grid::DataGrid* grid)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid);
    {
        // Adding pages is design, not a page change.
        QSignalBlocker block(pcDetail);
        pcDetail->addTab(page, caption);
    }
    // The page is added before the grid is attached; AttachDetailGrid needs popDetail, which must
    // already exist when a derived page is added.
    AttachDetailGrid(grid);
    return page;
}

void T_fmBaseDetail::AttachDetailGrid(grid::DataGrid* grid)
{
    grid->setIncrementalSearch(true);
    // Each title click sorts through the grid's own header, passing the keyboard modifiers along.
    connect(grid, &grid::DataGrid::titleClicked, grid,
            [grid](int column, Qt::KeyboardModifiers modifiers) { grid->gridHeader()->clickSort(column, modifiers); });
    connect(grid, &grid::DataGrid::sortMarkingChanged, this,
            [this, grid] { Guarded([this, grid] { dbgDetailSortMarkingChanged(grid); }); });
    AttachPopup(grid, popDetail);
}

bool T_fmBaseDetail::isDetailShown() const
{
    return acDetail->isChecked();
}

// The base's creation steps run first. A saved page index outside the current page count is
// ignored and page 0 stays current. The blocker keeps this restore from running pcDetailChange, so
// nothing is opened and the page is not written back. The width defaults to the window's current
// width.
void T_fmBaseDetail::FormCreate()
{
    T_fmBase::FormCreate();
    const QString section = settingsSection();
    const int page = ReadIniInteger(section, kPageKey, 0);
    m_paneHeight = ReadIniInteger(section, kHeightKey, kDesignPaneHeight);
    m_paneWidth = ReadIniInteger(section, kWidthKey, width());
    if (page >= 0 && page < pcDetail->count()) {
        QSignalBlocker block(pcDetail);
        pcDetail->setCurrentIndex(page);
    }
}

// Always allows closing; only the size is written here, because pcDetailChange already writes the
// page on every change.
bool T_fmBaseDetail::FormCloseQuery()
{
    if (pcDetail->isVisible()) {
        m_paneHeight = pcDetail->height();
        m_paneWidth = pcDetail->width();
    }
    const QString section = settingsSection();
    // One refusal is reported once: the second write would only fail the same way.
    if (WriteIniInteger(section, kHeightKey, m_paneHeight))
        WriteIniInteger(section, kWidthKey, m_paneWidth);
    return true;
}

// The mark turns first, so pcDetailChange sees the new state and opens or closes qDetail. The size
// is captured before the pane is hidden, while it still has its real height. placePane runs only
// after the pane is visible.
void T_fmBaseDetail::acDetailExecute()
{
    acDetail->setChecked(!acDetail->isChecked());
    pcDetailChange();
    if (!acDetail->isChecked() && pcDetail->isVisible()) {
        m_paneHeight = pcDetail->height();
        m_paneWidth = pcDetail->width();
    }
    pcDetail->setVisible(acDetail->isChecked());
    if (acDetail->isChecked())
        placePane();
}

// Example: total 600, handle 5, remembered 226, minimum 60. The upper bound is max(60, 555) = 555,
// so the pane is 226 and the sizes are {369, 226}. With total 100 the bound is max(60, 55) = 60,
// giving {35, 60}. The 40 keeps room for the main grid when there is space.
void T_fmBaseDetail::placePane()
{
    // The splitter sits against the pane; the pane gets its remembered height.
    const int total = SplitterBottom->height();
    const int handle = SplitterBottom->handleWidth();
    const int pane =
        std::clamp(m_paneHeight, pcDetail->minimumHeight(), std::max(pcDetail->minimumHeight(), total - handle - 40));
    SplitterBottom->setSizes({std::max(0, total - handle - pane), pane});
}

// qDetail is open only when the first page is current and the pane is checked; any other page, or
// a hidden pane, closes it. The page index is written on every call, including toggles that leave
// the page unchanged.
void T_fmBaseDetail::pcDetailChange()
{
    if (pcDetail->currentWidget() == tsDetail && acDetail->isChecked()) {
        if (!qDetail->isOpen())
            qDetail->open();
    } else {
        qDetail->close();
    }
    WriteIniInteger(settingsSection(), kPageKey, pcDetail->currentIndex());
}

// Called for any detail grid attached through AttachDetailGrid, so the field holds the result for
// the detail grid whose sort changed last.
void T_fmBaseDetail::dbgDetailSortMarkingChanged(grid::DataGrid* grid)
{
    DetailCurrentFieldName = ApplyGridSortToSQL(*grid);
}

} // namespace zelvo::browse
