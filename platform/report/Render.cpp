/*
 * Turns a prepared report into output in three forms: painting onto a paged device such as a
 * printer or PDF writer, a QTextDocument of one-row tables for word-processor export, and a
 * standalone HTML page with objects placed absolutely. Object geometry is kept in millimetres
 * throughout. Painting scales it by a pixels-per-millimetre factor taken from the device. Text
 * heights are measured against a private fixed-resolution image rather than any screen.
 * SetUpDevicePage gives the device the report's sheet size with zero margins and is called before
 * PaintReport, so page coordinates start at the sheet's corner.
 */
#include "platform/report/Pages.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>
#include <map>

namespace zelvo::report {

namespace {

// Text is measured on a fine grid independent of the screen, so that a report breaks its pages
// the same way wherever it is prepared.
constexpr double MeasureDpi = 600;

// A single 1×1 image is built on the first call and shared by every later measurement.
// QFontMetricsF takes its resolution from the device it is given, and 600 / 0.0254 ≈ 23622 dots
// per metre makes that resolution 600 dpi on both axes.
const QImage& measureDevice()
{
    static const QImage image = [] {
        QImage img(1, 1, QImage::Format_ARGB32);
        img.setDotsPerMeterX(int(MeasureDpi / 0.0254));
        img.setDotsPerMeterY(int(MeasureDpi / 0.0254));
        return img;
    }();
    return image;
}

// Measuring, eliding and painting all use these flags, so wrapping decides line breaks the same
// way in each of them.
int textFlags(const ReportObject& o)
{
    return int(o.align) | (o.wrap ? Qt::TextWordWrap : 0);
}

// The longest beginning of the text that fits the box with "…" after it. The fit only shrinks
// as the beginning grows, so a binary search finds it in a few measurements.
QString elideToFit(const QString& text, const QFontMetricsF& fm, const QRectF& box, int flags)
{
    // The text is laid out in a box as wide as the target and practically unlimited in height,
    // then checked against both of the target's dimensions. The half-pixel allowance absorbs
    // rounding in the measured size.
    const auto fits = [&](const QString& t) {
        const QRectF r = fm.boundingRect(QRectF(0, 0, box.width(), 1e7), flags, t);
        return r.height() <= box.height() + 0.5 && r.width() <= box.width() + 0.5;
    };
    // Text that already fits is returned unchanged, with no ellipsis.
    if (fits(text))
        return text;
    const QChar ellipsis(0x2026);
    // The prefix length `low` always fits, and `high` bounds it from above. Rounding `mid` up lets
    // `low = mid` still make progress: with low 3 and high 4, mid is 4, and either outcome ends
    // the loop. If not even one character fits, `low` stays 0 and the result is the ellipsis
    // alone.
    qsizetype low = 0, high = text.size();
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        // Trimming keeps a trailing space from sitting between the cut text and the ellipsis.
        if (fits(text.left(mid).trimmed() + ellipsis))
            low = mid;
        else
            high = mid - 1;
    }
    return text.left(low).trimmed() + ellipsis;
}

} // namespace

// The size is in points, so each device turns it into pixels at its own resolution. A height
// measured at 600 dpi and converted back to millimetres therefore matches what a printer at
// another resolution paints.
QFont ObjectFont(const ReportObject& o)
{
    QFont f(o.fontFamily);
    f.setPointSizeF(o.fontSize);
    f.setBold(o.bold);
    f.setItalic(o.italic);
    f.setUnderline(o.underline);
    return f;
}

// Returns the height in millimetres that the text needs at the object's width, vertical padding
// included. Empty text takes 0, with no padding added. The width is the rectangle minus the
// horizontal padding, converted at 600 / 25.4 ≈ 23.6 pixels per millimetre.
double MeasureTextHeight(const ReportObject& o, const QString& text)
{
    if (text.isEmpty())
        return 0;
    const double pxPerMm = MeasureDpi / 25.4;
    const QFontMetricsF fm(ObjectFont(o), &measureDevice());
    // The clamp keeps the measuring width positive when a box is narrower than its two paddings.
    const double width = std::max(1.0, (o.rect.width() - 2 * TextPadX) * pxPerMm);
    const QRectF r = fm.boundingRect(QRectF(0, 0, width, 1e7), textFlags(o), text);
    // Wrapped lines get more air above and below: at the single line's padding the first line's
    // capitals run into the cell's top frame.
    constexpr double WrappedPadY = 0.8;
    // A measured height above one and a half line spacings means the text took at least two lines.
    const double pad = r.height() > 1.5 * fm.lineSpacing() ? WrappedPadY : TextPadY;
    return r.height() / pxPerMm + 2 * pad;
}

