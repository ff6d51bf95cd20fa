// Templates pass through the program unchanged, and damaged ones end with a message.
#include "ReportTestEnv.h"
#include "platform/report/Template.h"

#include <gtest/gtest.h>

using namespace zelvo;
using namespace zelvo::report;

namespace {

// Unusual but valid spelling throughout: comments, CRLF, attribute order, entities, a picture.
const QByteArray oddTemplate =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!-- written by hand -->\r\n"
    "<report name=\"Счет &amp; накладная\"   version=\"1\">\r\n"
    "\t<page size=\"A5\" orientation=\"landscape\" left=\"5\" top=\"5\" right=\"5\" bottom=\"5\"/>\r\n"
    "\t<query name=\"q\" >select 1 as A from rdb$database where 1 &lt; 2</query>\r\n"
    "\t<script>var k = 2; // двойка\r\n</script>\r\n"
    "\t<band type=\"master\" dataset=\"q\" height=\"6.25\"><text x=\"0\" y=\"0\" width=\"50\" height=\"6\" "
    "frame=\"lb\" fill=\"#ffeecc\" format=\"number:2\" style=\"bold italic\" elide=\"1\">[q.A * k]</text>"
    "<line x1=\"0\" y1=\"6\" x2=\"50\" y2=\"6\" line-width=\"0.5\"/><rect x=\"1\" y=\"1\" width=\"3\" height=\"3\"/>"
    "<picture x=\"60\" y=\"0\" width=\"5\" height=\"5\">"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="
    "</picture></band>\r\n"
    "</report>\r\n";

} // namespace

// Three round trips: the raw bytes are read back, the parsed template is written, and the written
// bytes are parsed and written again to compare with the first write.
TEST(ReportTemplate, LoadedTemplateComesBackByteForByte)
{
    Report report;
    report.loadTemplate(oddTemplate);
    // templateBytes must return the loaded bytes unchanged, with the XML declaration, comment,
    // CRLFs and attribute order kept.
    EXPECT_EQ(report.templateBytes(), oddTemplate);

    // The designer's writer: what it writes reads back to the same template and the same bytes.
    const Template tpl = ParseTemplate(oddTemplate);
    // The band's four objects are in source order (text, line, rect, picture), so index 3 is the
    // picture and 0 the text.
    ASSERT_EQ(tpl.bands.size(), 1);
    ASSERT_EQ(tpl.bands[0].objects.size(), 4);
    // The &amp; in the name attribute must come back as a plain ampersand.
    EXPECT_EQ(tpl.name, QStringLiteral("Счет & накладная"));
    EXPECT_EQ(tpl.bands[0].objects[3].image.size(), QSize(1, 1));
    const QByteArray written = WriteTemplate(tpl);
    const Template again = ParseTemplate(written);
    // Only the second write is compared byte for byte with the first; the writer's output need not
    // match the hand-written source.
    EXPECT_EQ(WriteTemplate(again), written);
    EXPECT_EQ(again.queries.value(0).sql, tpl.queries.value(0).sql);
    EXPECT_EQ(again.script, tpl.script);
    EXPECT_EQ(again.bands[0].objects[0].text, QStringLiteral("[q.A * k]"));
    EXPECT_EQ(again.bands[0].objects[0].frame, QStringLiteral("lb"));
    EXPECT_TRUE(again.bands[0].objects[0].elide);
    // Index 1 is the line, which has no elide attribute, so it must read back false.
    EXPECT_FALSE(again.bands[0].objects[1].elide);
    EXPECT_EQ(again.bands[0].objects[3].imageData, tpl.bands[0].objects[3].imageData);

    // A new report's template is valid and prepares without any data.
    Report fresh;
    // The empty template must load and prepare with no database set, giving one page.
    fresh.loadTemplate(Report::emptyTemplate());
    fresh.prepare();
    EXPECT_EQ(fresh.pageCount(), 1);
}

TEST(ReportTemplate, DamagedTemplatesEndWithAClearMessage)
{
    // Prefix for most cases; several append fragments that are left unclosed on purpose.
    const QByteArray head = "<report version=\"1\">";
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"nothing", ""},
        {"not XML", "PK\x03\x04 binary junk \xff\xfe"},
        {"other root", "<html><body/></html>"},
        {"no version", "<report><band type=\"title\"/></report>"},
        {"future version", "<report version=\"99\"/>"},
        {"cut short", head + "<band type=\"title\" height=\"5\"><text>abc"},
        {"unknown band", head + "<band type=\"sidebar\"/></report>"},
        {"master without data set", head + "<band type=\"master\"/></report>"},
        {"bad number", head + "<band type=\"title\" height=\"abc\"/></report>"},
        {"absurd size", head + "<band type=\"title\" height=\"1e300\"/></report>"},
        {"negative width", head + "<band type=\"title\"><text width=\"-5\">x</text></band></report>"},
        {"bad frame", head + "<band type=\"title\"><text frame=\"xyz\">x</text></band></report>"},
        {"entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<report version=\"1\" name=\"&b;\"/>"},
        {"picture not an image", head + "<band type=\"title\"><picture>AAAAAAAAAAAA</picture></band></report>"},
        {"footer without data", head + "<band type=\"group-footer\"/></report>"},
    };
    // Load and prepare both sit inside the try, since the test does not fix which step detects
    // each kind of damage.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Report report;
        try {
            report.loadTemplate(c.bytes);
            report.prepare();
            ADD_FAILURE() << "accepted";
        } catch (const ReportError& e) {
            // Every message must begin with "Шаблон отчета".
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Шаблон отчета"))) << e.message();
            // One full stop, whether the reason is ours or the XML reader's own sentence.
            EXPECT_FALSE(e.message().endsWith(QStringLiteral("..")) || e.message().endsWith(QStringLiteral("….")))
                << e.message();
        }
    }
}
