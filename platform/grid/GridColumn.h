#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace zelvo::grid {

enum class SortMarker { None, Ascending, Descending };

// How a column presents its value besides plain text.
enum class ColumnKind {
    Text,     // the value's display text (numbers and dates through the display format)
    CheckBox, // 1 = checked, anything else = unchecked, drawn as a check box
    Image     // the value's text looked up in imageKeys; the match's position picks the image
};

// One column of a grid as the window designs it and as a saved layout stores it.
struct ColumnDef {
    QString fieldName;
    QString title; // "|" separates title levels, upper level first
    int width = 64;
    bool visible = true;
    std::optional<Qt::Alignment> alignment; // unset: numbers right, everything else left
    QString displayFormat;                  // "0.00", ";;#", "dd.mm.yyyy" ... empty = default text
    bool readOnly = true;
    ColumnKind kind = ColumnKind::Text;
    QStringList imageKeys; // for ColumnKind::Image
    int tag = 0;
    QColor color;              // cell background; invalid = the grid's own
    std::optional<QFont> font; // cell font; unset = the grid's own
    SortMarker sortMarker = SortMarker::None;
    int sortIndex = 0; // 1 = primary sort column; 0 when not marked

    ColumnDef() = default;
    ColumnDef(QString field, QString caption, int w = 64)
        : fieldName(std::move(field)), title(std::move(caption)), width(w)
    {}

    // The column shows the title caption when it has one, else its field name.
    QString displayTitle() const { return title.isEmpty() ? fieldName : title; }

    // A Tag 3 column shows the first image of the grid's image list for "1" and nothing otherwise.
    void makeCheckImage()
    {
        kind = ColumnKind::Image;
        imageKeys = QStringList{QStringLiteral("1")};
    }

    bool operator==(const ColumnDef&) const = default;
};

using Columns = QVector<ColumnDef>;

} // namespace zelvo::grid
