/*
 * Writes the rows of a GridExportSource into a one-sheet .xlsx workbook through libxlsxwriter, and
 * translates the grid's number and date format strings into the spreadsheet's notation.
 * exportToXlsx first lays out the title rows from computeTitleCells, merging cells that span
 * several columns or levels. It then builds the cell formats of each column once and writes every
 * value by its type in the rows below the titles. excelNumberFormat and excelDateFormat supply the
 * column formats, and quotedToDouble rewrites the quoted literals inside one number section.
 * Nothing reaches the disk until workbook_close at the end.
 */
#include "platform/grid/XlsxExport.h"

#include "platform/base/Variant.h"

#include "platform/grid/DisplayFormat.h"
#include "platform/grid/TitleSpans.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>

#include <xlsxwriter.h>

namespace zelvo::grid {

namespace {

// Row limit of one worksheet; the check below counts the title rows together with the data rows.
constexpr int kMaxRows = 1048576;
// Longest text one cell holds; longer texts are cut to this many UTF-16 units before writing.
constexpr int kMaxCellText = 32767;

// Copies the section while tracking an open literal: the opening quote and the matching closing
// quote become ", and a " inside a '-quoted run is escaped as \". For example, #,##0' pcs' becomes
// #,##0" pcs".
QString quotedToDouble(const QString& section)
{
    // The grid quotes literal text with ' or "; the spreadsheet only with ".
    QString out;
    // Null outside a literal, otherwise the character that opened it, so only that same character
    // can close it.
    QChar quote;
    for (QChar ch : section) {
        if (!quote.isNull()) {
            if (ch == quote) {
                out += QLatin1Char('"');
                quote = QChar();
            } else if (ch == QLatin1Char('"')) {
                out += QLatin1String("\\\"");
            } else {
                out += ch;
            }
        } else if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            quote = ch;
            out += QLatin1Char('"');
        } else {
            out += ch;
        }
    }
    // A literal left open at the end is closed, so the result always has balanced quotes.
    if (!quote.isNull())
        out += QLatin1Char('"');
    return out;
}

QByteArray sheetNameOf(const QString& name)
{
    QString n = name.isEmpty() ? QStringLiteral("Лист1") : name;
    for (QChar bad : {u'[', u']', u':', u'*', u'?', u'/', u'\\'})
        n.replace(bad, QLatin1Char('_'));
    if (n.startsWith(QLatin1Char('\'')))
        n[0] = QLatin1Char('_');
    return n.left(31).toUtf8();
}

// Copies the calendar fields as the QDateTime holds them, with no zone conversion. Milliseconds go
// into fractional seconds, so 12:30:05.250 gives sec 5.25.
lxw_datetime toLxw(const QDateTime& dt)
{
    lxw_datetime d;
    d.year = dt.date().year();
    d.month = dt.date().month();
    d.day = dt.date().day();
    d.hour = dt.time().hour();
    d.min = dt.time().minute();
    d.sec = dt.time().second() + dt.time().msec() / 1000.0;
    return d;
}

} // namespace

// Returns "" for an empty format, and the caller then sets no number format. Otherwise it splits
// at each unquoted ";" and keeps at most three sections. For example, "0.00;;" becomes
// "0.00;-0.00;0.00".
QString excelNumberFormat(const QString& gridFormat)
{
    if (gridFormat.isEmpty())
        return {};
    QStringList sections;
    {
        QString cur;
        QChar quote;
        // Quote characters are copied into cur along with the literal, so quotedToDouble still
        // sees them; only an unquoted ";" ends a section.
        for (QChar ch : gridFormat) {
            if (!quote.isNull()) {
                if (ch == quote)
                    quote = QChar();
            } else if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
                quote = ch;
            } else if (ch == QLatin1Char(';')) {
                sections << cur;
                cur.clear();
                continue;
            }
            cur += ch;
        }
        sections << cur;
    }
    // An empty section means "like the positive one" in the grid but "hide" in the spreadsheet.
    QString pos = sections[0].isEmpty() ? QStringLiteral("General") : quotedToDouble(sections[0]);
    QStringList out{pos};
    if (sections.size() >= 2)
        out << (sections[1].isEmpty() ? QLatin1Char('-') + pos : quotedToDouble(sections[1]));
    if (sections.size() >= 3)
        out << (sections[2].isEmpty() ? pos : quotedToDouble(sections[2]));
    return out.join(QLatin1Char(';'));
}