// Draws one page's objects in their stored order, so later objects paint over earlier ones. `k` is
// device pixels per millimetre and multiplies every coordinate. The outer save and restore leave
// the painter's pen, brush and hints unchanged for the next page.
void PaintPage(QPainter& painter, const PreparedPage& page, double k)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const ReportObject& o : page.items) {
        const QRectF r(o.rect.x() * k, o.rect.y() * k, o.rect.width() * k, o.rect.height() * k);
        QPen pen(o.color);
        // A negative line width is clamped to zero. In Qt, a pen of zero width draws a one-pixel
        // cosmetic line.
        pen.setWidthF(std::max(0.0, o.lineWidth) * k);
        pen.setCapStyle(Qt::SquareCap);
        switch (o.kind) {
        case ReportObject::Line:
            painter.setPen(pen);
            // The rectangle is not normalised, so its corners give the line's direction. A
            // negative height yields a line that rises.
            painter.drawLine(r.topLeft(), r.bottomRight());
            break;
        case ReportObject::Rect:
            // A rectangle with no positive line width gets no outline and shows only its fill, if
            // it has one.
            painter.setPen(o.lineWidth > 0 ? pen : QPen(Qt::NoPen));
            painter.setBrush(o.fill.isValid() ? QBrush(o.fill) : QBrush(Qt::NoBrush));
            painter.drawRect(r);
            break;
        case ReportObject::Picture:
            if (!o.image.isNull()) {
                // Kept in proportion, centred in its frame.
                const QSizeF s = QSizeF(o.image.size()).scaled(r.size(), Qt::KeepAspectRatio);
                // For example, a 200×100 image in a 50×50 mm frame scales to 50×25 and is shifted
                // down 12.5 mm.
                const QRectF target(r.x() + (r.width() - s.width()) / 2, r.y() + (r.height() - s.height()) / 2,
                                    s.width(), s.height());
                painter.drawImage(target, o.image);
            }
            break;
        case ReportObject::Text: {
            if (o.fill.isValid())
                painter.fillRect(r, o.fill);
            if (!o.text.isEmpty()) {
                painter.setPen(o.color);
                painter.setFont(ObjectFont(o));
                const QRectF inner = r.adjusted(TextPadX * k, TextPadY * k, -TextPadX * k, -TextPadY * k);
                // Text that does not fit stays inside its cell rather than running over its neighbours.
                painter.save();
                // `normalized` gives the clip a positive size even when the object's rectangle has
                // a negative width or height.
                painter.setClipRect(r.normalized(), Qt::IntersectClip);
                // Elision is measured with the painter's font on the real device, so the cut
                // matches the pixels actually drawn and not the 600 dpi measurement.
                const QString text =
                    o.elide ? elideToFit(o.text, QFontMetricsF(painter.font(), painter.device()), inner, textFlags(o))
                            : o.text;
                painter.drawText(inner, textFlags(o), text);
                painter.restore();
            }
            // The frame is a set of side letters (l, t, r, b). The sides are drawn after the fill
            // and text so that they stay on top.
            if (!o.frame.isEmpty() && o.lineWidth > 0) {
                painter.setPen(pen);
                if (o.frame.contains(QLatin1Char('l')))
                    painter.drawLine(r.topLeft(), r.bottomLeft());
                if (o.frame.contains(QLatin1Char('t')))
                    painter.drawLine(r.topLeft(), r.topRight());
                if (o.frame.contains(QLatin1Char('r')))
                    painter.drawLine(r.topRight(), r.bottomRight());
                if (o.frame.contains(QLatin1Char('b')))
                    painter.drawLine(r.bottomLeft(), r.bottomRight());
            }
            break;
        }
        }
    }
    painter.restore();
}

