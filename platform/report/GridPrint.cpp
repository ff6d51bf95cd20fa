/*
 * Prints a Qt item model as a ruled table. printGrid either paints directly onto a printer it is
 * given, or sets up its own printer, asks for page setup and shows a preview that repaints the
 * table whenever it needs pages. paintGrid sizes each column from its header and up to 500 rows,
 * then scales the columns to fill the page width. The header row is repeated on every page, the
 * title stands above the header on the first page only, and each page gets a footer with the date
 * and the page number.
 */
#include "platform/report/Report.h"

#include "platform/base/Unattended.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QFontMetricsF>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <algorithm>

namespace zelvo::report {

namespace {

// Display text comes first. A cell with only a check state shows a tick when checked and is empty
// otherwise. A cell with neither is empty.
QString cellText(const QAbstractItemModel& model, int row, int col)
{
    const QModelIndex ix = model.index(row, col);
    const QVariant v = model.data(ix, Qt::DisplayRole);
    if (v.isValid())
        return v.toString();
    const QVariant check = model.data(ix, Qt::CheckStateRole);
    if (check.isValid())
        return check.toInt() == Qt::Checked ? QStringLiteral("✓") : QString();
    return {};
}

void paintGrid(QPrinter& printer, const QAbstractItemModel& model, const QString& title)
{
    QPainter painter;
    if (!painter.begin(&printer))
        throw ReportError(QStringLiteral("Принтер недоступен."));
    const double dpi = printer.logicalDpiX();
    const double mm = dpi / 25.4;
    // The printable area in device pixels, shifted so that its corner is (0,0), because the
    // painter's coordinates start at that corner.
    const QRectF page = printer.pageLayout().paintRectPixels(int(dpi)).translated(
        -printer.pageLayout().paintRectPixels(int(dpi)).topLeft());
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8);
    QFont headFont = font;
    headFont.setBold(true);
    QFont titleFont = font;
    titleFont.setPointSizeF(11);
    titleFont.setBold(true);
    const QFontMetricsF fm(font, &printer), hfm(headFont, &printer);
    const double pad = 0.8 * mm;
    const int cols = model.columnCount();
    const int rows = model.rowCount();
    // With no columns nothing is drawn, but the painter is still ended so the print job closes.
    if (cols == 0) {
        painter.end();
        return;
    }
    // Natural widths from the headers and the rows (a sample of a long list), then scaled to
    // fill the page width exactly.
    QList<double> widths(cols, 0);
    for (int c = 0; c < cols; ++c) {
        const QString head = model.headerData(c, Qt::Horizontal).toString();
        double w = 0;
        for (const QString& word : head.split(QLatin1Char(' ')))
            w = std::max(w, hfm.horizontalAdvance(word));
        // A header may wrap at spaces, so its column is at least as wide as its longest word and
        // at least half its whole width. For example, a 120 px header with words of 40 and 70 px
        // needs max(70, 60) = 70.
        w = std::max(w, hfm.horizontalAdvance(head) / 2);
        for (int r = 0; r < std::min(rows, 500); ++r)
            w = std::max(w, fm.horizontalAdvance(cellText(model, r, c)));
        // No single column may take more than half the page; padding is then added on both sides.
        widths[c] = std::min(w, page.width() / 2) + 2 * pad;
    }
    double total = 0;
    for (double w : widths)
        total += w;
    // Widths are scaled proportionally to fill the page exactly. For example, widths 100 and 200
    // (total 300) on a 600-wide page become 200 and 400, so narrow content is widened too.
    for (double& w : widths)
        w = w * page.width() / total;

    // The row height is the tallest word-wrapped cell at its column's inner width, never less than
    // one text line, plus top and bottom padding.
    auto rowHeight = [&](const QStringList& texts, const QFontMetricsF& m) {
        double h = m.height();
        for (int c = 0; c < cols; ++c)
            h = std::max(h,
                         m.boundingRect(QRectF(0, 0, widths[c] - 2 * pad, 1e6), Qt::TextWordWrap, texts[c]).height());
        return h + 2 * pad;
    };
    QStringList heads;
    for (int c = 0; c < cols; ++c)
        heads << model.headerData(c, Qt::Horizontal).toString();
    const double headHeight = rowHeight(heads, hfm);
    const double footerHeight = fm.height() + 2 * pad;
    QPen pen(Qt::black);
    pen.setWidthF(0.15 * mm);