QString excelDateFormat(const QString& gridFormat, bool withTime)
{
    if (gridFormat.isEmpty()) {
        const DisplayLocale& loc = displayLocale();
        QString f = loc.shortDateFormat;
        if (withTime)
            f += QLatin1Char(' ') + loc.longTimeFormat;
        return f.toLower();
    }
    QString out;
    QChar quote;
    for (QChar ch : gridFormat) {
        if (!quote.isNull()) {
            // Characters inside a literal keep their case. The closing quote is written as ".
            out += ch == quote ? QLatin1Char('"') : ch;
            if (ch == quote)
                quote = QChar();
            continue;
        }
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            quote = ch;
            out += QLatin1Char('"');
        } else if (ch.toLower() == QLatin1Char('n')) {
            out += QLatin1Char('m'); // minutes
        } else {
            out += ch.toLower();
        }
    }
    return out;
}

// Returns false with the reason in *error when error is given. The row limit is checked before any
// file is created.
bool exportToXlsx(const GridExportSource& source, const QString& path, QString* error, const QString& sheetName)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const int cols = int(source.columns.size());
    QStringList titles;
    for (const ExportColumn& c : source.columns)
        titles << c.title;
    // Number of title rows. Data row r is written to sheet row r + levels.
    const int levels = titleLevelCount(titles);
    if (source.rowCount + levels > kMaxRows)
        return fail(QStringLiteral("Слишком много строк для одного листа: %1").arg(source.rowCount));

    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new(file.constData());
    if (!wb)
        return fail(QStringLiteral("Не удалось создать файл %1").arg(path));
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheetNameOf(sheetName).constData());

    lxw_format* head = workbook_add_format(wb);
    format_set_bold(head);
    format_set_align(head, LXW_ALIGN_CENTER);
    format_set_align(head, LXW_ALIGN_VERTICAL_CENTER);
    format_set_text_wrap(head);
    format_set_border(head, LXW_BORDER_THIN);
    format_set_bg_color(head, 0xE0E0E0);

    // A title cell covers rows level to level+levelSpan-1 and columns firstColumn to lastColumn.
    // Only a cell larger than one row and one column is merged; for example, level 0 with
    // levelSpan 2 in column 3 merges rows 0–1 of that column.
    for (const TitleCell& cell : computeTitleCells(titles)) {
        const QByteArray text = cell.text.toUtf8();
        const int lastRow = cell.level + cell.levelSpan - 1;
        if (cell.lastColumn > cell.firstColumn || lastRow > cell.level)
            worksheet_merge_range(ws, lxw_row_t(cell.level), lxw_col_t(cell.firstColumn), lxw_row_t(lastRow),
                                  lxw_col_t(cell.lastColumn), text.constData(), head);
        else
            worksheet_write_string(ws, lxw_row_t(cell.level), lxw_col_t(cell.firstColumn), text.constData(), head);
    }

    // One number, one date and one date-time format per column, made when first needed.
    struct ColFormats {
        lxw_format* number = nullptr;
        lxw_format* date = nullptr;
        lxw_format* dateTime = nullptr;
        lxw_format* text = nullptr;
    };
    // Indexed by column. All four formats are created for every column in the loop below, and the
    // workbook owns them until workbook_close.
    QVector<ColFormats> formats(cols);
    // AlignHCenter wins over AlignRight, and any other alignment maps to left.
    auto alignOf = [](const ExportColumn& c) -> uint8_t {
        if (c.alignment & Qt::AlignHCenter)
            return LXW_ALIGN_CENTER;
        if (c.alignment & Qt::AlignRight)
            return LXW_ALIGN_RIGHT;
        return LXW_ALIGN_LEFT;
    };
    for (int c = 0; c < cols; ++c) {
        const ExportColumn& col = source.columns[c];
        // Width is col.width divided by 7 with a floor of 2, so 140 gives 20 and 10 gives 2.
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), std::max(2.0, col.width / 7.0), nullptr);
        ColFormats& f = formats[c];
        const QString nf = excelNumberFormat(col.displayFormat);
        f.number = workbook_add_format(wb);
        if (!nf.isEmpty())
            format_set_num_format(f.number, nf.toUtf8().constData());
        f.text = workbook_add_format(wb);
        // Number and text formats get an alignment only for centred or right columns. The date
        // formats always take alignOf, which is left otherwise.
        if (col.alignment & (Qt::AlignHCenter | Qt::AlignRight)) {
            format_set_align(f.number, alignOf(col));
            format_set_align(f.text, alignOf(col));
        }
        f.date = workbook_add_format(wb);
        format_set_num_format(f.date, excelDateFormat(col.displayFormat, false).toUtf8().constData());
        format_set_align(f.date, alignOf(col));
        f.dateTime = workbook_add_format(wb);
        format_set_num_format(f.dateTime, excelDateFormat(col.displayFormat, true).toUtf8().constData());
        format_set_align(f.dateTime, alignOf(col));
    }

    for (int r = 0; r < source.rowCount; ++r) {
        const lxw_row_t row = lxw_row_t(r + levels);
        for (int c = 0; c < cols; ++c) {
            const QVariant v = source.value(r, c);
            // Invalid and null values leave the cell empty.
            if (!v.isValid() || v.isNull())
                continue;
            const ColFormats& f = formats[c];
            // Checked before the switch so that integers of any width are written as numbers; they
            // pass through double, which is exact only up to 2^53.
            if (IsIntegral(v)) {
                worksheet_write_number(ws, row, lxw_col_t(c), v.toDouble(), f.number);
                continue;
            }
            switch (v.typeId()) {
            case QMetaType::Double:
            case QMetaType::Float:
            // A bool is written as the number 1 or 0.
            case QMetaType::Bool:
                worksheet_write_number(ws, row, lxw_col_t(c), v.toDouble(), f.number);
                break;
            case QMetaType::QDate: {
                lxw_datetime d = toLxw(QDateTime(v.toDate(), QTime(0, 0)));
                worksheet_write_datetime(ws, row, lxw_col_t(c), &d, f.date);
                break;
            }
            case QMetaType::QDateTime: {
                const QDateTime dt = v.toDateTime();
                lxw_datetime d = toLxw(dt);
                worksheet_write_datetime(
                    ws, row, lxw_col_t(c), &d,
                    dt.time() == QTime(0, 0) && source.columns[c].displayFormat.isEmpty() ? f.date : f.dateTime);
                break;
            }
            default: {
                // Other types are written as the text the source shows for the cell; an empty text
                // leaves the cell empty.
                QString t = source.text(r, c);
                if (t.isEmpty())
                    break;
                if (t.size() > kMaxCellText)
                    t.truncate(kMaxCellText);
                worksheet_write_string(ws, row, lxw_col_t(c), t.toUtf8().constData(), f.text);
                break;
            }
            }
        }
    }
    // Freezing the title rows keeps them visible while scrolling.
    if (levels > 0)
        worksheet_freeze_panes(ws, lxw_row_t(levels), 0);

    // workbook_close writes the file and frees the workbook. A failure is reported with the
    // library's text for the code.
    const lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR)
        return fail(QStringLiteral("Не удалось записать файл %1: %2").arg(path, QString::fromUtf8(lxw_strerror(rc))));
    return true;
}

} // namespace zelvo::grid
