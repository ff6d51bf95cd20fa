#pragma once

// Grid column settings: every grid of a list window can be rearranged by the user (shown
// columns, titles, colours, fonts, order, widths). A grid's layout is kept in a file of its own,
// "Columns/<class>_<tag>_<grid>.col" in the program folder, applied whenever the window that
// owns the grid is created; TfmColumns edits it.

#include <QDialog>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QToolBar;

namespace zelvo::grid {
class DataGrid;
}

namespace zelvo::core {

class TColorBox;

// The layout file of a grid; the "Columns" folder is created when missing.
QString ColumnsFilePath(const QString& className, int tag, const QString& gridName);
// The same for a window (its class name without namespace, its "Tag" property) and a grid.
QString ColumnsFilePath(const QObject* form, const grid::DataGrid& grid);

// Applies the layout file to the grid when the file exists: its columns replace the grid's,
// frozen columns survive only while enough columns remain, and the grid's font grows to the
// largest column font. A file that cannot be read is reported as an error and the grid keeps
// its columns. True when a layout was applied.
bool RestoreGridLayout(grid::DataGrid& grid, const QString& path);

// Every result column of the grid's query, whether or not the data set is open (a closed data
// set that never ran has its statement prepared to learn them). Its open state is not changed.
QStringList QueryFieldNames(grid::DataGrid& grid);

// Opens the settings window modally for the grid. A layout the window cannot be built for (a
// column whose field the query does not have) loses its file, the user is told, and the window
// does not open: false then.
bool ShowColumnsWindow(QWidget* parent, grid::DataGrid& grid, const QString& path);

class TfmColumns : public QDialog {
    Q_OBJECT
public:
    TfmColumns(QWidget* parent, grid::DataGrid& grid, const QString& path);
    ~TfmColumns() override;

    // Builds one row per grid column, in display order. Throws when a column names a field the
    // query does not have.
    void BuildRows();

    struct Row {
        int column = -1; // the grid's column number
        QString field;
        QCheckBox* cbxVisible = nullptr;
        QLineEdit* edtTitle = nullptr; // carries the row's font and colour
        TColorBox* cbColor = nullptr;
        QPushButton* btnFont = nullptr;
    };
    const QVector<Row>& rows() const { return m_rows; }
    QString fileName() const { return m_path; }

    QToolBar* ToolBar = nullptr;
    QToolBar* ToolBar2 = nullptr;
    QScrollArea* ScrollBox = nullptr;
    QStatusBar* StatusBar = nullptr;
    QAction* acDefault = nullptr;
    QAction* acShowAll = nullptr;
    QAction* acApply = nullptr;
    QAction* acSave = nullptr;
    QAction* acGridFont = nullptr;
    QAction* acGridColor = nullptr;
    QAction* acClose = nullptr;

    void acDefaultExecute();
    void acShowAllExecute();
    void acApplyExecute();
    void acSaveExecute();
    void acGridFontExecute();
    void acGridColorExecute();
    void acCloseExecute();
    void RowFontClick(int row);

    // Asks for a font; tests put their own chooser here (empty function: the font dialog).
    using FontChooser = std::function<std::optional<QFont>(QWidget* parent, const QFont& initial)>;
    static void SetFontChooser(FontChooser chooser);
    static std::optional<QFont> ChooseFont(QWidget* parent, const QFont& initial);

    // Tests: runs when a settings window has been shown and its modal loop runs; it must close it.
    using ShownHook = std::function<void(TfmColumns&)>;
    static void SetShownHook(ShownHook hook);

protected:
    bool event(QEvent* event) override;

private:
    void clearRows();
    void setRowColor(Row& row, const QColor& color);
    QString titleFor(int column) const;

    grid::DataGrid& m_grid;
    QString m_path;
    QWidget* m_area = nullptr;
    QVector<Row> m_rows;
    int m_rowWidth = 0;
    friend bool ShowColumnsWindow(QWidget*, grid::DataGrid&, const QString&);
};

} // namespace zelvo::core
