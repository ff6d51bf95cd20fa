/*
 * Reads and writes report templates as XML. ParseTemplate checks the raw bytes, then a single-use
 * Parser walks them with QXmlStreamReader, building a Template from its page, query, script and
 * band elements and the objects inside each band. Any broken rule throws ReportError carrying the
 * reader's current line, so a caller gets either a whole template or an exception. WriteTemplate
 * emits the same element and attribute names, leaving out several attributes whose values match
 * what the parser falls back to when they are absent. The bandNames and pageNames tables map
 * between XML names and enum values in both directions.
 */
#include "platform/report/Template.h"

#include "platform/report/Report.h"

#include <QBuffer>
#include <QImageReader>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

namespace zelvo::report {

namespace {

// Limits that keep a damaged or hostile template from exhausting memory: far above any real form.
constexpr qsizetype MaxTemplateBytes = 32 * 1024 * 1024;
// Counted over the whole template and checked before each band is read, so a 501st <band> fails.
constexpr int MaxBands = 500;
// Total across all bands: readBand increments a counter that parse() passes by reference, so the
// limit holds for the template as a whole.
constexpr int MaxObjects = 20000;
// Default bound for every coordinate and size read by numAttr; values outside ±5000 mm fail rather
// than being clamped.
constexpr double MaxLength = 5000; // mm
// Pixels per side, compared with the image header before any pixels are decoded.
constexpr int MaxImageSide = 10000;

// name is the value of a band's XML type attribute; caption is the text shown to people.
struct BandName {
    BandType type;
    const char16_t* name;
    const char16_t* caption;
};
// Names must stay unique: readBand scans the whole table without stopping, so a repeated name
// would leave the type of the last matching row.
constexpr BandName bandNames[] = {
    {BandType::Title, u"title", u"Заголовок отчета"},
    {BandType::PageHeader, u"page-header", u"Заголовок страницы"},
    {BandType::MasterHeader, u"master-header", u"Заголовок данных"},
    {BandType::GroupHeader, u"group-header", u"Заголовок группы"},
    {BandType::Master, u"master", u"Данные"},
    {BandType::Detail, u"detail", u"Подчиненные данные"},
    {BandType::GroupFooter, u"group-footer", u"Итог группы"},
    {BandType::MasterFooter, u"master-footer", u"Итог данных"},
    {BandType::Summary, u"summary", u"Итог отчета"},
    {BandType::PageFooter, u"page-footer", u"Подвал страницы"},
};

struct PageName {
    QPageSize::PageSizeId id;
    const char16_t* name;
};
// Only these four sizes can be read or written; WriteTemplate omits size for any other id, and
// readPage then keeps the Template's default.
constexpr PageName pageNames[] = {
    {QPageSize::A4, u"A4"}, {QPageSize::A5, u"A5"}, {QPageSize::A3, u"A3"}, {QPageSize::Letter, u"Letter"}};

// The reader's position advances as parse() runs, so each Parser serves a single parse of its
// bytes.
class Parser {
public:
    explicit Parser(const QByteArray& bytes) : m_xml(bytes) {}

