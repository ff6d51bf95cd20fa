#pragma once

#include <QLineEdit>
#include <QStyledItemDelegate>

namespace zelvo::grid {

class DataGrid;

// Cell editor that turns a typed "," or "." into the separator the field needs, so number
// and date entry works the same on any keyboard layout.
class CellEditor : public QLineEdit {
    Q_OBJECT
public:
    explicit CellEditor(QChar separator, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QChar m_separator;
};

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(DataGrid* grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    DataGrid* m_grid;
};

} // namespace zelvo::grid
