// The designer edits a template with the keyboard, the data tree and undo, and previews it.
#include "ReportTestEnv.h"
#include "platform/report/Engine.h"
#include "platform/report/ReportDesigner.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace zelvo;
using namespace zelvo::report;

namespace {

// Band 0 holds one object, the centred title; band 1 is the master band, object 0 the product name
// and object 1 the price at x 120. The tests below address objects by these indices.
const QByteArray orderForm = R"(<report version="1" name="Заявка поставщику">
  <page size="A4" left="15" top="10" right="10" bottom="10"/>
  <band type="title" name="Шапка" height="14">
    <text x="0" y="0" width="185" height="8" size="13" style="bold" align="center">Заявка поставщику № [q.ORDER_NO]</text>
  </band>
  <band type="master" dataset="fmProviderZakazDetail.qDataSet" alias="q" height="6">
    <text x="0" y="0" width="120" height="6" frame="ltrb">[q.PRODUCT_NAME]</text>
    <text x="120" y="0" width="30" height="6" frame="ltrb" align="right" format="number:2">[q.PRICE]</text>
  </band>
</report>)";

// Three fixed rows for any data set: ORDER_NO is always 17, PRICE is 1234.5 times the row number
// counted from 1, and the name carries that row number.
class RowsSource : public DataSource {
public:
    QStringList fieldNames() const override
    {
        return {QStringLiteral("ORDER_NO"), QStringLiteral("PRODUCT_NAME"), QStringLiteral("PRICE")};
    }
    void first() override { m_row = 0; }
    // Rows 0, 1 and 2 exist; eof is true from 3 on.
    bool eof() const override { return m_row >= 3; }
    void next() override { ++m_row; }
    QVariant value(const QString& field) const override
    {
        if (field == u"ORDER_NO")
            return 17;
        if (field == u"PRICE")
            return 1234.5 * (m_row + 1);
        return QStringLiteral("Аспирин таб. №%1").arg(m_row + 1);
    }

private:
    int m_row = 0;
};

} // namespace

TEST(ReportDesigner, KeyboardFieldsUndoAndPreview)
{
    ReportDesigner designer(ParseTemplate(orderForm));
    // Only the master band's data set lists fields, so the tree should show one top item, the
    // alias q, with the three field names under it.
    designer.setFieldLister([](const QString& name) {
        return name == u"fmProviderZakazDetail.qDataSet" ? RowsSource().fieldNames() : QStringList();
    });
    // Every preview prepares the edited template against a fresh RowsSource, whatever data set
    // name the template asks for.
    designer.setPreviewSource([](const Template& tpl) {
        PrepareInput in;
        in.tpl = &tpl;
        in.resolver = [](const QString&) -> std::unique_ptr<DataSource> { return std::make_unique<RowsSource>(); };
        return PrepareReport(in);
    });
    designer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&designer));

    // The data tree lists the band's fields under the name expressions use.
    auto* tree = designer.findChild<QTreeWidget*>();
    ASSERT_TRUE(tree);
    ASSERT_GE(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("q"));
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 3);

    // The mouse drags the title 10 mm to the right (3.4 px to the mm on the design page).
    QWidget* canvas = designer.canvas();
    const QRect area = canvas->rect();
    ASSERT_GT(area.width(), 300);
    // A point inside the title text, 50 mm and 4 mm in at 3.4 px per mm, here (182, 43); the 34 px
    // move below is 10 mm.
    const QPoint grip(12 + int(50 * 3.4), 30 + int(4 * 3.4));
    QTest::mousePress(canvas, Qt::LeftButton, {}, grip);
    QTest::mouseMove(canvas, grip + QPoint(34, 0));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, grip + QPoint(34, 0));
    EXPECT_EQ(designer.selectedBand(), 0);
    // The title's left edge moved from 0 to 10 mm, and pressing on it selected band 0.
    EXPECT_EQ(designer.currentTemplate().bands[0].objects[0].rect.topLeft(), QPointF(10, 0));

    // Selects the price text in the master band; each Right key moves it 1 mm (120 to 122) and
    // Shift+Down grows its height from 6 to 7.
    designer.select(1, 1);
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_Right);
    QTest::keyClick(canvas, Qt::Key_Right);
    QTest::keyClick(canvas, Qt::Key_Down, Qt::ShiftModifier);
    QRectF r = designer.currentTemplate().bands[1].objects[1].rect;
    EXPECT_EQ(r, QRectF(122, 0, 30, 7));
    // Four undo steps in all: the height change, the two key moves and the drag; after the fourth
    // nothing is left to undo.
    designer.undo();
    EXPECT_EQ(designer.currentTemplate().bands[1].objects[1].rect, QRectF(122, 0, 30, 6));
    designer.undo();
    designer.undo();
    designer.undo();
    EXPECT_EQ(designer.currentTemplate().bands[0].objects[0].rect.topLeft(), QPointF(0, 0));
    EXPECT_FALSE(designer.canUndo());
    // Only three redos: the drag and both moves return while the height change stays undone, which
    // is why the saved template later holds height 6 at x 122.
    designer.redo();
    designer.redo();
    designer.redo();

    // A field dropped on the band becomes a framed text showing it.
    designer.dropField(1, QPointF(150.2, 0.1), QStringLiteral("q"), QStringLiteral("ORDER_NO"));
    // The drop at (150.2, 0.1) lands at (150, 0), the field name is quoted inside the expression,
    // and the new object becomes the selected one.
    const Template t = designer.currentTemplate();
    ASSERT_EQ(t.bands[1].objects.size(), 3);
    EXPECT_EQ(t.bands[1].objects[2].text, QStringLiteral("[q.\"ORDER_NO\"]"));
    EXPECT_EQ(t.bands[1].objects[2].rect.topLeft(), QPointF(150, 0));
    EXPECT_EQ(designer.selectedObject(), 2);

    // True when the template prepared without error against RowsSource.
    EXPECT_TRUE(designer.refreshPreview());
    // A screenshot is saved only when the environment variable names a directory.
    if (const QByteArray shot = qgetenv("ZELVO_SCREENSHOT_DIR"); !shot.isEmpty())
        designer.grab().save(QString::fromLocal8Bit(shot) + QStringLiteral("/designer.png"));

    designer.save();
    EXPECT_TRUE(designer.isSaved());
    // What the designer hands back is a valid template with the edits in it.
    const Template back = ParseTemplate(WriteTemplate(designer.currentTemplate()));
    // Writing and parsing back checks that the edited template is well formed and still holds the
    // edits.
    EXPECT_EQ(back.bands[1].objects[1].rect, QRectF(122, 0, 30, 6));
    EXPECT_EQ(back.bands[1].objects[2].text, QStringLiteral("[q.\"ORDER_NO\"]"));
}