    Template parse()
    {
        Template tpl;
        // The root must be the first start element; nextElement skips the prolog and comments to
        // reach it.
        if (!nextElement() || m_xml.name() != u"report")
            fail(QStringLiteral("ожидался элемент <report>"));
        // An absent version reads as 0 and is rejected just below; values above 1000 already fail
        // in numAttr, and intAttr truncates a fraction, so "1.7" gives 1.
        const int version = intAttr(u"version", 0, 0, 1000);
        if (version < 1)
            fail(QStringLiteral("не указана версия формата (version)"));
        if (version > TemplateVersion)
            fail(QStringLiteral("версия формата %1 новее поддерживаемой (%2)").arg(version).arg(TemplateVersion));
        tpl.version = version;
        tpl.name = m_xml.attributes().value(QStringLiteral("name")).toString();
        // Shared with every readBand call so MaxObjects counts objects across all bands.
        int objects = 0;
        // Children may come in any order and repeat; each branch must consume its element through
        // the end tag so the next nextChild sees the following sibling. The loop ends at
        // </report>.
        while (nextChild()) {
            const auto name = m_xml.name();
            if (name == u"page") {
                readPage(tpl);
            } else if (name == u"query") {
                TemplateQuery q;
                q.name = requiredAttr(u"name");
                q.master = m_xml.attributes().value(QStringLiteral("master")).toString();
                q.sql = readText();
                tpl.queries.append(q);
            } else if (name == u"script") {
                // Several <script> elements are joined in document order with no separator.
                tpl.script += readText();
            } else if (name == u"band") {
                if (tpl.bands.size() >= MaxBands)
                    fail(QStringLiteral("слишком много полос"));
                tpl.bands.append(readBand(objects));
            } else {
                fail(QStringLiteral("неизвестный элемент <%1>").arg(name.toString()));
            }
        }
        if (m_xml.hasError())
            fail(m_xml.errorString());
        return tpl;
    }

private:
    [[noreturn]] void fail(const QString& what)
    {
        // The XML reader's own texts end with a full stop already; ours do not.
        QString sentence = what.trimmed();
        // Strips trailing full stops and ellipses so the format below ends every message with
        // exactly one full stop, e.g. "Premature end of document." loses its own dot first.
        while (sentence.endsWith(QLatin1Char('.')) || sentence.endsWith(QChar(0x2026)))
            sentence.chop(1);
        throw ReportError(
            QStringLiteral("Шаблон отчета поврежден (строка %1): %2.").arg(m_xml.lineNumber()).arg(sentence));
    }

    // The next start element at any depth; false at the end.
    bool nextElement()
    {
        // Used only to find the root; unlike nextChild it ignores end tags and text.
        while (!m_xml.atEnd()) {
            const auto t = m_xml.readNext();
            // Any DTD or entity reference is rejected outright, so a template cannot declare
            // entities that expand into more text.
            if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::EntityReference)
                fail(QStringLiteral("определения типа документа не допускаются"));
            if (t == QXmlStreamReader::StartElement)
                return true;
        }
        if (m_xml.hasError())
            fail(m_xml.errorString());
        return false;
    }

    // The next child element of the current one; false at its end.
    bool nextChild()
    {
        while (!m_xml.atEnd()) {
            const auto t = m_xml.readNext();
            if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::EntityReference)
                fail(QStringLiteral("определения типа документа не допускаются"));
            if (t == QXmlStreamReader::StartElement)
                return true;
            if (t == QXmlStreamReader::EndElement)
                return false;
            // Non-whitespace text between elements is an error; the message quotes at most its
            // first 40 characters.
            if (t == QXmlStreamReader::Characters && !m_xml.isWhitespace())
                fail(QStringLiteral("лишний текст «%1»").arg(m_xml.text().left(40).toString()));
        }
        if (m_xml.hasError())
            fail(m_xml.errorString());
        // Reaching the end of input while still inside an element means the template was cut
        // short; fail throws, so no value is returned here.
        fail(QStringLiteral("шаблон оборван"));
    }

