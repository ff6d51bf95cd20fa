/*
 * Paints and edits the cells of the DataGrid that owns this delegate. Text columns use the
 * standard item painting. Check-box and image columns get the standard cell background without
 * text or icon, then either a centred check indicator or a pixmap from the grid's image list,
 * chosen by the model's ImageIndexRole. Editing uses a CellEditor whose separator follows the
 * model's FieldTypeRole. The editor opens with all its text selected and writes plain text back
 * under Qt::EditRole. editorEvent handles check-box cells itself: a left-button release inside the
 * cell, or Space/Select, flips Qt::CheckStateRole, and a double click is swallowed.
 */
#include "platform/grid/GridDelegate.h"

#include "platform/db/Statement.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/DisplayFormat.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zelvo::grid {

CellEditor::CellEditor(QChar separator, QWidget* parent) : QLineEdit(parent), m_separator(separator)
{
    // No frame, so the editor sits inside the cell without a border of its own.
    setFrame(false);
}

void CellEditor::keyPressEvent(QKeyEvent* e)
{
    const QString t = e->text();
    // Only a typed comma or point that differs from the field's separator is replaced, and a null
    // separator leaves every key as typed. Example: with separator ',' a typed '.' inserts ','; a
    // typed ',' passes unchanged.
    if (!m_separator.isNull() && (t == QLatin1String(",") || t == QLatin1String(".")) && t != QString(m_separator)) {
        // The copy keeps key code, modifiers, auto-repeat and count and swaps only the text, so
        // QLineEdit treats it as an ordinary key press.
        QKeyEvent mapped(e->type(), e->key(), e->modifiers(), QString(m_separator), e->isAutoRepeat(),
                         ushort(e->count()));
        QLineEdit::keyPressEvent(&mapped);
        return;
    }
    QLineEdit::keyPressEvent(e);
}

GridDelegate::GridDelegate(DataGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The model gives the column kind as an int; every kind except Text is drawn by hand below.
    const auto kind = ColumnKind(index.data(DataSetModel::ColumnKindRole).toInt());
    if (kind == ColumnKind::Text) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // With text, icon and the check, decoration and display features removed, the style draws only
    // the cell's background and selection state, so nothing is drawn twice under the check box or
    // image.
    opt.text.clear();
    opt.features &= ~(QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration |
                      QStyleOptionViewItem::HasDisplay);
    opt.icon = QIcon();
    const QWidget* w = option.widget;
    // Falls back to the application style when the option carries no widget.
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);

    if (kind == ColumnKind::CheckBox) {
        QStyleOptionButton cb;
        const int iw = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w);
        const int ih = style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, w);
        // The indicator takes the style's own size and is centred in the cell.
        cb.rect = QRect(option.rect.center().x() - iw / 2, option.rect.center().y() - ih / 2, iw, ih);
        // Only Qt::Checked shows as on; any other value draws the box unchecked.
        cb.state = QStyle::State_Enabled |
                   (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        cb.palette = option.palette;
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &cb, painter, w);
        return;
    }
    const int img = index.data(DataSetModel::ImageIndexRole).toInt();
    const QVector<QPixmap>& images = m_grid->imageList();
    // An index outside the image list, or a null pixmap, leaves the cell with only its background.
    if (img < 0 || img >= images.size() || images[img].isNull())
        return;
    QPixmap pm = images[img];
    // The image may use the cell less one pixel on each side. Larger images shrink with their
    // aspect ratio kept; smaller ones are never enlarged. Example: a 32x32 image in a 20x18 cell
    // has 18x16 of room and is drawn at 16x16.
    const QSize room = option.rect.size() - QSize(2, 2);
    if (pm.width() > room.width() || pm.height() > room.height())
        pm = pm.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Centred on the cell, shifted one pixel right and down.
    const QPoint at(option.rect.center().x() - pm.width() / 2 + 1, option.rect.center().y() - pm.height() / 2 + 1);
    painter->drawPixmap(at, pm);
}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    QChar separator;
    // Double and Numeric fields map a typed ',' or '.' to the display decimal separator, Date and
    // Timestamp fields to the display date separator, and every other type keeps a null QChar,
    // which means no mapping.
    switch (index.data(DataSetModel::FieldTypeRole).toInt()) {
    case db::Double:
    case db::Numeric:
        separator = displayLocale().decimalSeparator;
        break;
    case db::Date:
    case db::Timestamp:
        separator = displayLocale().dateSeparator;
        break;
    default:
        break;
    }
    auto* ed = new CellEditor(separator, parent);
    const QVariant align = index.data(Qt::TextAlignmentRole);
    // Alignment and font are copied only when the model supplies them, so the editor text lines up
    // with the cell text.
    if (align.isValid())
        ed->setAlignment(align.value<Qt::Alignment>());
    const QVariant font = index.data(Qt::FontRole);
    if (font.isValid())
        ed->setFont(font.value<QFont>());
    return ed;
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* ed = qobject_cast<QLineEdit*>(editor)) {
        ed->setText(index.data(Qt::EditRole).toString());
        // With everything selected, the first key typed replaces the old value.
        ed->selectAll();
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* ed = qobject_cast<QLineEdit*>(editor)) {
        // The raw text goes to the model as a QString; this delegate does no parsing.
        model->setData(index, ed->text(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

bool GridDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                               const QModelIndex& index)
{
    // Only check-box columns get the toggle handling; other kinds keep the base behaviour.
    if (ColumnKind(index.data(DataSetModel::ColumnKindRole).toInt()) != ColumnKind::CheckBox)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // Without ItemIsUserCheckable the event is not consumed and nothing changes.
    if (!(model->flags(index) & Qt::ItemIsUserCheckable))
        return false;
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        // The release toggles, not the press, and only when the release is still inside the cell.
        toggle = me->button() == Qt::LeftButton && option.rect.contains(me->position().toPoint());
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        toggle = key == Qt::Key_Space || key == Qt::Key_Select;
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        return true; // a double click is two toggles, not an edit
    }
    if (!toggle)
        return false;
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // Writes the opposite state and returns setData's result, so a rejected write reports the
    // event as unhandled.
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

} // namespace zelvo::grid