TEST(ReportDesigner, PreviewShowsWhyATemplateFails)
{
    Template tpl = ParseTemplate(orderForm);
    ReportDesigner designer(tpl);
    designer.setPreviewSource([](const Template& t) {
        PrepareInput in;
        in.tpl = &t;
        return PrepareReport(in); // no resolver: the data set is missing
    });
    // With no resolver the data set cannot be found, so preparation fails and refreshPreview
    // returns false.
    EXPECT_FALSE(designer.refreshPreview());
    bool shown = false;
    // Some label in the designer must name the data set that could not be found.
    for (auto* label : designer.findChildren<QLabel*>())
        shown = shown || label->text().contains(QStringLiteral("fmProviderZakazDetail.qDataSet"));
    EXPECT_TRUE(shown);
}

// The preview shows the pages with the export buttons beside printing, at a size to read them:
// the screen's working area, the page as wide as the window.
TEST(ReportPreview, ShowsPagesWithExportButtons)
{
    Report report;
    report.loadTemplate(orderForm);
    report.setDataSetResolver(
        [](const QString&) -> std::unique_ptr<DataSource> { return std::make_unique<RowsSource>(); });
    report.prepare();
    QStringList actions;
    bool seen = false;
    QSize size, area;
    QPrintPreviewWidget::ZoomMode zoom = QPrintPreviewWidget::CustomZoom;
    // Runs inside showPreview's modal loop: records the dialog's actions, its size, the screen's
    // available size and the zoom mode, optionally saves a screenshot, then closes the dialog so
    // showPreview returns.
    auto look = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // With no modal dialog open yet there is nothing to inspect; seen stays false and the test
        // fails.
        if (!modal)
            return;
        seen = true;
        for (QAction* a : modal->findChildren<QAction*>())
            actions << a->text();
        size = modal->size();
        area = modal->screen()->availableGeometry().size();
        if (auto* view = modal->findChild<QPrintPreviewWidget*>())
            zoom = view->zoomMode();
        if (const QByteArray shot = qgetenv("ZELVO_SCREENSHOT_DIR"); !shot.isEmpty()) {
            QTest::qWait(100);
            modal->grab().save(QString::fromLocal8Bit(shot) + QStringLiteral("/preview.png"));
        }
        modal->close();
    };
    // A zero timer fires when the event loop next runs, which here is inside the dialog
    // showPreview opens.
    QTimer::singleShot(0, look);
    // Whatever happens, the dialog does not stay open.
    QTimer::singleShot(5000, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    // Blocks until the dialog is closed by look or by the fallback timer.
    report.showPreview(nullptr);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(actions.contains(QStringLiteral("В PDF")));
    EXPECT_TRUE(actions.contains(QStringLiteral("В ODT")));
    // At least nine tenths of the available screen area in each direction.
    EXPECT_GE(size.width(), area.width() * 9 / 10) << size.width() << "x" << size.height();
    EXPECT_GE(size.height(), area.height() * 9 / 10) << size.width() << "x" << size.height();
    EXPECT_EQ(zoom, QPrintPreviewWidget::FitToWidth);
}