    QString readText()
    {
        // Reads through the element's end tag, so the caller's next nextChild continues with the
        // siblings; a nested element inside it is an error.
        const QString text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_xml.hasError())
            fail(m_xml.errorString());
        return text;
    }

    // Only absence fails; an attribute present with an empty value is returned as an empty string.
    QString requiredAttr(QStringView name)
    {
        const auto attrs = m_xml.attributes();
        if (!attrs.hasAttribute(name.toString()))
            fail(QStringLiteral("у <%1> нет атрибута %2").arg(m_xml.name().toString(), name.toString()));
        return attrs.value(name.toString()).toString();
    }

    // An absent attribute returns def unchecked; a present one must parse as a finite number
    // within [lo, hi], e.g. height="-1" fails where lo is 0.
    double numAttr(QStringView name, double def, double lo = -MaxLength, double hi = MaxLength)
    {
        const auto attrs = m_xml.attributes();
        if (!attrs.hasAttribute(name.toString()))
            return def;
        bool ok = false;
        const double v = attrs.value(name.toString()).toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < lo || v > hi)
            fail(QStringLiteral("недопустимое значение %1=\"%2\"")
                     .arg(name.toString(), attrs.value(name.toString()).toString()));
        return v;
    }

    // Bounds are checked on the double, then the value is truncated toward zero.
    int intAttr(QStringView name, int def, int lo, int hi) { return int(numAttr(name, def, lo, hi)); }

    // Accepts exactly 1, true, 0 or false; anything else, such as "yes", fails.
    bool boolAttr(QStringView name, bool def)
    {
        const auto attrs = m_xml.attributes();
        if (!attrs.hasAttribute(name.toString()))
            return def;
        const auto v = attrs.value(name.toString());
        if (v == u"1" || v == u"true")
            return true;
        if (v == u"0" || v == u"false")
            return false;
        fail(QStringLiteral("недопустимое значение %1=\"%2\"").arg(name.toString(), v.toString()));
        return false;
    }

    // Three outcomes: absent gives def; empty or "none" gives an invalid QColor meaning no colour;
    // anything else must parse with QColor::fromString, as a colour name or #hex.
    QColor colorAttr(QStringView name, const QColor& def)
    {
        const auto attrs = m_xml.attributes();
        if (!attrs.hasAttribute(name.toString()))
            return def;
        const QString v = attrs.value(name.toString()).toString();
        if (v.isEmpty() || v == u"none")
            return QColor();
        const QColor c = QColor::fromString(v);
        if (!c.isValid())
            fail(QStringLiteral("недопустимый цвет %1=\"%2\"").arg(name.toString(), v));
        return c;
    }

    void readPage(Template& tpl)
    {
        const auto attrs = m_xml.attributes();
        // No break is needed because page names are unique; found records whether any row matched.
        if (attrs.hasAttribute(QStringLiteral("size"))) {
            const auto size = attrs.value(QStringLiteral("size"));
            bool found = false;
            for (const auto& p : pageNames)
                if (size == QStringView(p.name)) {
                    tpl.pageSize = p.id;
                    found = true;
                }
            if (!found)
                fail(QStringLiteral("неизвестный формат листа «%1»").arg(size.toString()));
        }
        // An absent orientation reads as an empty view and so means portrait.
        const auto orientation = attrs.value(QStringLiteral("orientation"));
        if (orientation == u"landscape")
            tpl.orientation = QPageLayout::Landscape;
        else if (orientation.isEmpty() || orientation == u"portrait")
            tpl.orientation = QPageLayout::Portrait;
        else
            fail(QStringLiteral("неизвестная ориентация «%1»").arg(orientation.toString()));
        // Each margin must lie in 0..100 mm; an absent one keeps the value tpl already holds.
        tpl.marginLeft = numAttr(u"left", tpl.marginLeft, 0, 100);
        tpl.marginTop = numAttr(u"top", tpl.marginTop, 0, 100);
        tpl.marginRight = numAttr(u"right", tpl.marginRight, 0, 100);
        tpl.marginBottom = numAttr(u"bottom", tpl.marginBottom, 0, 100);
        // Checked after all four margins are set, because the printable area depends on them
        // together.
        if (tpl.contentWidth() < 10 || tpl.contentHeight() < 10)
            fail(QStringLiteral("поля не оставляют места на листе"));
        // <page> must be empty; a false return from nextChild has consumed </page>.
        if (nextChild())
            fail(QStringLiteral("у <page> не бывает вложенных элементов"));
    }

    Band readBand(int& objects)
    {
        Band band;
        const QString type = requiredAttr(u"type");
        bool found = false;
        for (const auto& b : bandNames)
            if (type == QStringView(b.name)) {
                band.type = b.type;
                found = true;
            }
        if (!found)
            fail(QStringLiteral("неизвестный вид полосы «%1»").arg(type));
        const auto attrs = m_xml.attributes();
        band.name = attrs.value(QStringLiteral("name")).toString();
        // An absent height defaults to 10 mm; a negative one fails.
        band.height = numAttr(u"height", 10, 0, MaxLength);
        band.dataSet = attrs.value(QStringLiteral("dataset")).toString();
        band.alias = attrs.value(QStringLiteral("alias")).toString();
        band.group = attrs.value(QStringLiteral("group")).toString();
        band.repeat = boolAttr(u"repeat", false);
        band.newPage = boolAttr(u"new-page", false);
        // Master and Detail bands need a dataset, and a group header needs a non-blank group
        // expression, or the template is rejected.
        if ((band.type == BandType::Master || band.type == BandType::Detail) && band.dataSet.isEmpty())
            fail(QStringLiteral("у полосы данных не указан набор данных (dataset)"));
        if (band.type == BandType::GroupHeader && band.group.trimmed().isEmpty())
            fail(QStringLiteral("у заголовка группы не указано условие (group)"));
        // Every child element is an object; the counter rises before it is read, so the 20001st
        // object in the template fails.
        while (nextChild()) {
            if (++objects > MaxObjects)
                fail(QStringLiteral("слишком много объектов"));
            band.objects.append(readObject());
        }
        return band;
    }

    // The element's own name selects the object's kind.
    ReportObject readObject()
    {
        ReportObject o;
        const auto name = m_xml.name();
        if (name == u"text")
            o.kind = ReportObject::Text;
        else if (name == u"line")
            o.kind = ReportObject::Line;
        else if (name == u"rect")
            o.kind = ReportObject::Rect;
        else if (name == u"picture")
            o.kind = ReportObject::Picture;
        else
            fail(QStringLiteral("неизвестный объект <%1>").arg(name.toString()));
        const auto attrs = m_xml.attributes();
        o.name = attrs.value(QStringLiteral("name")).toString();
        if (o.kind == ReportObject::Line) {
            // A line keeps its two end points as the corners of rect, which may then have a
            // negative width or height; e.g. x1=10, x2=2 gives width -8, and WriteTemplate
            // restores 10 and 2 through left() and right().
            const double x1 = numAttr(u"x1", 0), y1 = numAttr(u"y1", 0), x2 = numAttr(u"x2", 0), y2 = numAttr(u"y2", 0);
            o.rect = QRectF(QPointF(x1, y1), QPointF(x2, y2));
        } else {
            // Width defaults to 10 and height to 5, and neither may be negative.
            o.rect = QRectF(numAttr(u"x", 0), numAttr(u"y", 0), numAttr(u"width", 10, 0), numAttr(u"height", 5, 0));
        }
        // An absent line-width keeps the ReportObject default; a present one must lie in 0..20.
        o.lineWidth = numAttr(u"line-width", o.lineWidth, 0, 20);
        o.color = colorAttr(u"color", o.color);
        // Fill defaults to no colour, which WriteTemplate leaves out when saving.
        o.fill = colorAttr(u"fill", QColor());
        if (o.kind == ReportObject::Text) {
            if (attrs.hasAttribute(QStringLiteral("font")))
                o.fontFamily = attrs.value(QStringLiteral("font")).toString();
            o.fontSize = numAttr(u"size", o.fontSize, 1, 200);
            const auto style = attrs.value(QStringLiteral("style"));
            // Matched by substring, so "bold italic" sets both in any order and unknown words are
            // ignored.
            o.bold = style.contains(u"bold");
            o.italic = style.contains(u"italic");
            o.underline = style.contains(u"underline");
            // Without align or valign the text is left-aligned and vertically centred.
            Qt::Alignment h = Qt::AlignLeft, v = Qt::AlignVCenter;
            const auto align = attrs.value(QStringLiteral("align"));
            if (align == u"center")
                h = Qt::AlignHCenter;
            else if (align == u"right")
                h = Qt::AlignRight;
            else if (align == u"justify")
                h = Qt::AlignJustify;
            else if (!align.isEmpty() && align != u"left")
                fail(QStringLiteral("неизвестное выравнивание «%1»").arg(align.toString()));
            const auto valign = attrs.value(QStringLiteral("valign"));
            if (valign == u"top")
                v = Qt::AlignTop;
            else if (valign == u"bottom")
                v = Qt::AlignBottom;
            else if (!valign.isEmpty() && valign != u"center")
                fail(QStringLiteral("неизвестное выравнивание «%1»").arg(valign.toString()));
            o.align = h | v;
            o.frame = attrs.value(QStringLiteral("frame")).toString();
            // Each character must be one of l, t, r, b; an empty frame means none, and repeated
            // letters pass.
            for (QChar c : std::as_const(o.frame))
                if (!QStringView(u"ltrb").contains(c))
                    fail(QStringLiteral("стороны рамки задаются буквами l, t, r, b"));
            // Wrapping is on unless wrap is 0 or false.
            o.wrap = boolAttr(u"wrap", true);
            o.stretch = boolAttr(u"stretch", false);
            o.elide = boolAttr(u"elide", false);
            o.format = attrs.value(QStringLiteral("format")).toString();
            // Read last because readText moves the reader to the end tag; the attributes above
            // come from the copy taken earlier.
            o.text = readText();
        } else if (o.kind == ReportObject::Picture) {
            // simplified() turns every run of whitespace, newlines included, into one space, which
            // remove() then drops, undoing the line breaks WriteTemplate puts into the Base64.
            const QString data = readText().simplified().remove(QLatin1Char(' '));
            o.imageData = QByteArray::fromBase64(data.toLatin1());
            // An empty <picture> is accepted and leaves image null.
            if (!o.imageData.isEmpty())
                o.image = decodeImage(o.imageData);
        } else if (nextChild()) {
            // <line> and <rect> must be empty elements; a false return has consumed their end tag.
            fail(QStringLiteral("у <%1> не бывает вложенных элементов").arg(name.toString()));
        }
        return o;
    }

    QImage decodeImage(const QByteArray& data)
    {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // size() reads only the header; it is invalid when the format is not recognised, which
        // fails here too.
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > MaxImageSide || size.height() > MaxImageSide)
            fail(QStringLiteral("рисунок не читается или слишком велик"));
        // Full decoding happens only after the dimensions passed the bound.
        QImage image = reader.read();
        if (image.isNull())
            fail(QStringLiteral("рисунок не читается: %1").arg(reader.errorString()));
        return image;
    }

    QXmlStreamReader m_xml;
};