    // Header cells are shaded and centred. Body cells take the model's TextAlignmentRole for that
    // row, or left and vertically centred when it has none; the header passes -1 as its row.
    auto drawRow = [&](double y, double h, const QStringList& texts, const QFont& f, bool head, int row) {
        painter.setFont(f);
        double x = 0;
        for (int c = 0; c < cols; ++c) {
            const QRectF cell(x, y, widths[c], h);
            if (head)
                painter.fillRect(cell, QColor(0xe8, 0xe8, 0xe8));
            painter.setPen(pen);
            painter.drawRect(cell);
            int align = Qt::AlignLeft | Qt::AlignVCenter;
            if (!head) {
                const QVariant a = model.data(model.index(row, c), Qt::TextAlignmentRole);
                if (a.isValid())
                    align = a.toInt();
            } else {
                align = Qt::AlignCenter;
            }
            painter.drawText(cell.adjusted(pad, pad, -pad, -pad), align | Qt::TextWordWrap, texts[c]);
            x += widths[c];
        }
    };
    int pageNo = 0;
    double y = 0;
    // Every page after the first starts with newPage. The title is drawn only on page 1, the
    // header row on every page, and y ends up just below the header.
    auto startPage = [&] {
        if (pageNo > 0)
            printer.newPage();
        ++pageNo;
        y = 0;
        if (pageNo == 1 && !title.isEmpty()) {
            painter.setFont(titleFont);
            painter.setPen(Qt::black);
            const QRectF r =
                painter.boundingRect(QRectF(0, 0, page.width(), 1e6), Qt::AlignHCenter | Qt::TextWordWrap, title);
            painter.drawText(QRectF(0, 0, page.width(), r.height()), Qt::AlignHCenter | Qt::TextWordWrap, title);
            y += r.height() + 2 * mm;
        }
        drawRow(y, headHeight, heads, headFont, true, -1);
        y += headHeight;
    };
    auto finishPage = [&] {
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, page.height() - footerHeight, page.width(), footerHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        painter.drawText(QRectF(0, page.height() - footerHeight, page.width(), footerHeight),
                         Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Страница %1").arg(pageNo));
    };
    startPage();
    for (int r = 0; r < rows; ++r) {
        QStringList texts;
        for (int c = 0; c < cols; ++c)
            texts << cellText(model, r, c);
        // A row is capped at the space between the header and the footer, so even the tallest row
        // still fits on one page.
        const double h = std::min(rowHeight(texts, fm), page.height() - footerHeight - headHeight);
        // Breaks to a new page when the row would run into the footer. It does not break while
        // only the header stands on an untitled page, which avoids a page holding nothing but a
        // header.
        if (y + h > page.height() - footerHeight && y > headHeight + 1) {
            finishPage();
            startPage();
        }
        drawRow(y, h, texts, font, false, r);
        y += h;
    }
    // The last page gets its footer here, since the loop only finishes pages it leaves.
    finishPage();
    painter.end();
}

} // namespace

void Report::printGrid(QAbstractItemModel* model, const QString& title, QPrinter* printer)
{
    // A null model prints nothing and opens no dialog.
    if (!model)
        return;
    if (printer) {
        // A given printer keeps its own page setup apart from these 1 mm margins, and no dialog is
        // shown.
        printer->setPageMargins(QMarginsF(1, 1, 1, 1), QPageLayout::Millimeter);
        paintGrid(*printer, *model, title);
        return;
    }
    QPrinter own(QPrinter::HighResolution);
    own.setDocName(title);
    own.setPageMargins(QMarginsF(1, 1, 1, 1), QPageLayout::Millimeter);
    QPageSetupDialog setup(&own);
    // When DialogUnattended returns true, the function returns before any dialog opens and nothing
    // is printed.
    if (DialogUnattended(setup.windowTitle(), title))
        return;
    if (setup.exec() != QDialog::Accepted)
        return;
    QPrintPreviewDialog preview(&own);
    preview.setWindowTitle(QStringLiteral("Просмотр - ") + title);
    SetUpPreviewDialog(preview, nullptr);
    // The preview calls paintGrid each time it needs its pages. Capturing title by reference holds
    // because preview.exec() blocks until the preview closes.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [model, &title](QPrinter* p) { paintGrid(*p, *model, title); });
    preview.exec();
}

} // namespace zelvo::report
