/*
 * Column settings for data grids: the layout file path per window class, Tag and grid name;
 * restoring a saved layout into a grid; and the TfmColumns dialog. The dialog builds one row per
 * grid column in on-screen order: a visibility check box, a title edit carrying the column's font,
 * a color box and a font button. Apply writes the rows back into the grid's columns, Save applies
 * and then writes the layout file, and Default deletes the file. The font chooser and the shown
 * hook are process-wide callables; when set, they replace the font dialog or run on the open
 * dialog, so a caller can answer without user input. ShowColumnsWindow builds the rows first and
 * treats a failure as a damaged file.
 */
#include "core/Columns.h"

#include "core/CustomMessage.h"
#include "core/DictionaryEdit.h"
#include "core/ErrorHandler.h"
#include "core/Paths.h"
#include "platform/base/Unattended.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/grid/DataGrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace zelvo::core {

namespace {

// Function-local statics, created on first use; SetFontChooser and SetShownHook replace them for
// the whole process.
TfmColumns::FontChooser& fontChooser()
{
    static TfmColumns::FontChooser chooser;
    return chooser;
}

TfmColumns::ShownHook& shownHook()
{
    static TfmColumns::ShownHook hook;
    return hook;
}

// A font set in pixels reports pointSize -1, so the resolved size comes from QFontInfo instead.
int pointSizeOf(const QFont& f)
{
    return f.pointSize() > 0 ? f.pointSize() : QFontInfo(f).pointSize();
}

// The column's font as the grid draws it.
QFont effectiveFont(const grid::DataGrid& grid, const grid::ColumnDef& def)
{
    return def.font ? *def.font : grid.font();
}

// Non-positive or unchanged sizes leave the grid's font untouched.
void setGridPointSize(grid::DataGrid& grid, int size)
{
    if (size <= 0)
        return;
    QFont f = grid.font();
    if (pointSizeOf(f) == size)
        return;
    f.setPointSize(size);
    grid.setFont(f);
}

// A width for a column shown for the first time: wide enough for its typical text, never more
// than 200.
int firstWidth(const grid::DataGrid& grid, const db::DataSet* ds, const QString& field)
{
    // Example: a string field of size 40 with an average character width of 7 gives 40*7+8 = 288,
    // clamped to 200. A timestamp gives 19*7+8 = 141. A field name longer than its type's width
    // wins, and the result is never below 30. A field not in the data set counts as 10 characters.
    const int charWidth = std::max(1, QFontMetrics(grid.font()).averageCharWidth());
    int chars = 10;
    const int col = ds ? ds->fieldIndex(field) : -1;
    if (col >= 0) {
        switch (ds->fieldType(col)) {
        case db::String:
            chars = std::max(4, ds->fieldSize(col));
            break;
        case db::Timestamp:
            chars = 19;
            break;
        case db::Blob:
            chars = 30;
            break;
        default:
            chars = 10;
            break;
        }
    }
    chars = std::max<int>(chars, int(field.size()));
    return std::clamp(chars * charWidth + 8, 30, 200);
}

} // namespace

QString ColumnsFilePath(const QString& className, int tag, const QString& gridName)
{
    // The directory is created on every call, and a failure to create it is not reported here.
    const QString dir = ColumnsDir();
    QDir().mkpath(dir);
    // Example: class TfmOwner, tag 0, grid dbgGrid gives TfmOwner_0_dbgGrid.col.
    return QDir(dir).filePath(className + QLatin1Char('_') + QString::number(tag) + QLatin1Char('_') + gridName +
                              QStringLiteral(".col"));
}

QString ColumnsFilePath(const QObject* form, const grid::DataGrid& grid)
{
    // The namespace part of the class name is dropped, and the tag comes from the Qt property
    // "Tag". An object without that property reads as 0, and so does a null form.
    QString name = form ? QString::fromLatin1(form->metaObject()->className()) : QString();
    const qsizetype at = name.lastIndexOf(QStringLiteral("::"));
    if (at >= 0)
        name = name.mid(at + 2);
    return ColumnsFilePath(name, form ? form->property("Tag").toInt() : 0, grid.objectName());
}

