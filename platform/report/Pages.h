#pragma once
// Prepared pages: every object placed on its page with its final text, ready to be painted or
// exported; lengths in millimetres from the sheet's top-left corner.
#include "platform/report/Template.h"

#include <QFont>
#include <QList>
#include <QSizeF>

class QPainter;
class QPagedPaintDevice;
class QTextDocument;

namespace zelvo::report {

struct PreparedPage {
    QList<ReportObject> items;
};

struct PreparedReport {
    QString title;
    QSizeF pageSize; // mm
    QPageSize::PageSizeId pageSizeId = QPageSize::A4;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QList<PreparedPage> pages;
};

// Inner padding of text objects.
inline constexpr double TextPadX = 0.6, TextPadY = 0.3;

QFont ObjectFont(const ReportObject& o);
// Height in mm the text needs at the object's width.
double MeasureTextHeight(const ReportObject& o, const QString& text);

void PaintPage(QPainter& painter, const PreparedPage& page, double pxPerMm);
// Pages onto a printer or PDF writer whose page is already set up; `copies` collated copies.
// False when the device cannot be painted on (no printer, a file that cannot be written).
bool PaintReport(QPagedPaintDevice& device, const PreparedReport& report, int copies = 1);
void SetUpDevicePage(QPagedPaintDevice& device, const PreparedReport& report);
// The pages as a web page: every object where it stands on its sheet.
QByteArray BuildPageHtml(const PreparedReport& report);
// A flowing document of the pages (tables of the objects row by row) for HTML and ODT.
QTextDocument* BuildFlowDocument(const PreparedReport& report);

} // namespace zelvo::report
