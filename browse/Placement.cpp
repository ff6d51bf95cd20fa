/*
 * Saves and restores a window's geometry in per-user QSettings and prepares a newly created
 * window's data sets and grids. Both placement functions key their group on the class name without
 * namespace plus the Tag property. They act on the MDI sub-window when the form is that
 * sub-window's content, so they must run after the form has been put into it. PrepareForm restores
 * placement first, then walks every child object: data sets are closed; grids get the flat
 * setting, their saved column layout, clickable titles and check images for Tag 3 columns.
 */
#include "browse/Placement.h"

#include <QRect>

#include "browse/Context.h"
#include "browse/Hooks.h"
#include "platform/db/DataSet.h"
#include "platform/grid/DataGrid.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QVariant>
#include <QWidget>

namespace zelvo::browse {

namespace {

QSettings placementStore()
{
    return QSettings(QStringLiteral("Brisol"), QStringLiteral("Zelvo"));
}

// Values are stored as text: " 12 " trims to 12, while a missing or non-numeric entry gives def,
// so a damaged value leaves that dimension as the window has it.
int readNumber(const QSettings& s, const QString& key, int def)
{
    bool ok = false;
    const int v = s.value(key).toString().trimmed().toInt(&ok);
    return ok ? v : def;
}

// Centres in the MDI viewport for a sub-window inside an area, else in its screen's available
// area; with no area the window stays put. Example: area 1000x800 at 0,0 and window 400x300 move
// it to 300,250.
void centre(QWidget* window)
{
    QRect area;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window); sub && sub->mdiArea())
        area = sub->mdiArea()->viewport()->rect();
    else if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isEmpty())
        return;
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

} // namespace

QString FormClassName(const QObject* form)
{
    if (!form)
        return QString();
    // Example: "zelvo::app::TfmPriceDetail" becomes "TfmPriceDetail"; a name without "::" is
    // returned whole.
    QString name = QString::fromLatin1(form->metaObject()->className());
    const qsizetype at = name.lastIndexOf(QStringLiteral("::"));
    return at >= 0 ? name.mid(at + 2) : name;
}

int FormTag(const QObject* form)
{
    return form ? form->property("Tag").toInt() : 0;
}

QString PlacementGroup(const QWidget* form)
{
    return QStringLiteral("Form/") + FormClassName(form) + QLatin1Char('_') + QString::number(FormTag(form));
}

QWidget* PlacementWindow(QWidget* form)
{
    // Only a sub-window whose own widget is the form counts; a form nested deeper inside some
    // sub-window is placed itself.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget()); sub && sub->widget() == form)
        return sub;
    return form;
}

void RestoreFormPlacement(QWidget* form)
{
    if (!form)
        return;
    QWidget* window = PlacementWindow(form);
    QSettings s = placementStore();
    // A store reporting an error is not read at all, so the window keeps its current geometry.
    if (s.status() != QSettings::NoError)
        return;
    s.beginGroup(QStringLiteral("Form"));
    // A window never saved has no group under "Form"; it is centred rather than sized from
    // fallback values.
    const bool known =
        s.childGroups().contains(FormClassName(form) + QLatin1Char('_') + QString::number(FormTag(form)));
    s.endGroup();
    if (!known) {
        if (!window->isMaximized())
            centre(window);
        return;
    }
    s.beginGroup(PlacementGroup(form));
    bool ok = false;
    const int maximizedValue = s.value(QStringLiteral("Maximized")).toString().trimmed().toInt(&ok);
    // A missing or unreadable "Maximized" keeps whatever maximised state the window already has.
    const bool maximized = ok ? maximizedValue != 0 : window->isMaximized();
    if (maximized) {
        // A minimised flag is cleared while maximising; the saved width, height and position are
        // not read in this case.
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        return;
    }
    window->setWindowState(window->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    // Each dimension falls back to the window's current value, so an entry missing on its own
    // changes nothing else.
    const int w = readNumber(s, QStringLiteral("Width"), window->width());
    const int h = readNumber(s, QStringLiteral("Height"), window->height());
    const int y = readNumber(s, QStringLiteral("YPosition"), window->y());
    const int x = readNumber(s, QStringLiteral("XPosition"), window->x());
    window->move(x, y);
    window->resize(w, h);
}

void SaveFormPlacement(QWidget* form)
{
    if (!form)
        return;
    QWidget* window = PlacementWindow(form);
    QSettings s = placementStore();
    s.beginGroup(PlacementGroup(form));
    // Maximised, the normal bounds are what a later restore comes back to when un-maximised.
    const bool maximized = window->isMaximized();
    const QRect normal = window->normalGeometry();
    // When the normal geometry is not valid, the current position and size are stored even for a
    // maximised window.
    const QRect bounds = maximized && normal.isValid() ? normal : QRect(window->pos(), window->size());
    s.setValue(QStringLiteral("XPosition"), QString::number(bounds.x()));
    s.setValue(QStringLiteral("YPosition"), QString::number(bounds.y()));
    s.setValue(QStringLiteral("Width"), QString::number(bounds.width()));
    s.setValue(QStringLiteral("Height"), QString::number(bounds.height()));
    s.setValue(QStringLiteral("Maximized"), maximized ? QStringLiteral("1") : QStringLiteral("0"));
    s.endGroup();
    // Writes the values to storage now instead of leaving it to the QSettings object's
    // destruction.
    s.sync();
}

QPixmap DefaultCheckImage()
{
    // A 16x16 transparent pixmap with a green tick drawn as a two-segment antialiased line.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0, 128, 0), 2.2);
    p.setPen(pen);
    p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
    return pm;
}

void PrepareForm(QWidget* form)
{
    if (!form)
        return;
    RestoreFormPlacement(form);
    // Defaults to flat when no settings file is set or the key is absent.
    const bool flat = ReadIniBool(QStringLiteral("MAIN_SECTION"), QStringLiteral("FLAT_INTERFACE"), true);
    // findChildren searches recursively by default, so data sets and grids nested in panels are
    // handled too.
    const QList<QObject*> owned = form->findChildren<QObject*>();
    for (QObject* o : owned) {
        if (auto* ds = qobject_cast<db::DataSet*>(o)) {
            ds->close();
        } else if (auto* grid = qobject_cast<grid::DataGrid*>(o)) {
            grid->setFlat(flat);
            RestoreColumnsSettings(form, *grid);
            grid->horizontalHeader()->setSectionsClickable(true);
            bool anyCheck = false;
            for (int c = 0; c < grid->columnCount(); ++c) {
                grid::ColumnDef def = grid->column(c);
                if (def.tag != 3)
                    continue;
                anyCheck = true;
                // A column that is already an image column keyed only by "1" is left untouched;
                // any other Tag 3 column is turned into one.
                if (def.kind == grid::ColumnKind::Image && def.imageKeys == QStringList{QStringLiteral("1")})
                    continue;
                def.makeCheckImage();
                grid->updateColumn(c, def);
            }
            // The default tick is supplied only when the grid has no image list, so a list the
            // program set keeps priority.
            if (anyCheck && grid->imageList().isEmpty())
                grid->setImageList({DefaultCheckImage()});
        }
    }
}

} // namespace zelvo::browse
