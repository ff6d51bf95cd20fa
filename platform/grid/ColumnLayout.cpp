/*
 * Turns a grid's column layout into indented JSON and back, and stores it in or reads it from a
 * file. layoutToJson writes a root object with a format tag, version 1, the frozen column count
 * and one object per column. Optional keys that hold defaults are left out. layoutFromJson reads
 * the same keys back and fills in defaults for missing ones. It builds the whole layout before
 * touching the output, so a rejected text leaves *out unchanged. The file functions wrap these two
 * with QSaveFile and QFile and pass error text through the optional error pointer.
 */
#include "platform/grid/ColumnLayout.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace zelvo::grid {

namespace {

// Text, and any value outside the listed cases, becomes "text". The reader also maps every unknown
// kind name back to Text.
const char* kindName(ColumnKind k)
{
    switch (k) {
    case ColumnKind::CheckBox:
        return "checkbox";
    case ColumnKind::Image:
        return "image";
    case ColumnKind::Text:
        break;
    }
    return "text";
}

// None, and any unlisted value, becomes "none". The reader maps that back to SortMarker::None
// because it is neither "asc" nor "desc".
const char* markerName(SortMarker m)
{
    switch (m) {
    case SortMarker::Ascending:
        return "asc";
    case SortMarker::Descending:
        return "desc";
    case SortMarker::None:
        break;
    }
    return "none";
}

} // namespace

// Field, title, width, visible, readOnly and kind are always written. Alignment is left out when
// unset, format and imageKeys when empty, tag when 0, colour when invalid and font when unset.
// Sort and sortIndex are written only when the column has a marker.
QByteArray layoutToJson(const ColumnLayout& layout)
{
    QJsonArray cols;
    for (const ColumnDef& c : layout.columns) {
        QJsonObject o;
        o[QStringLiteral("field")] = c.fieldName;
        o[QStringLiteral("title")] = c.title;
        o[QStringLiteral("width")] = c.width;
        o[QStringLiteral("visible")] = c.visible;
        if (c.alignment)
            o[QStringLiteral("alignment")] = static_cast<int>(c.alignment->toInt());
        if (!c.displayFormat.isEmpty())
            o[QStringLiteral("format")] = c.displayFormat;
        o[QStringLiteral("readOnly")] = c.readOnly;
        o[QStringLiteral("kind")] = QLatin1String(kindName(c.kind));
        if (!c.imageKeys.isEmpty())
            o[QStringLiteral("imageKeys")] = QJsonArray::fromStringList(c.imageKeys);
        if (c.tag != 0)
            o[QStringLiteral("tag")] = c.tag;
        // HexArgb keeps the alpha channel, for example #80ff0000 for half-transparent red, and
        // QColor's string constructor reads that back.
        if (c.color.isValid())
            o[QStringLiteral("color")] = c.color.name(QColor::HexArgb);
        if (c.font)
            o[QStringLiteral("font")] = c.font->toString();
        if (c.sortMarker != SortMarker::None) {
            o[QStringLiteral("sort")] = QLatin1String(markerName(c.sortMarker));
            o[QStringLiteral("sortIndex")] = c.sortIndex;
        }
        cols.append(o);
    }
    QJsonObject root;
    root[QStringLiteral("format")] = QStringLiteral("zelvo-grid-layout");
    root[QStringLiteral("version")] = 1;
    root[QStringLiteral("frozenColumns")] = layout.frozenColumns;
    root[QStringLiteral("columns")] = cols;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool layoutFromJson(const QByteArray& json, ColumnLayout* out, QString* error)
{
    // Every rejection goes through fail. It sets *error only when a pointer was given and returns
    // false.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    // A syntax error reports Qt's parser message. Valid JSON that is not an object, such as an
    // array, reports "not a layout".
    if (doc.isNull() || !doc.isObject())
        return fail(pe.error != QJsonParseError::NoError ? pe.errorString() : QStringLiteral("not a layout"));
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("format")).toString() != QLatin1String("zelvo-grid-layout"))
        return fail(QStringLiteral("not a layout"));
    if (!root.value(QStringLiteral("columns")).isArray())
        return fail(QStringLiteral("no column list"));

    ColumnLayout layout;
    // A missing or negative frozenColumns becomes 0.
    layout.frozenColumns = std::max(0, root.value(QStringLiteral("frozenColumns")).toInt());
    for (const QJsonValue& v : root.value(QStringLiteral("columns")).toArray()) {
        if (!v.isObject())
            return fail(QStringLiteral("damaged column entry"));
        const QJsonObject o = v.toObject();
        ColumnDef c;
        c.fieldName = o.value(QStringLiteral("field")).toString();
        if (c.fieldName.isEmpty())
            return fail(QStringLiteral("a column without a field"));
        c.title = o.value(QStringLiteral("title")).toString();
        // A missing width defaults to 64 and a negative one is clamped to 0. Visible and readOnly
        // both default to true when absent.
        c.width = std::max(0, o.value(QStringLiteral("width")).toInt(64));
        c.visible = o.value(QStringLiteral("visible")).toBool(true);
        if (o.contains(QStringLiteral("alignment")))
            c.alignment = Qt::Alignment::fromInt(o.value(QStringLiteral("alignment")).toInt());
        c.displayFormat = o.value(QStringLiteral("format")).toString();
        c.readOnly = o.value(QStringLiteral("readOnly")).toBool(true);
        const QString kind = o.value(QStringLiteral("kind")).toString();
        c.kind = kind == QLatin1String("checkbox") ? ColumnKind::CheckBox
                 : kind == QLatin1String("image")  ? ColumnKind::Image
                                                   : ColumnKind::Text;
        for (const QJsonValue& k : o.value(QStringLiteral("imageKeys")).toArray())
            c.imageKeys << k.toString();
        c.tag = o.value(QStringLiteral("tag")).toInt();
        if (o.contains(QStringLiteral("color")))
            c.color = QColor(o.value(QStringLiteral("color")).toString());
        if (o.contains(QStringLiteral("font"))) {
            QFont f;
            // A font string that QFont cannot parse leaves the column without a font instead of
            // failing the whole load.
            if (f.fromString(o.value(QStringLiteral("font")).toString()))
                c.font = f;
        }
        const QString sort = o.value(QStringLiteral("sort")).toString();
        c.sortMarker = sort == QLatin1String("asc")    ? SortMarker::Ascending
                       : sort == QLatin1String("desc") ? SortMarker::Descending
                                                       : SortMarker::None;
        // With no marker the index is forced to 0. With a marker, a missing or smaller index
        // becomes at least 1, so 0 or -3 both read as 1.
        c.sortIndex = c.sortMarker == SortMarker::None ? 0 : std::max(1, o.value(QStringLiteral("sortIndex")).toInt(1));
        layout.columns.push_back(c);
    }
    *out = layout;
    return true;
}

bool saveLayoutFile(const QString& path, const ColumnLayout& layout, QString* error)
{
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and replaces path only on commit. A failed open, write
    // or commit leaves the old file in place and reports errorString.
    if (!f.open(QIODevice::WriteOnly) || f.write(layoutToJson(layout)) < 0 || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

bool loadLayoutFile(const QString& path, ColumnLayout* out, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // Open errors come from QFile, while parse and content errors come from layoutFromJson.
    return layoutFromJson(f.readAll(), out, error);
}

} // namespace zelvo::grid