void SetUpDevicePage(QPagedPaintDevice& device, const PreparedReport& report)
{
    device.setPageLayout(
        QPageLayout(QPageSize(report.pageSizeId), report.orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

// Paints every page in order once per copy, so copies come out collated; a copy count below 1
// counts as 1. A new page is started before every page except the very first, so no blank sheet
// leads. The result is false when the painter cannot begin, otherwise whatever `end` reports.
bool PaintReport(QPagedPaintDevice& device, const PreparedReport& report, int copies)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    // Callers set the device to the whole sheet (a full-page printer, a writer without margins),
    // so the painter's origin is the sheet's corner, where the pages are laid out from.
    const double k = device.logicalDpiX() / 25.4;
    bool first = true;
    for (int c = 0; c < std::max(1, copies); ++c)
        for (const PreparedPage& page : report.pages) {
            if (!first)
                device.newPage();
            first = false;
            PaintPage(painter, page, k);
        }
    return painter.end();
}

// Returns a new document with no parent, which the caller owns. Only text and picture objects are
// kept; lines and rectangles are left out.
QTextDocument* BuildFlowDocument(const PreparedReport& report)
{
    auto* doc = new QTextDocument;
    doc->setDocumentMargin(0);
    doc->setMetaInformation(QTextDocument::DocumentTitle, report.title);
    QTextCursor cur(doc);
    const double width = report.pageSize.width();
    bool firstPage = true;
    for (const PreparedPage& page : report.pages) {
        // Objects starting at about the same height make one row of a table.
        std::map<int, QList<const ReportObject*>> rows;
        for (const ReportObject& o : page.items)
            if (o.kind == ReportObject::Text || o.kind == ReportObject::Picture)
                rows[int(std::lround(o.rect.top() * 2))].append(&o);
        bool firstRow = true;
        for (auto& [top, items] : rows) {
            Q_UNUSED(top);
            // Cells run left to right in the order of the objects' left edges.
            std::sort(items.begin(), items.end(), [](auto a, auto b) { return a->rect.left() < b->rect.left(); });
            QTextBlockFormat bf;
            // Only the first row of each page after the first forces a page break, which keeps the
            // source's paging.
            if (firstRow && !firstPage)
                bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            cur.insertBlock(bf);
            firstRow = false;
            QTextTableFormat tf;
            // The border applies to the whole table, so one framed object in a row frames all of
            // that row's cells.
            bool framed = false;
            for (auto* o : items)
                framed = framed || !o->frame.isEmpty();
            tf.setBorder(framed ? 0.5 : 0);
            tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            tf.setBorderCollapse(true);
            tf.setCellPadding(2);
            tf.setCellSpacing(0);
            QList<QTextLength> widths;
            for (auto* o : items)
                widths << QTextLength(QTextLength::PercentageLength, std::max(1.0, o->rect.width() / width * 100));
            tf.setColumnWidthConstraints(widths);
            // The table spans from the first cell's left edge to the last cell's right edge,
            // capped at the full page width.
            tf.setWidth(
                QTextLength(QTextLength::PercentageLength,
                            std::min(100.0, (items.last()->rect.right() - items.first()->rect.left()) / width * 100)));
            // `insertTable` leaves the cursor inside the table, which is why it is moved to the
            // document's end once the row is filled.
            QTextTable* table = cur.insertTable(1, int(items.size()), tf);
            for (int i = 0; i < items.size(); ++i) {
                const ReportObject& o = *items[i];
                QTextCursor cell = table->cellAt(0, i).firstCursorPosition();
                QTextBlockFormat cbf;
                cbf.setAlignment(o.align & Qt::AlignHorizontal_Mask);
                cell.setBlockFormat(cbf);
                if (o.kind == ReportObject::Picture) {
                    if (!o.image.isNull()) {
                        // The object's address gives each image a resource name that no other
                        // object in this build shares.
                        const QString name = QStringLiteral("image%1").arg(quintptr(&o));
                        doc->addResource(QTextDocument::ImageResource, QUrl(name), o.image);
                        QTextImageFormat img;
                        img.setName(name);
                        // Millimetres become pixels at 96 per inch: a 50 mm picture is about 189
                        // px wide.
                        img.setWidth(o.rect.width() * 96 / 25.4);
                        cell.insertImage(img);
                    }
                    continue;
                }
                QTextCharFormat cf;
                cf.setFontFamilies({o.fontFamily});
                cf.setFontPointSize(o.fontSize);
                cf.setFontWeight(o.bold ? QFont::Bold : QFont::Normal);
                cf.setFontItalic(o.italic);
                cf.setFontUnderline(o.underline);
                cf.setForeground(o.color);
                if (o.fill.isValid()) {
                    QTextTableCellFormat cellFormat;
                    cellFormat.setBackground(o.fill);
                    table->cellAt(0, i).setFormat(cellFormat);
                }
                // Each line of the text becomes its own block in the cell, with the cell's
                // alignment repeated on it.
                const QStringList lines = o.text.split(QLatin1Char('\n'));
                for (int l = 0; l < lines.size(); ++l) {
                    if (l)
                        cell.insertBlock(cbf);
                    cell.insertText(lines[l], cf);
                }
            }
            cur.movePosition(QTextCursor::End);
        }
        firstPage = false;
    }
    return doc;
}

namespace {

QString mm(double v)
{
    // Two decimals and the unit: for example, 12.5 gives "12.50mm".
    return QString::number(v, 'f', 2) + QStringLiteral("mm");
}

} // namespace

// Builds one self-contained HTML page. Each report page is a div of the sheet's size in
// millimetres, and its objects are positioned absolutely inside it. On screen the pages sit on a
// grey backdrop with shadows. Print media drops those and breaks after each page. The string is
// returned as UTF-8, matching the declared charset.
QByteArray BuildPageHtml(const PreparedReport& report)
{
    QString html;
    html +=
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\"><title>%1</title>\n<style>\n"
                       "body { background: #9aa0a6; margin: 0; padding: 8mm 0; }\n"
                       ".page { position: relative; background: #fff; margin: 0 auto 8mm auto; overflow: hidden; "
                       "box-shadow: 0 0 3mm rgba(0,0,0,.4); }\n"
                       ".o { position: absolute; box-sizing: border-box; overflow: hidden; display: flex; }\n"
                       ".t { white-space: pre-wrap; overflow-wrap: break-word; width: 100%; }\n"
                       "@media print { body { background: none; padding: 0; } .page { margin: 0; box-shadow: none; "
                       "page-break-after: always; } }\n"
                       "</style></head><body>\n")
            .arg(report.title.toHtmlEscaped());
    const double pw = report.pageSize.width(), ph = report.pageSize.height();
    for (const PreparedPage& page : report.pages) {
        html += QStringLiteral("<div class=\"page\" style=\"width:%1;height:%2\">\n").arg(mm(pw), mm(ph));
        for (const ReportObject& o : page.items) {
            // The CSS box needs a positive size. The direction of a line is still read from the
            // raw rectangle below.
            const QRectF r = o.rect.normalized();
            // Lines and borders drawn from this string are at least 0.1 mm wide, even when the
            // width is zero.
            const QString line = QStringLiteral("%1 solid %2").arg(mm(std::max(0.1, o.lineWidth)), o.color.name());
            QString style = QStringLiteral("left:%1;top:%2;width:%3;height:%4;")
                                .arg(mm(r.x()), mm(r.y()), mm(r.width()), mm(r.height()));
            if (o.kind == ReportObject::Line) {
                // A line with both extents non-zero is slanted. Its endpoints are taken relative
                // to the normalised corner, so direction is kept. For example, a rectangle at (10,
                // 20) with width 5 and height -4 becomes a box at (10, 16) holding a line from (0,
                // 4) to (5, 0).
                if (o.rect.width() != 0 && o.rect.height() != 0) {
                    // A slanted line: a tiny drawing of its own.
                    html +=
                        QStringLiteral(
                            "<svg class=\"o\" style=\"%1\" viewBox=\"0 0 %2 %3\" preserveAspectRatio=\"none\">"
                            "<line x1=\"%4\" y1=\"%5\" x2=\"%6\" y2=\"%7\" stroke=\"%8\" stroke-width=\"%9\"/></svg>\n")
                            .arg(style)
                            .arg(r.width())
                            .arg(r.height())
                            .arg(o.rect.left() - r.left())
                            .arg(o.rect.top() - r.top())
                            .arg(o.rect.right() - r.left())
                            .arg(o.rect.bottom() - r.top())
                            .arg(o.color.name())
                            .arg(o.lineWidth);
                    continue;
                }
                // A zero height draws a horizontal rule from the top border. Otherwise the width
                // is zero and the left border draws a vertical one.
                style += o.rect.height() == 0 ? QStringLiteral("height:0;border-top:%1;").arg(line)
                                              : QStringLiteral("width:0;border-left:%1;").arg(line);
                html += QStringLiteral("<div class=\"o\" style=\"%1\"></div>\n").arg(style);
                continue;
            }
            if (o.fill.isValid())
                style += QStringLiteral("background:%1;").arg(o.fill.name());
            if (o.kind == ReportObject::Rect) {
                if (o.lineWidth > 0)
                    style += QStringLiteral("border:%1;").arg(line);
                html += QStringLiteral("<div class=\"o\" style=\"%1\"></div>\n").arg(style);
                continue;
            }
            if (o.kind == ReportObject::Picture) {
                // The picture is written from its stored encoded bytes, not from the decoded
                // image. With no bytes, nothing is written.
                if (!o.imageData.isEmpty())
                    html +=
                        QStringLiteral(
                            "<img class=\"o\" style=\"%1object-fit:contain\" alt=\"\" src=\"data:image;base64,%2\">\n")
                            .arg(style, QString::fromLatin1(o.imageData.toBase64()));
                continue;
            }
            const struct {
                QChar side;
                const char16_t* css;
            } sides[] = {{QLatin1Char('l'), u"left"},
                         {QLatin1Char('t'), u"top"},
                         {QLatin1Char('r'), u"right"},
                         {QLatin1Char('b'), u"bottom"}};
            // Only the sides named in the frame letters get a border, and only when the line width
            // is positive.
            if (o.lineWidth > 0)
                for (const auto& side : sides)
                    if (o.frame.contains(side.side))
                        style += QStringLiteral("border-%1:%2;").arg(QString::fromUtf16(side.css), line);
            style += QStringLiteral("padding:%1 %2;").arg(mm(TextPadY), mm(TextPadX));
            // The flex container places the text block vertically. Without a top or bottom flag,
            // it is centred.
            style += QStringLiteral("align-items:%1;")
                         .arg(o.align & Qt::AlignTop      ? QStringLiteral("flex-start")
                              : o.align & Qt::AlignBottom ? QStringLiteral("flex-end")
                                                          : QStringLiteral("center"));
            // Horizontal alignment is tested in this order: centre, right, justify, and otherwise
            // left.
            QString textStyle = QStringLiteral("font-family:'%1';font-size:%2pt;color:%3;text-align:%4;")
                                    .arg(o.fontFamily.toHtmlEscaped())
                                    .arg(o.fontSize)
                                    .arg(o.color.name())
                                    .arg(o.align & Qt::AlignHCenter   ? QStringLiteral("center")
                                         : o.align & Qt::AlignRight   ? QStringLiteral("right")
                                         : o.align & Qt::AlignJustify ? QStringLiteral("justify")
                                                                      : QStringLiteral("left"));
            if (o.bold)
                textStyle += QStringLiteral("font-weight:bold;");
            if (o.italic)
                textStyle += QStringLiteral("font-style:italic;");
            if (o.underline)
                textStyle += QStringLiteral("text-decoration:underline;");
            // Without wrapping, `pre` keeps each line whole; the box's hidden overflow then cuts
            // it off.
            if (!o.wrap)
                textStyle += QStringLiteral("white-space:pre;");
            html += QStringLiteral("<div class=\"o\" style=\"%1\"><div class=\"t\" style=\"%2\">%3</div></div>\n")
                        .arg(style, textStyle, o.text.toHtmlEscaped());
        }
        html += QStringLiteral("</div>\n");
    }
    html += QStringLiteral("</body></html>\n");
    return html.toUtf8();
}

} // namespace zelvo::report
