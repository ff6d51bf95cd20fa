#pragma once
// The in-memory form of a report template and its text format (README.md in this folder).
// Every length is in millimetres.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>

namespace zelvo::report {

inline constexpr int TemplateVersion = 1;

enum class BandType {
    Title,
    PageHeader,
    MasterHeader,
    GroupHeader,
    Master,
    Detail,
    GroupFooter,
    MasterFooter,
    Summary,
    PageFooter
};

QString BandTypeName(BandType type);
QString BandTypeCaption(BandType type); // Russian, for the designer

struct ReportObject {
    enum Kind { Text, Line, Rect, Picture };
    Kind kind = Text;
    QString name;
    // A line runs from the top-left to the bottom-right corner of its rectangle; a zero width or
    // height makes it vertical or horizontal.
    QRectF rect;
    QString text;
    QString fontFamily = QStringLiteral("DejaVu Sans");
    double fontSize = 9; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    QString frame;          // any of "l", "t", "r", "b"; for a rectangle its outline is always drawn
    double lineWidth = 0.2; // frames, lines and rectangles
    QColor color = Qt::black;
    QColor fill; // invalid: none
    bool wrap = true;
    bool stretch = false; // the band grows so that all of the text shows
    bool elide = false;   // text that does not fit ends with "…" where it is cut
    QString format;       // "number:2", "fixed:2", "date:dd.MM.yyyy", "datetime:..."
    QByteArray imageData; // pictures: the encoded image (PNG, JPEG...)
    QImage image;
};

struct Band {
    BandType type = BandType::Master;
    QString name;
    double height = 10;
    QString dataSet;      // master and detail bands: the name the resolver or a query knows
    QString alias;        // the name expressions use for it; the data set's name when empty
    QString group;        // group headers: the expression whose change starts a new group
    bool repeat = false;  // page and master headers: printed again on every page
    bool newPage = false; // starts on a new page
    QList<ReportObject> objects;
    QString sourceName() const { return alias.isEmpty() ? dataSet : alias; }
};

struct TemplateQuery {
    QString name;
    QString sql;
    QString master; // the source whose current row fills the query's parameters
};

struct Template {
    int version = TemplateVersion;
    QString name;
    QPageSize::PageSizeId pageSize = QPageSize::A4;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    double marginLeft = 15, marginTop = 10, marginRight = 10, marginBottom = 10;
    QList<TemplateQuery> queries;
    QString script;
    QList<Band> bands;

    QSizeF pageSizeMm() const;
    double contentWidth() const { return pageSizeMm().width() - marginLeft - marginRight; }
    double contentHeight() const { return pageSizeMm().height() - marginTop - marginBottom; }
};

// Throws ReportError with a message naming the line of the fault.
Template ParseTemplate(const QByteArray& bytes);
QByteArray WriteTemplate(const Template& tpl);

} // namespace zelvo::report