// Returns false silently when the file is missing, and false after an error box when it cannot be
// read; true once the layout is applied. Frozen columns are reset before the columns are replaced,
// and kept only if the new layout has at least that many columns: 2 frozen with a 1-column layout
// leaves none. The grid's point size is raised to the largest column font.
bool RestoreGridLayout(grid::DataGrid& grid, const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    grid::ColumnLayout layout;
    QString error;
    if (!grid::loadLayoutFile(path, &layout, &error)) {
        ShowErrorBox(QStringLiteral("Не удалось прочитать настройки колонок из файла %1.\n%2").arg(path, error));
        return false;
    }
    const int frozen = grid.frozenColumns();
    grid.setFrozenColumns(0);
    grid.setColumns(layout.columns);
    // The fields of the data set are its whole result already, so saved columns for fields the
    // window does not show by design find their data without further work.
    grid.setFrozenColumns(grid.columnCount() >= frozen ? frozen : 0);
    int size = 0;
    for (const grid::ColumnDef& c : layout.columns)
        size = std::max(size, pointSizeOf(effectiveFont(grid, c)));
    setGridPointSize(grid, size);
    return true;
}

// A null data set gives an empty list; BuildRows then rejects every column as missing from the
// query.
QStringList QueryFieldNames(grid::DataGrid& grid)
{
    db::DataSet* ds = grid.dataSet();
    if (!ds)
        return {};
    if (ds->fieldCount() > 0)
        return ds->fieldNames();
    // Never opened: prepare the statement on the side, so the data set stays as it is.
    db::Query q(ds->database(), ds->transaction());
    q.setSql(ds->selectSql());
    q.prepare();
    QStringList names;
    for (int i = 0; i < q.fieldCount(); ++i)
        names << q.fieldName(i);
    return names;
}

// --- the window -------------------------------------------------------------------------------