// Ten significant digits hide floating-point noise: 0.1+0.2 is written as "0.3", 12.5 as "12.5",
// and whole numbers carry no decimal point.
QString fmt(double v)
{
    return QString::number(v, 'g', 10);
}

} // namespace

// Returns an empty string for a type that has no row in bandNames.
QString BandTypeName(BandType type)
{
    for (const auto& b : bandNames)
        if (b.type == type)
            return QString::fromUtf16(b.name);
    return {};
}

QString BandTypeCaption(BandType type)
{
    for (const auto& b : bandNames)
        if (b.type == type)
            return QString::fromUtf16(b.caption);
    return {};
}

// QPageSize gives portrait dimensions, so landscape swaps them, e.g. A4 210×297 becomes 297×210.
QSizeF Template::pageSizeMm() const
{
    QSizeF s = QPageSize::size(pageSize, QPageSize::Millimeter);
    if (orientation == QPageLayout::Landscape)
        s.transpose();
    return s;
}

Template ParseTemplate(const QByteArray& bytes)
{
    // Bytes holding only whitespace count as empty; this and the size check both throw before any
    // XML is parsed.
    if (bytes.trimmed().isEmpty())
        throw ReportError(QStringLiteral("Шаблон отчета пуст."));
    if (bytes.size() > MaxTemplateBytes)
        throw ReportError(QStringLiteral("Шаблон отчета слишком велик (%1 байт).").arg(bytes.size()));
    return Parser(bytes).parse();
}

