#pragma once

// The list window with a detail pane below its grid: a page control whose first page shows the
// lines of the current main record. The pane is hidden until F4; a page's query runs only while
// the pane shows that page; the pane's page and size are remembered per window class.

#include "browse/T_fmBase.h"

class QSplitter;
class QTabWidget;

namespace zelvo::browse {

class T_fmBaseDetail : public T_fmBase {
    Q_OBJECT
    Q_PROPERTY(QString DetailCurrentFieldName MEMBER DetailCurrentFieldName)
public:
    T_fmBaseDetail(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow);
    T_fmBaseDetail(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle);

    QSplitter* SplitterBottom = nullptr; // main grid above, pane below
    QTabWidget* pcDetail = nullptr;
    QWidget* tsDetail = nullptr; // "Детали"
    grid::DataGrid* dbgDetail = nullptr;
    db::DataSet* qDetail = nullptr; // parameters named like main fields follow the main record
    grid::DataSetModel* dsDetail() const;
    QAction* acDetail = nullptr; // "Детали", F4
    QMenu* popDetail = nullptr;

    // The primary sort field of the detail grid.
    QString DetailCurrentFieldName;

    // Adds a page with a grid of its own (its query is the derived window's to open and close in
    // its pcDetailChange). The grid sorts on title clicks and gets the detail popup menu.
    QWidget* AddDetailPage(const QString& caption, grid::DataGrid* grid);
    // Gives a detail grid the detail behaviour: title clicks sort, typing positions, popup menu,
    // sort changes re-run its query.
    void AttachDetailGrid(grid::DataGrid* grid);

    // Whether the pane is shown (acDetail's check mark).
    bool isDetailShown() const;

    void FormCreate() override;
    bool FormCloseQuery() override;
    virtual void acDetailExecute();
    // Derived windows with pages of their own override it and call this one first.
    virtual void pcDetailChange();
    virtual void dbgDetailSortMarkingChanged(grid::DataGrid* grid);

protected:
    static constexpr int kDesignPaneHeight = 226;
    int m_paneHeight = kDesignPaneHeight;
    int m_paneWidth = 0;

private:
    void buildDetail();
    void placePane();
    QString settingsSection() const;
};

} // namespace zelvo::browse