TfmColumns::TfmColumns(QWidget* parent, grid::DataGrid& grid, const QString& path)
    : QDialog(parent), m_grid(grid), m_path(path)
{
    setObjectName(QStringLiteral("fmColumns"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowTitle(QStringLiteral("Настройка столбцов - ") +
                   QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    resize(520, 356);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Shortcuts have widget-with-children context, and the actions are added to the dialog, so
    // Ctrl+S and Escape work only while focus is inside it.
    auto makeAction = [this](const QString& name, const QString& caption, const QString& hint,
                             QStyle::StandardPixmap icon, const QKeySequence& key = {}) {
        auto* a = new QAction(style()->standardIcon(icon), caption, this);
        a->setObjectName(name);
        a->setToolTip(hint.isEmpty() ? caption : hint);
        a->setStatusTip(hint);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        addAction(a);
        return a;
    };
    acDefault = makeAction(QStringLiteral("acDefault"), QStringLiteral("По умолчанию"),
                           QStringLiteral("Сбросить все настройки"), QStyle::SP_DialogResetButton);
    acShowAll = makeAction(QStringLiteral("acShowAll"), QStringLiteral("Все поля"),
                           QStringLiteral("Показать все поля запроса (только для продвинутых пользователей)"),
                           QStyle::SP_FileDialogListView);
    acApply =
        makeAction(QStringLiteral("acApply"), QStringLiteral("Применить"), QString(), QStyle::SP_DialogApplyButton);
    acSave = makeAction(QStringLiteral("acSave"), QStringLiteral("Сохранить"), QStringLiteral("Сохранить изменения"),
                        QStyle::SP_DialogSaveButton, QKeySequence(Qt::CTRL | Qt::Key_S));
    acGridFont =
        makeAction(QStringLiteral("acGridFont"), QStringLiteral("Шрифт"),
                   QStringLiteral("Установить шрифт общий для всей таблицы"), QStyle::SP_FileDialogDetailedView);
    acGridColor = makeAction(QStringLiteral("acGridColor"), QStringLiteral("Цвет"),
                             QStringLiteral("Установить цвет общий для всей таблицы"), QStyle::SP_DesktopIcon);
    acClose = makeAction(QStringLiteral("acClose"), QStringLiteral("Закрыть"), QString(), QStyle::SP_DialogCloseButton,
                         QKeySequence(Qt::Key_Escape));

    auto makeBar = [this](const QString& name) {
        auto* bar = new QToolBar(this);
        bar->setObjectName(name);
        bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        bar->setIconSize(QSize(16, 16));
        bar->setMovable(false);
        bar->setFloatable(false);
        return bar;
    };
    ToolBar = makeBar(QStringLiteral("ToolBar"));
    ToolBar->addAction(acDefault);
    ToolBar->addAction(acShowAll);
    ToolBar->addSeparator();
    ToolBar->addAction(acApply);
    ToolBar->addAction(acSave);
    ToolBar2 = makeBar(QStringLiteral("ToolBar2"));
    ToolBar2->addAction(acGridFont);
    ToolBar2->addAction(acGridColor);
    ToolBar2->addSeparator();
    ToolBar2->addAction(acClose);
    layout->addWidget(ToolBar);
    layout->addWidget(ToolBar2);

    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    ScrollBox->setWidgetResizable(true);
    m_area = new QWidget(ScrollBox);
    ScrollBox->setWidget(m_area);
    layout->addWidget(ScrollBox, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(StatusBar);

    // Any std::exception from a handler goes to ShowException instead of leaving the slot.
    auto bind = [this](QAction* a, void (TfmColumns::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] {
            try {
                (this->*handler)();
            } catch (const std::exception& e) {
                ShowException(e);
            }
        });
    };
    bind(acDefault, &TfmColumns::acDefaultExecute);
    bind(acShowAll, &TfmColumns::acShowAllExecute);
    bind(acApply, &TfmColumns::acApplyExecute);
    bind(acSave, &TfmColumns::acSaveExecute);
    bind(acGridFont, &TfmColumns::acGridFontExecute);
    bind(acGridColor, &TfmColumns::acGridColorExecute);
    bind(acClose, &TfmColumns::acCloseExecute);
}

TfmColumns::~TfmColumns() = default;

void TfmColumns::SetFontChooser(FontChooser chooser)
{
    fontChooser() = std::move(chooser);
}

std::optional<QFont> TfmColumns::ChooseFont(QWidget* parent, const QFont& initial)
{
    if (fontChooser())
        return fontChooser()(parent, initial);
    if (DialogUnattended(QStringLiteral("Шрифт"), initial.family()))
        return std::nullopt;
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, initial, parent);
    if (!ok)
        return std::nullopt;
    return f;
}

void TfmColumns::SetShownHook(ShownHook hook)
{
    shownHook() = std::move(hook);
}

// Status tips from the tool bar actions go to the dialog's own status bar, and the event is
// consumed.
bool TfmColumns::event(QEvent* e)
{
    if (e->type() == QEvent::StatusTip) {
        StatusBar->showMessage(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QDialog::event(e);
}

// An explicit title that differs from the field name wins; otherwise the data set's display label
// is used; the field name is the last resort.
QString TfmColumns::titleFor(int column) const
{
    const grid::ColumnDef def = m_grid.column(column);
    if (!def.title.isEmpty() && def.title != def.fieldName)
        return def.title;
    if (db::DataSet* ds = m_grid.dataSet()) {
        const QString label = FieldDisplayLabel(*ds, def.fieldName);
        if (!label.isEmpty())
            return label;
    }
    return def.fieldName;
}

// Only the row widgets are deleted; their connections go with them, and BuildRows creates fresh
// ones.
void TfmColumns::clearRows()
{
    for (Row& r : m_rows) {
        delete r.cbxVisible;
        delete r.edtTitle;
        delete r.cbColor;
        delete r.btnFont;
    }
    m_rows.clear();
}

// An invalid color, meaning no color of its own, shows the grid's base color.
void TfmColumns::setRowColor(Row& row, const QColor& color)
{
    QPalette pal = row.edtTitle->palette();
    pal.setColor(QPalette::Base, color.isValid() ? color : m_grid.palette().color(QPalette::Base));
    row.edtTitle->setPalette(pal);
}

// Rows follow visual positions through the header's logicalIndex, while Row::column keeps the
// logical index that Apply writes to. A column whose field is empty, or is not among the query's
// fields (compared case-insensitively), throws; ShowColumnsWindow turns that into deleting the
// layout file. Rows are placed by hand, each below the last with a 2-pixel gap, and m_rowWidth
// ends as the width of one row.
void TfmColumns::BuildRows()
{
    clearRows();
    const QStringList fields = QueryFieldNames(m_grid);
    auto hasField = [&fields](const QString& f) {
        for (const QString& n : fields)
            if (n.compare(f, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };

    QHeaderView* header = m_grid.gridHeader();
    int top = 4;
    for (int v = 0; v < m_grid.columnCount(); ++v) {
        const int column = header ? header->logicalIndex(v) : v;
        const grid::ColumnDef def = m_grid.column(column);
        if (def.fieldName.isEmpty() || !hasField(def.fieldName))
            throw std::runtime_error(QStringLiteral("Поле %1 отсутствует в запросе.").arg(def.fieldName).toStdString());

        Row row;
        row.column = column;
        row.field = def.fieldName;
        row.cbxVisible = new QCheckBox(m_area);
        row.cbxVisible->setChecked(def.visible);
        row.edtTitle = new QLineEdit(titleFor(column), m_area);
        row.edtTitle->setFixedWidth(250);
        row.edtTitle->setToolTip(def.fieldName);
        row.edtTitle->setFont(effectiveFont(m_grid, def));
        row.cbColor = new TColorBox(m_area);
        row.cbColor->setFixedWidth(140);
        row.cbColor->setColor(def.color);
        row.btnFont = new QPushButton(QStringLiteral("Шрифт"), m_area);
        row.btnFont->setAutoDefault(false);
        setRowColor(row, def.color);

        const int h = std::max(
            {row.edtTitle->sizeHint().height(), row.cbColor->sizeHint().height(), row.btnFont->sizeHint().height()});
        int left = 8;
        row.cbxVisible->setGeometry(left, top, row.cbxVisible->sizeHint().width(), h);
        left += row.cbxVisible->width() + 4;
        row.edtTitle->setGeometry(left, top, 250, h);
        left += 250 + 4;
        row.cbColor->setGeometry(left, top, 140, h);
        left += 140 + 4;
        row.btnFont->setGeometry(left, top, std::max(70, row.btnFont->sizeHint().width()), h);
        left += row.btnFont->width();
        m_rowWidth = left;
        top += h + 2;

        // The index is taken before append, so it equals the row's position in m_rows for the
        // slots below.
        const int index = int(m_rows.size());
        connect(row.cbColor, &TColorBox::colorChanged, this, [this, index] {
            if (index < m_rows.size())
                setRowColor(m_rows[index], m_rows[index].cbColor->color());
        });
        connect(row.btnFont, &QPushButton::clicked, this, [this, index] { RowFontClick(index); });
        for (QWidget* w : {static_cast<QWidget*>(row.cbxVisible), static_cast<QWidget*>(row.edtTitle),
                           static_cast<QWidget*>(row.cbColor), static_cast<QWidget*>(row.btnFont)})
            w->show();
        m_rows.append(row);
    }
    m_area->setMinimumSize(m_rowWidth + 8, top + 2);
    // The whole row fits, plus room for the scroll bar and the frame.
    if (m_rowWidth > 0)
        resize(m_rowWidth + 40, height());
}

// The chosen font changes only this row's edit; the grid gets it at Apply or Save.
void TfmColumns::RowFontClick(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    Row& row = m_rows[index];
    if (const std::optional<QFont> f = ChooseFont(this, row.edtTitle->font()))
        row.edtTitle->setFont(*f);
}

// The whole-grid font is put into every row, not into the grid; Apply then gives each column that
// font and raises the grid's point size.
void TfmColumns::acGridFontExecute()
{
    const std::optional<QFont> f = ChooseFont(this, m_grid.font());
    if (!f)
        return;
    for (Row& r : m_rows)
        r.edtTitle->setFont(*f);
}

// The color dialog starts from the grid's base color, and the result goes to every row's color box
// and title edit.
void TfmColumns::acGridColorExecute()
{
    const std::optional<QColor> c = TColorBox::ChooseColor(this, m_grid.palette().color(QPalette::Base));
    if (!c)
        return;
    for (Row& r : m_rows) {
        r.cbColor->setColor(*c);
        setRowColor(r, *c);
    }
}

// Every column gets an explicit font, even if unchanged. The grid's point size starts from its
// current size and is only raised: a grid at 9 with rows at 9 and 12 ends at 12.
void TfmColumns::acApplyExecute()
{
    int size = pointSizeOf(m_grid.font());
    for (const Row& r : m_rows) {
        grid::ColumnDef def = m_grid.column(r.column);
        def.visible = r.cbxVisible->isChecked();
        def.font = r.edtTitle->font();
        def.color = r.cbColor->color();
        def.title = r.edtTitle->text();
        m_grid.updateColumn(r.column, def);
        size = std::max(size, pointSizeOf(r.edtTitle->font()));
    }
    setGridPointSize(m_grid, size);
}

// Apply runs first so the file stores what is shown. On a write failure the error is shown and the
// dialog stays open; only a successful save accepts.
void TfmColumns::acSaveExecute()
{
    acApplyExecute();
    QString error;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (!m_grid.saveLayout(m_path, &error)) {
        ShowCustomMessage(QStringLiteral("Ошибка.\n") + error, {btnOk}, mkError);
        return;
    }
    accept();
}

// The current grid is not changed; only the file goes, and a missing file is not an error here.
void TfmColumns::acDefaultExecute()
{
    QFile::remove(m_path);
    ShowCustomMessage(QStringLiteral("Настройки по умолчанию вступят в силу при следующем открытии данной формы."),
                      {btnOk}, mkAttention);
    accept();
}

// After confirmation, each query field not yet a column (compared case-insensitively) is appended
// with an empty title and a width from firstWidth. The new columns are in the grid at once, before
// any Apply, and the rows are rebuilt to show them.
void TfmColumns::acShowAllExecute()
{
    if (ShowCustomMessage(QStringLiteral("ВНИМАНИЕ!!!\nДанная операция должна выполняться только опытным "
                                         "пользователем.\nВсе равно продолжить?"),
                          {btnYes, btnNo}, mkConfirmation) != mrYes)
        return;
    const QStringList fields = QueryFieldNames(m_grid);
    grid::Columns columns = m_grid.columns();
    bool added = false;
    for (const QString& field : fields) {
        bool shown = false;
        for (const grid::ColumnDef& c : columns)
            if (c.fieldName.compare(field, Qt::CaseInsensitive) == 0)
                shown = true;
        if (shown)
            continue;
        grid::ColumnDef def(field, QString(), firstWidth(m_grid, m_grid.dataSet(), field));
        columns.push_back(def);
        added = true;
    }
    if (added)
        m_grid.setColumns(columns);
    BuildRows();
}

void TfmColumns::acCloseExecute()
{
    reject();
}

// The dialog's parent is the caller's top-level window. If BuildRows throws, the dialog is freed,
// the layout file is deleted, a message is shown, and the result is false. The dialog is centered
// on its screen, or else on the primary one. Without a shown hook, a true answer from
// DialogUnattended skips the dialog and gives false. With a hook, the hook is queued so it runs
// once exec's loop has started; the QPointer covers a dialog that is gone before then. Every shown
// dialog gives true, whatever its result.
bool ShowColumnsWindow(QWidget* parent, grid::DataGrid& grid, const QString& path)
{
    auto dialog = std::make_unique<TfmColumns>(parent ? parent->window() : nullptr, grid, path);
    try {
        dialog->BuildRows();
    } catch (const std::exception&) {
        dialog.reset();
        QFile::remove(path);
        ShowCustomMessage(QStringLiteral("Файл настроек колонок поврежден. При следующем открытии формы будут "
                                         "применены настройки по умолчанию."),
                          {btnOk}, mkAttention);
        return false;
    }
    if (QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = dialog->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        dialog->move(frame.topLeft());
    }
    if (!shownHook() && DialogUnattended(dialog->windowTitle(), QString()))
        return false;
    if (shownHook()) {
        QPointer<TfmColumns> d(dialog.get());
        QTimer::singleShot(0, dialog.get(), [d] {
            if (d && shownHook())
                shownHook()(*d);
        });
    }
    dialog->exec();
    return true;
}

} // namespace zelvo::core