QByteArray WriteTemplate(const Template& tpl)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("report"));
    // Always stamps the current TemplateVersion, not tpl.version.
    w.writeAttribute(QStringLiteral("version"), QString::number(TemplateVersion));
    if (!tpl.name.isEmpty())
        w.writeAttribute(QStringLiteral("name"), tpl.name);
    // The empty element stays open for attributes until the next start element, so the attributes
    // below belong to <page>.
    w.writeEmptyElement(QStringLiteral("page"));
    // No size attribute is written for a page id outside pageNames.
    for (const auto& p : pageNames)
        if (p.id == tpl.pageSize)
            w.writeAttribute(QStringLiteral("size"), QString::fromUtf16(p.name));
    w.writeAttribute(QStringLiteral("orientation"), tpl.orientation == QPageLayout::Landscape
                                                        ? QStringLiteral("landscape")
                                                        : QStringLiteral("portrait"));
    w.writeAttribute(QStringLiteral("left"), fmt(tpl.marginLeft));
    w.writeAttribute(QStringLiteral("top"), fmt(tpl.marginTop));
    w.writeAttribute(QStringLiteral("right"), fmt(tpl.marginRight));
    w.writeAttribute(QStringLiteral("bottom"), fmt(tpl.marginBottom));
    // Written as page, queries, script, then bands; the parser accepts any order but keeps the
    // order of queries and of bands.
    for (const auto& q : tpl.queries) {
        w.writeStartElement(QStringLiteral("query"));
        w.writeAttribute(QStringLiteral("name"), q.name);
        if (!q.master.isEmpty())
            w.writeAttribute(QStringLiteral("master"), q.master);
        w.writeCharacters(q.sql);
        w.writeEndElement();
    }
    // The whole script goes into one element; an empty script is omitted.
    if (!tpl.script.isEmpty())
        w.writeTextElement(QStringLiteral("script"), tpl.script);
    for (const auto& band : tpl.bands) {
        w.writeStartElement(QStringLiteral("band"));
        w.writeAttribute(QStringLiteral("type"), BandTypeName(band.type));
        if (!band.name.isEmpty())
            w.writeAttribute(QStringLiteral("name"), band.name);
        // Height is always written, even when it equals the parser's default of 10.
        w.writeAttribute(QStringLiteral("height"), fmt(band.height));
        if (!band.dataSet.isEmpty())
            w.writeAttribute(QStringLiteral("dataset"), band.dataSet);
        if (!band.alias.isEmpty())
            w.writeAttribute(QStringLiteral("alias"), band.alias);
        if (!band.group.isEmpty())
            w.writeAttribute(QStringLiteral("group"), band.group);
        if (band.repeat)
            w.writeAttribute(QStringLiteral("repeat"), QStringLiteral("1"));
        if (band.newPage)
            w.writeAttribute(QStringLiteral("new-page"), QStringLiteral("1"));
        for (const auto& o : band.objects) {
            // Indexed by o.kind, so this order must match the values of ReportObject::Kind for
            // Text, Line, Rect and Picture.
            static const char16_t* kinds[] = {u"text", u"line", u"rect", u"picture"};
            w.writeStartElement(QString::fromUtf16(kinds[o.kind]));
            if (!o.name.isEmpty())
                w.writeAttribute(QStringLiteral("name"), o.name);
            if (o.kind == ReportObject::Line) {
                w.writeAttribute(QStringLiteral("x1"), fmt(o.rect.left()));
                w.writeAttribute(QStringLiteral("y1"), fmt(o.rect.top()));
                w.writeAttribute(QStringLiteral("x2"), fmt(o.rect.right()));
                w.writeAttribute(QStringLiteral("y2"), fmt(o.rect.bottom()));
            } else {
                w.writeAttribute(QStringLiteral("x"), fmt(o.rect.x()));
                w.writeAttribute(QStringLiteral("y"), fmt(o.rect.y()));
                w.writeAttribute(QStringLiteral("width"), fmt(o.rect.width()));
                w.writeAttribute(QStringLiteral("height"), fmt(o.rect.height()));
            }
            // Omitted for pictures and when exactly 0.2, in which case the reader uses the
            // ReportObject default.
            if (o.kind != ReportObject::Picture && o.lineWidth != 0.2)
                w.writeAttribute(QStringLiteral("line-width"), fmt(o.lineWidth));
            // Colour is written only when it differs from black.
            if (o.color != QColor(Qt::black))
                w.writeAttribute(QStringLiteral("color"), o.color.name());
            // An invalid fill means no fill and is omitted, matching the reader's default.
            if (o.fill.isValid())
                w.writeAttribute(QStringLiteral("fill"), o.fill.name());
            if (o.kind == ReportObject::Text) {
                // Font family and size are always written for text objects.
                w.writeAttribute(QStringLiteral("font"), o.fontFamily);
                w.writeAttribute(QStringLiteral("size"), fmt(o.fontSize));
                QStringList style;
                if (o.bold)
                    style << QStringLiteral("bold");
                if (o.italic)
                    style << QStringLiteral("italic");
                if (o.underline)
                    style << QStringLiteral("underline");
                if (!style.isEmpty())
                    w.writeAttribute(QStringLiteral("style"), style.join(QLatin1Char(' ')));
                // Horizontal flags are tested in this order; left alignment writes nothing, which
                // the reader maps back to left.
                if (o.align & Qt::AlignHCenter)
                    w.writeAttribute(QStringLiteral("align"), QStringLiteral("center"));
                else if (o.align & Qt::AlignRight)
                    w.writeAttribute(QStringLiteral("align"), QStringLiteral("right"));
                else if (o.align & Qt::AlignJustify)
                    w.writeAttribute(QStringLiteral("align"), QStringLiteral("justify"));
                // Vertical centring writes nothing and is the reader's default.
                if (o.align & Qt::AlignTop)
                    w.writeAttribute(QStringLiteral("valign"), QStringLiteral("top"));
                else if (o.align & Qt::AlignBottom)
                    w.writeAttribute(QStringLiteral("valign"), QStringLiteral("bottom"));
                if (!o.frame.isEmpty())
                    w.writeAttribute(QStringLiteral("frame"), o.frame);
                if (!o.wrap)
                    w.writeAttribute(QStringLiteral("wrap"), QStringLiteral("0"));
                if (o.stretch)
                    w.writeAttribute(QStringLiteral("stretch"), QStringLiteral("1"));
                if (o.elide)
                    w.writeAttribute(QStringLiteral("elide"), QStringLiteral("1"));
                if (!o.format.isEmpty())
                    w.writeAttribute(QStringLiteral("format"), o.format);
                // The text becomes the element's content, with markup characters escaped by the
                // writer.
                w.writeCharacters(o.text);
            } else if (o.kind == ReportObject::Picture) {
                // Base64 is split into 76-character lines, each preceded by a newline, plus a
                // final newline; e.g. a 100-byte image gives 136 characters, written as lines of
                // 76 and 60.
                const QByteArray b64 = o.imageData.toBase64();
                QByteArray lines;
                for (qsizetype i = 0; i < b64.size(); i += 76)
                    lines += '\n' + b64.mid(i, 76);
                w.writeCharacters(QString::fromLatin1(lines) + QLatin1Char('\n'));
            }
            // Closes the object element opened by writeStartElement above.
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace zelvo::report
