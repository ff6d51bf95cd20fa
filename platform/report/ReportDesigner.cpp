/*
 * Implements a report template editor dialog with a toolbar, a tree of data sources and functions,
 * a canvas that draws each band of the template at a fixed scale, a preview tab and a stacked
 * property panel. Every change to the template goes through ReportDesigner::edit, which copies the
 * whole template before and after the change and pushes both copies as a SnapshotCommand onto the
 * undo stack. Undo and redo hand a copy back to applyTemplate, which rebuilds every view. The
 * canvas and the panels share one DesignerState holding the template, the selection indices and
 * the widgets. refreshProperties raises its updating flag so that the widget signals it triggers
 * are not recorded as edits. Fields dragged from the data tree travel as a custom MIME payload and
 * become framed text objects on the band they are dropped on.
 */
#include "platform/report/ReportDesigner.h"

#include "platform/base/Unattended.h"
#include "platform/report/Report.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>
#include <QVBoxLayout>
#include <cmath>

namespace zelvo::report {

namespace {

// MIME type shared by FieldTree, which encodes a dragged field under it, and by the canvas, which
// accepts only drags that carry it.
const QString FieldMime = QStringLiteral("application/x-zelvo-report-field");
// Every mm-to-pixel conversion on the canvas multiplies by this, so a 10 mm band body is 34 px
// tall.
constexpr double Zoom = 3.4;    // px per mm on the design page
constexpr int StripHeight = 18; // band caption strip
constexpr int PageLeft = 12;    // px from the canvas edge to the page
constexpr double Snap = 0.5;    // mm

// Rounds a length in mm to the nearest multiple of Snap; e.g. 3.26 / 0.5 = 6.52 rounds to 7,
// giving 3.5. It is used for drag offsets, dragged band heights and dropped field positions, not
// for keyboard nudges or values typed into the panel.
double snap(double v)
{
    return std::round(v / Snap) * Snap;
}

// Undo step holding two whole copies of the template, one from before a change and one from after
// it, plus a callback that installs either copy into the designer.
class SnapshotCommand : public QUndoCommand {
public:
    // id is the merge key. Equal non-negative ids let consecutive steps fold into one, and a
    // negative id keeps each step separate.
    SnapshotCommand(std::function<void(const Template&)> apply, Template before, Template after, const QString& text,
                    int id)
        : QUndoCommand(text), m_apply(std::move(apply)), m_before(std::move(before)), m_after(std::move(after)),
          m_id(id)
    {}
    void undo() override { m_apply(m_before); }
    void redo() override
    {
        // The change is already in place when the command is pushed.
        if (m_first) {
            // QUndoStack::push calls redo at once. Skipping that first call avoids reinstalling
            // the snapshot and refreshing every view for a change that edit has already applied.
            m_first = false;
            return;
        }
        m_apply(m_after);
    }
    // QUndoStack only tries to merge a new command into the top one when both return the same id,
    // and never when that id is -1.
    int id() const override { return m_id; }
    bool mergeWith(const QUndoCommand* other) override
    {
        // A negative id never merges, even with another command that has the same negative id.
        if (other->id() != m_id || m_id < 0)
            return false;
        // Keeps its own before copy and takes the newer after copy. A run of keystrokes in one
        // field thus becomes one step, which undoes back to the state before the first keystroke.
        m_after = static_cast<const SnapshotCommand*>(other)->m_after;
        return true;
    }

private:
    // Installs a snapshot into the designer. It is called with m_before on undo, and with m_after
    // on every redo except the first.
    std::function<void(const Template&)> m_apply;
    Template m_before, m_after;
    int m_id;
    // True until the redo that push triggers has been skipped.
    bool m_first = true;
};

// The data tree hands out "source / field" for a drop onto a band.
class FieldTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    // Only the first selected item is used. Top-level items are data sources, not fields, so they
    // return no data and no drag starts.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override
    {
        if (items.isEmpty() || !items.first()->parent())
            return nullptr;
        auto* mime = new QMimeData;
        // The payload is the parent's text and the item's text, separated by a newline; dropEvent
        // splits it back into exactly two parts.
        const QString payload = items.first()->parent()->text(0) + QLatin1Char('\n') + items.first()->text(0);
        mime->setData(FieldMime, payload.toUtf8());
        // The plain-text form matches the expression dropField builds, so a target that takes
        // plain text receives the same field reference.
        mime->setText(QStringLiteral("[%1.\"%2\"]").arg(items.first()->parent()->text(0), items.first()->text(0)));
        return mime;
    }
    QStringList mimeTypes() const override { return {FieldMime}; }
};

} // namespace

// Draws the template's bands stacked top to bottom and turns mouse, key and drag input into
// selection changes and template edits made through the designer.
class DesignerCanvas : public QWidget {
public:
    explicit DesignerCanvas(ReportDesigner* designer, DesignerState* state);
    QSize sizeHint() const override;
    // Recomputes band positions from the current template. It must run after any change to the
    // band count or a band height, because painting and hit testing read the cached positions.
    void relayout();
    // Band and point in mm inside it under a canvas point; band -1 when none.
    int bandAt(QPointF p, QPointF* mm = nullptr, bool* onBottomEdge = nullptr) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // Which kind of mouse drag is in progress between press and release.
    enum class Drag { None, Move, Resize, BandHeight };
    QRectF bodyRect(int band) const;
    ReportDesigner* m_designer;
    DesignerState* d;
    // One entry per band, plus a closing entry for the bottom of the last band, which sizeHint
    // uses for the total height.
    QList<double> m_bandTops; // px, top of each band's strip
    Drag m_drag = Drag::None;
    // Press position in mm relative to m_pressBand's body; move deltas are measured from it.
    QPointF m_pressMm;
    int m_pressBand = -1;
    // Object rect and band height when the drag started. Each move sets start plus snapped delta,
    // so rounding never accumulates across moves.
    QRectF m_startRect;
    double m_startHeight = 0;
    // Copy of the template taken at press. Release restores it and replays the final state through
    // edit, so a whole drag becomes one undo step.
    std::unique_ptr<Template> m_before;
};

// Shared state of one designer: the template being edited, the selection, the undo stack, and the
// widgets the panels read and write.
class DesignerState {
public:
    Template tpl;
    // Set only by save, so callers can tell a save from a plain close.
    bool saved = false;
    // Optional callbacks from the owner. prepare builds a preview from a template; lister returns
    // the field names for a data-set name.
    std::function<PreparedReport(const Template&)> prepare;
    std::function<QStringList(const QString&)> lister;
    // Field lists keyed by data-set name. Each name is filled at most once until setFieldLister
    // clears the cache.
    QHash<QString, QStringList> fieldCache;
    // Selected band and object indices, where -1 means none. obj -1 with a band selected means the
    // band itself is selected.
    int band = -1, obj = -1;
    QUndoStack undo;
    // True while refreshProperties writes into the widgets. edit returns early while it is set, so
    // the change signals raised by those writes are not recorded.
    bool updating = false;

    DesignerCanvas* canvas = nullptr;
    QTabWidget* tabs = nullptr;
    QWidget* previewPages = nullptr;
    QTreeWidget* dataTree = nullptr;
    QTreeWidget* functions = nullptr;
    QLabel* functionHelp = nullptr;
    QStackedWidget* props = nullptr;
    // page
    QComboBox *pageSize = nullptr, *orientation = nullptr;
    QDoubleSpinBox *mLeft = nullptr, *mTop = nullptr, *mRight = nullptr, *mBottom = nullptr;
    QLineEdit* reportName = nullptr;
    QPlainTextEdit* script = nullptr;
    // band
    QLabel* bandType = nullptr;
    QLineEdit *bandName = nullptr, *bandDataSet = nullptr, *bandAlias = nullptr, *bandGroup = nullptr;
    QDoubleSpinBox* bandHeight = nullptr;
    QCheckBox *bandRepeat = nullptr, *bandNewPage = nullptr;
    // object
    QPlainTextEdit* text = nullptr;
    QDoubleSpinBox *ox = nullptr, *oy = nullptr, *ow = nullptr, *oh = nullptr, *fontSize = nullptr,
                   *lineWidth = nullptr;
    QFontComboBox* font = nullptr;
    QCheckBox *bold = nullptr, *italic = nullptr, *underline = nullptr, *wrap = nullptr, *stretch = nullptr,
              *elide = nullptr;
    QCheckBox *frameL = nullptr, *frameT = nullptr, *frameR = nullptr, *frameB = nullptr;
    QComboBox *align = nullptr, *valign = nullptr;
    QLineEdit *fill = nullptr, *format = nullptr, *objName = nullptr;

    // Returns the selected object, or null when the indices do not name an existing object. The
    // pointer points into tpl and becomes invalid once tpl is replaced or its bands or objects
    // change.
    ReportObject* object()
    {
        if (band < 0 || band >= tpl.bands.size() || obj < 0 || obj >= tpl.bands[band].objects.size())
            return nullptr;
        return &tpl.bands[band].objects[obj];
    }
};

// ---- canvas ----

DesignerCanvas::DesignerCanvas(ReportDesigner* designer, DesignerState* state) : m_designer(designer), d(state)
{
    // Strong focus lets a click give the canvas keyboard input for the arrow, Delete and Tab keys.
    // Mouse tracking delivers moves without a button held, so the cursor can change over band
    // edges.
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x9a, 0xa0, 0xa6));
    setPalette(pal);
    // Band positions must exist before the first paint or hit test.
    relayout();
}

void DesignerCanvas::relayout()
{
    m_bandTops.clear();
    // Bands start 12 px down. Each one takes its caption strip, its body at Zoom px per mm with a
    // 2 mm floor, and a 6 px gap; e.g. a 10 mm band takes 18 + 34 + 6 = 58 px, so the next band
    // starts at 70.
    double y = 12;
    for (const Band& b : std::as_const(d->tpl.bands)) {
        m_bandTops << y;
        y += StripHeight + std::max(2.0, b.height) * Zoom + 6;
    }
    // Closing entry: the bottom of the last band's gap.
    m_bandTops << y;
    // The scroll area does not resize its widget, so this minimum size is what lets it scroll over
    // the whole page.
    setMinimumSize(sizeHint());
    updateGeometry();
    update();
}

QSize DesignerCanvas::sizeHint() const
{
    // Height is the last band bottom plus 20 px, at least 200 px. Width is the content width in px
    // plus PageLeft on both sides plus 10 px; e.g. 180 mm gives 612 + 24 + 10 = 646.
    const double h = m_bandTops.isEmpty() ? 200 : m_bandTops.last() + 20;
    return QSize(int(d->tpl.contentWidth() * Zoom) + 2 * PageLeft + 10, int(std::max(200.0, h)));
}

// Pixel rectangle of a band's body, below its caption strip. band must be a valid index into both
// the template and m_bandTops.
QRectF DesignerCanvas::bodyRect(int band) const
{
    const Band& b = d->tpl.bands[band];
    return QRectF(PageLeft, m_bandTops[band] + StripHeight, d->tpl.contentWidth() * Zoom,
                  std::max(2.0, b.height) * Zoom);
}

// A band's hit area runs from the top of its strip to 4 px below its body, so the last 2 px of
// each 6 px gap, and everything above the first band, return -1. mm is measured from the body's
// top-left corner and is negative over the strip.
int DesignerCanvas::bandAt(QPointF p, QPointF* mm, bool* onBottomEdge) const
{
    // The loop stops at the laid-out count, so bands added since the last relayout are skipped
    // rather than read past the cached positions.
    for (int i = 0; i < d->tpl.bands.size() && i + 1 < m_bandTops.size(); ++i) {
        const QRectF body = bodyRect(i);
        if (p.y() >= m_bandTops[i] && p.y() <= body.bottom() + 4) {
            if (mm)
                *mm = QPointF((p.x() - body.left()) / Zoom, (p.y() - body.top()) / Zoom);
            // Anything within 4 px above or below the body's bottom counts as the edge used to
            // drag the band height.
            if (onBottomEdge)
                *onBottomEdge = std::abs(p.y() - body.bottom()) <= 4;
            return i;
        }
    }
    return -1;
}

void DesignerCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont stripFont(QApplication::font().family(), 8);
    for (int i = 0; i < d->tpl.bands.size() && i + 1 < m_bandTops.size(); ++i) {
        const Band& b = d->tpl.bands[i];
        const QRectF body = bodyRect(i);
        const QRectF strip(body.left(), m_bandTops[i], body.width(), StripHeight);
        // A band is drawn as selected only when no object in it is selected.
        const bool selectedBand = i == d->band && d->obj < 0;
        p.fillRect(strip, selectedBand ? QColor(0x8e, 0xb8, 0xe5) : QColor(0xd8, 0xe4, 0xf0));
        p.setPen(QColor(0x30, 0x40, 0x50));
        p.setFont(stripFont);
        // The caption joins the band type with the band's name, data set and group condition, each
        // only when set.
        QString caption = BandTypeCaption(b.type);
        if (!b.name.isEmpty())
            caption += QStringLiteral(": ") + b.name;
        if (!b.dataSet.isEmpty())
            caption += QStringLiteral("  [") + b.dataSet + QLatin1Char(']');
        if (!b.group.isEmpty())
            caption += QStringLiteral("  группа ") + b.group;
        p.drawText(strip.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
        p.fillRect(body, Qt::white);
        // A 5 mm grid to place objects by.
        p.setPen(QPen(QColor(0xe6, 0xe6, 0xe6), 1));
        // Grid lines every 5 mm, i.e. 17 px, across the band's content width.
        for (double x = 0; x < d->tpl.contentWidth(); x += 5)
            p.drawLine(QPointF(body.left() + x * Zoom, body.top()), QPointF(body.left() + x * Zoom, body.bottom()));
        // Objects are painted in body-local pixels and clipped to the body, so any part of an
        // object lying beyond the band's height is cut off.
        p.save();
        p.translate(body.topLeft());
        p.setClipRect(QRectF(0, 0, body.width(), body.height()));
        // The band's objects are wrapped in a one-off page so the report painter draws them the
        // same way a built page would.
        PreparedPage page;
        page.items = b.objects;
        PaintPage(p, page, Zoom);
        for (int k = 0; k < b.objects.size(); ++k) {
            const ReportObject& o = b.objects[k];
            const QRectF r(o.rect.x() * Zoom, o.rect.y() * Zoom, o.rect.width() * Zoom, o.rect.height() * Zoom);
            const bool sel = i == d->band && k == d->obj;
            // Text with fewer than four frame letters gets a dotted outline so that borderless
            // text stays visible. The check counts letters in the string frameEdit builds.
            if (o.kind == ReportObject::Text && o.frame.size() < 4 && !sel) {
                p.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 1, Qt::DotLine));
                p.setBrush(Qt::NoBrush);
                p.drawRect(r);
            }
            // The selected object gets a dashed outline and an 8 px square centred on its
            // bottom-right corner, which is the handle mousePressEvent tests within 5 px.
            if (sel) {
                p.setPen(QPen(QColor(0x20, 0x60, 0xd0), 1.5, Qt::DashLine));
                p.setBrush(Qt::NoBrush);
                // Normalized, so rects and lines with a negative width or height are outlined the
                // same way.
                p.drawRect(r.normalized());
                p.fillRect(QRectF(r.normalized().bottomRight() - QPointF(4, 4), QSizeF(8, 8)),
                           QColor(0x20, 0x60, 0xd0));
            }
        }
        p.restore();
        p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(body);
    }
    // A thin frame around the whole canvas shows when it has keyboard focus.
    if (hasFocus()) {
        p.setPen(QPen(QColor(0x20, 0x60, 0xd0), 1));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void DesignerCanvas::mousePressEvent(QMouseEvent* e)
{
    // Taking focus here makes the arrow and Delete keys act on whatever the click selects.
    setFocus();
    QPointF mm;
    bool edge = false;
    const int band = bandAt(e->position(), &mm, &edge);
    m_drag = Drag::None;
    // A click outside every band clears the selection and starts no drag.
    if (band < 0) {
        m_designer->select(-1, -1);
        return;
    }
    // A snapshot is taken at every press inside a band, but it is used only if a drag starts.
    m_before = std::make_unique<Template>(d->tpl);
    m_pressMm = mm;
    m_pressBand = band;
    // The handle of the selected object first, then objects from the top-most down.
    if (band == d->band && d->object()) {
        const QRectF r = d->object()->rect.normalized();
        // 5 px around the handle corner is about 1.47 mm at Zoom 3.4.
        if (std::abs(mm.x() - r.right()) * Zoom <= 5 && std::abs(mm.y() - r.bottom()) * Zoom <= 5) {
            m_drag = Drag::Resize;
            m_startRect = d->object()->rect;
            return;
        }
    }
    const auto& objects = d->tpl.bands[band].objects;
    for (int k = int(objects.size()) - 1; k >= 0; --k) {
        QRectF r = objects[k].rect.normalized();
        // Widening by 1 mm on each side gives lines, which may have zero width or height, an area
        // a click can land in.
        if (objects[k].kind == ReportObject::Line)
            r.adjust(-1, -1, 1, 1);
        if (r.contains(mm)) {
            m_designer->select(band, k);
            m_drag = Drag::Move;
            m_startRect = objects[k].rect;
            return;
        }
    }
    // A click on the empty body selects the band itself; a press on its bottom edge also starts
    // dragging its height.
    m_designer->select(band, -1);
    if (edge) {
        m_drag = Drag::BandHeight;
        m_startHeight = d->tpl.bands[band].height;
    }
}

void DesignerCanvas::mouseMoveEvent(QMouseEvent* e)
{
    QPointF mm;
    bool edge = false;
    // Without a drag, only the cursor changes: it becomes a vertical resize cursor over a band's
    // bottom edge.
    if (m_drag == Drag::None) {
        const int band = bandAt(e->position(), &mm, &edge);
        setCursor(band >= 0 && edge ? Qt::SizeVerCursor : Qt::ArrowCursor);
        return;
    }
    // The pressed band may no longer exist if the template changed under the drag.
    if (m_pressBand < 0 || m_pressBand >= d->tpl.bands.size())
        return;
    const QRectF body = bodyRect(m_pressBand);
    mm = QPointF((e->position().x() - body.left()) / Zoom, (e->position().y() - body.top()) / Zoom);
    // The pointer is mapped against the band that was pressed, even once it is over another band.
    // E.g. pressing at 10.2 mm and moving to 13.9 mm gives 3.7, which snaps to 3.5.
    const QPointF delta(snap(mm.x() - m_pressMm.x()), snap(mm.y() - m_pressMm.y()));
    // Both kinds of drag write straight into the template without undo; mouseReleaseEvent then
    // records the result as one step.
    if (m_drag == Drag::BandHeight) {
        // Band height never drops below 1 mm while dragging, and relayout moves every band below
        // this one.
        d->tpl.bands[m_pressBand].height = std::max(1.0, snap(m_startHeight + delta.y()));
        relayout();
    } else if (ReportObject* o = d->object()) {
        // Move shifts the start rect by the delta. Resize keeps the top-left corner and grows the
        // width and height, down to zero for lines and to at least 1 mm for other objects.
        if (m_drag == Drag::Move)
            o->rect = m_startRect.translated(delta);
        else
            o->rect =
                QRectF(m_startRect.topLeft(),
                       QSizeF(std::max(o->kind == ReportObject::Line ? 0.0 : 1.0, m_startRect.width() + delta.x()),
                              std::max(o->kind == ReportObject::Line ? 0.0 : 1.0, m_startRect.height() + delta.y())));
        update();
    }
}

void DesignerCanvas::mouseReleaseEvent(QMouseEvent*)
{
    // Swapping the pre-drag copy back in before calling edit makes the undo step run from the
    // press state to the final state, rather than recording only the last mouse move.
    if (m_drag != Drag::None && m_before) {
        const Template after = d->tpl;
        d->tpl = *m_before;
        const QString what = m_drag == Drag::Move ? QStringLiteral("Перемещение") : QStringLiteral("Размер");
        // edit installs the captured final template as its change.
        m_designer->edit(what, [after](Template& t) { t = after; });
    }
    m_drag = Drag::None;
    m_before.reset();
}

void DesignerCanvas::keyPressEvent(QKeyEvent* e)
{
    // The designer handles the key first; keys it ignores go on to the base handler.
    m_designer->canvasKey(e);
    if (!e->isAccepted())
        QWidget::keyPressEvent(e);
}

void DesignerCanvas::dragEnterEvent(QDragEnterEvent* e)
{
    // Only drags that carry a field from the data tree are accepted.
    if (e->mimeData()->hasFormat(FieldMime))
        e->acceptProposedAction();
}

void DesignerCanvas::dragMoveEvent(QDragMoveEvent* e)
{
    // Rejecting moves over gaps and outside bands shows a no-drop cursor there.
    if (e->mimeData()->hasFormat(FieldMime) && bandAt(e->position()) >= 0)
        e->acceptProposedAction();
    else
        e->ignore();
}

void DesignerCanvas::dropEvent(QDropEvent* e)
{
    QPointF mm;
    const int band = bandAt(e->position(), &mm);
    const QStringList parts = QString::fromUtf8(e->mimeData()->data(FieldMime)).split(QLatin1Char('\n'));
    // The payload must split into exactly a source and a field.
    if (band < 0 || parts.size() != 2)
        return;
    m_designer->dropField(band, mm, parts[0], parts[1]);
    e->acceptProposedAction();
}

// ---- designer ----

ReportDesigner::ReportDesigner(const Template& tpl, QWidget* parent)
    : QDialog(parent), d(std::make_unique<DesignerState>())
{
    d->tpl = tpl;
    setWindowTitle(QStringLiteral("Дизайнер отчета"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1280, 820);

    auto* toolbar = new QToolBar(this);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Save writes nothing itself. It flags the template as saved, marks the stack clean and
    // accepts the dialog.
    QAction* saveAction = toolbar->addAction(QStringLiteral("Сохранить"), this, &ReportDesigner::save);
    saveAction->setShortcut(QKeySequence::Save);
    saveAction->setToolTip(QStringLiteral("Сохранить отчет и закрыть дизайнер (Ctrl+S)"));
    // Exports the template to a file the user picks. When DialogUnattended returns true, no file
    // dialog is shown and nothing is written.
    toolbar->addAction(QStringLiteral("В файл..."), this, [this] {
        if (DialogUnattended(QStringLiteral("Сохранение шаблона отчета"), QString()))
            return;
        // The suggested name is the template name with a .frf suffix, or a fixed default name when
        // the template has no name.
        const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранение шаблона отчета"),
                                                          d->tpl.name.isEmpty() ? QStringLiteral("report.frf")
                                                                                : d->tpl.name + QStringLiteral(".frf"),
                                                          QStringLiteral("Файлы отчета (*.frf);;Все файлы (*)"));
        // An empty name means the user cancelled. A failed write is reported in a message box
        // unless the run is unattended.
        if (!name.isEmpty() && !saveToFile(name)) {
            const QString text = QStringLiteral("Не удалось записать файл «%1».").arg(name);
            if (!DialogUnattended(windowTitle(), text))
                QMessageBox::critical(this, windowTitle(), text);
        }
    });
    toolbar->addSeparator();
    // Plain captions: the stack's own actions put the whole step name on the button.
    QAction* undoAction = new QAction(QStringLiteral("Отменить"), this);
    undoAction->setShortcut(QKeySequence::Undo);
    undoAction->setEnabled(false);
    connect(undoAction, &QAction::triggered, this, &ReportDesigner::undo);
    // The button follows the stack's canUndo state, and its tooltip names the step it would undo.
    connect(&d->undo, &QUndoStack::canUndoChanged, undoAction, &QAction::setEnabled);
    connect(&d->undo, &QUndoStack::undoTextChanged, undoAction,
            [undoAction](const QString& t) { undoAction->setToolTip(QStringLiteral("Отменить: ") + t); });
    QAction* redoAction = new QAction(QStringLiteral("Повторить"), this);
    redoAction->setShortcut(QKeySequence::Redo);
    redoAction->setEnabled(false);
    connect(redoAction, &QAction::triggered, this, &ReportDesigner::redo);
    connect(&d->undo, &QUndoStack::canRedoChanged, redoAction, &QAction::setEnabled);
    toolbar->addAction(undoAction);
    toolbar->addAction(redoAction);
    toolbar->addSeparator();
    auto* bandMenu = new QMenu(this);
    for (BandType t :
         {BandType::Title, BandType::PageHeader, BandType::MasterHeader, BandType::GroupHeader, BandType::Master,
          BandType::Detail, BandType::GroupFooter, BandType::MasterFooter, BandType::Summary, BandType::PageFooter})
        bandMenu->addAction(BandTypeCaption(t), this, [this, t] { addBand(t); });
    QAction* bandAction = toolbar->addAction(QStringLiteral("Полоса"));
    bandAction->setMenu(bandMenu);
    // Instant popup makes a click on the band button open the band-type menu at once.
    if (auto* w = qobject_cast<QToolButton*>(toolbar->widgetForAction(bandAction)))
        w->setPopupMode(QToolButton::InstantPopup);
    toolbar->addAction(QStringLiteral("Текст"), this, [this] { addObject(ReportObject::Text); });
    toolbar->addAction(QStringLiteral("Линия"), this, [this] { addObject(ReportObject::Line); });
    toolbar->addAction(QStringLiteral("Рамка"), this, [this] { addObject(ReportObject::Rect); });
    toolbar->addAction(QStringLiteral("Рисунок"), this, [this] { addObject(ReportObject::Picture); });
    toolbar->addAction(QStringLiteral("Удалить"), this, &ReportDesigner::deleteSelected);
    toolbar->addSeparator();
    // Builds the preview and shows its tab. If that tab was not already current, the tab-switch
    // handler builds the preview a second time.
    QAction* previewAction = toolbar->addAction(QStringLiteral("Просмотр"), this, [this] {
        refreshPreview();
        d->tabs->setCurrentIndex(1);
    });
    previewAction->setShortcut(Qt::Key_F5);
    previewAction->setToolTip(QStringLiteral("Построить отчет на текущих данных (F5)"));
    toolbar->addSeparator();
    // Close goes through reject, which asks about unsaved changes first.
    toolbar->addAction(QStringLiteral("Закрыть"), this, &QDialog::reject);

    // Left: data sources with their fields, and the functions.
    d->dataTree = new FieldTree;
    d->dataTree->setHeaderLabel(QStringLiteral("Данные"));
    d->dataTree->setDragEnabled(true);
    // The tree starts drags but takes no drops.
    d->dataTree->setDragDropMode(QAbstractItemView::DragOnly);
    d->dataTree->setToolTip(QStringLiteral("Перетащите поле на полосу, чтобы вывести его значение"));
    d->functions = new QTreeWidget;
    d->functions->setHeaderLabel(QStringLiteral("Функции"));
    d->functionHelp = new QLabel;
    d->functionHelp->setWordWrap(true);
    d->functionHelp->setMinimumHeight(48);
    d->functionHelp->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    d->functionHelp->setFrameShape(QFrame::StyledPanel);
    // Built-in report functions. Each is listed with its signature as the item text and its help
    // in the item's user data.
    struct Builtin {
        const char16_t *name, *help;
    };
    const Builtin builtins[] = {
        {u"SUM(<Выражение>)", u"Сумма выражения по строкам данных: в итоге группы — по группе, в подвале страницы — по "
                              u"странице, в итоге отчета — по отчету."},
        {u"COUNT()", u"Число строк данных (область — как у SUM)."},
        {u"AVG(<Выражение>)", u"Среднее значение выражения."},
        {u"MIN(<Выражение>)", u"Наименьшее значение выражения."},
        {u"MAX(<Выражение>)", u"Наибольшее значение выражения."},
        {u"FORMAT(<Значение>, <Формат>)",
         u"Значение в заданном формате: 'number:2' — «1 234,50», 'fixed:2' — «1234,50», 'date:dd.MM.yyyy' — дата."},
        {u"Page", u"Номер текущей страницы."},
        {u"TotalPages", u"Число страниц отчета."},
        {u"Date", u"Текущая дата."},
        {u"Time", u"Текущее время."},
    };
    auto* builtinRoot = new QTreeWidgetItem(d->functions, {QStringLiteral("Отчет")});
    for (const Builtin& b : builtins) {
        auto* item = new QTreeWidgetItem(builtinRoot, {QString::fromUtf16(b.name)});
        item->setData(0, Qt::UserRole, QString::fromUtf16(b.help));
        item->setToolTip(0, QString::fromUtf16(b.help));
    }
    QHash<QString, QTreeWidgetItem*> categories;
    // Registered functions are grouped under one root per category, created on first use. An empty
    // category goes under a shared fallback root.
    for (const ReportFunction& f : RegisteredFunctions()) {
        const QString cat = f.category.isEmpty() ? QStringLiteral("Прочие") : f.category;
        // A reference into the hash, so assigning the new root stores it for later functions of
        // the same category.
        QTreeWidgetItem*& root = categories[cat];
        if (!root)
            root = new QTreeWidgetItem(d->functions, {cat});
        // The description may carry the signature first: "NAME(<Число>)/Описание."
        const qsizetype slash = f.description.indexOf(QLatin1Char('/'));
        // The description is split only when the slash follows a parenthesised signature. E.g.
        // 'ROUND(<x>)/Rounds.' shows 'ROUND(<x>)' with help 'Rounds.', while a slash in plain
        // prose leaves the whole description as help.
        const bool withSignature = slash > 0 && f.description.left(slash).contains(QLatin1Char('('));
        auto* item = new QTreeWidgetItem(root, {withSignature ? f.description.left(slash) : f.name});
        const QString help = withSignature ? f.description.mid(slash + 1) : f.description;
        item->setData(0, Qt::UserRole, help);
        item->setToolTip(0, help);
    }
    d->functions->expandAll();
    // Root items carry no help data, so selecting one clears the help label.
    connect(d->functions, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        d->functionHelp->setText(item ? item->data(0, Qt::UserRole).toString() : QString());
    });
    // A double click inserts a call only when a text object is selected; category roots are
    // skipped.
    connect(d->functions, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (!item || !item->parent() || !d->text || !d->object() || d->object()->kind != ReportObject::Text)
            return;
        QString call = item->text(0);
        static const QRegularExpression placeholder(QStringLiteral("<[^>]*>"));
        // Angle-bracket placeholders are removed, so 'MAX(<x>)' is inserted as '[MAX()]'. The
        // insertion raises textChanged, which records it like typed text.
        call.replace(placeholder, QString());
        d->text->insertPlainText(QLatin1Char('[') + call + QLatin1Char(']'));
    });
    auto* left = new QSplitter(Qt::Vertical);
    left->addWidget(d->dataTree);
    auto* fnBox = new QWidget;
    auto* fnLayout = new QVBoxLayout(fnBox);
    fnLayout->setContentsMargins(0, 0, 0, 0);
    fnLayout->addWidget(d->functions, 1);
    fnLayout->addWidget(d->functionHelp);
    left->addWidget(fnBox);

    // Centre: the page and the preview.
    d->canvas = new DesignerCanvas(this, d.get());
    auto* scroll = new QScrollArea;
    scroll->setWidget(d->canvas);
    // Not resizable: the canvas keeps the size set by its own minimum, and the area scrolls over
    // it.
    scroll->setWidgetResizable(false);
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    d->previewPages = new QWidget;
    // The layout is owned by previewPages; refreshPreview fills it and empties it.
    new QVBoxLayout(d->previewPages);
    auto* previewScroll = new QScrollArea;
    previewScroll->setWidget(d->previewPages);
    previewScroll->setWidgetResizable(true);
    previewScroll->setAlignment(Qt::AlignHCenter);
    d->tabs = new QTabWidget;
    d->tabs->addTab(scroll, QStringLiteral("Страница"));
    d->tabs->addTab(previewScroll, QStringLiteral("Просмотр"));
    // Switching to the preview tab rebuilds the preview from the current template every time.
    connect(d->tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1)
            refreshPreview();
    });

    // Right: properties of the page, the band or the object selected.
    d->props = new QStackedWidget;
    // Spin box factory for millimetre values with two decimals.
    auto spin = [](double lo, double hi, double step = 0.5) {
        auto* s = new QDoubleSpinBox;
        s->setRange(lo, hi);
        s->setDecimals(2);
        s->setSingleStep(step);
        s->setSuffix(QStringLiteral(" мм"));
        return s;
    };
    {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        d->reportName = new QLineEdit;
        d->pageSize = new QComboBox;
        d->pageSize->addItem(QStringLiteral("A4"), int(QPageSize::A4));
        d->pageSize->addItem(QStringLiteral("A5"), int(QPageSize::A5));
        d->pageSize->addItem(QStringLiteral("A3"), int(QPageSize::A3));
        d->pageSize->addItem(QStringLiteral("Letter"), int(QPageSize::Letter));
        d->orientation = new QComboBox;
        d->orientation->addItems({QStringLiteral("Книжная"), QStringLiteral("Альбомная")});
        d->mLeft = spin(0, 100);
        d->mTop = spin(0, 100);
        d->mRight = spin(0, 100);
        d->mBottom = spin(0, 100);
        d->script = new QPlainTextEdit;
        d->script->setPlaceholderText(QStringLiteral("Сценарий, выполняемый перед построением"));
        form->addRow(QStringLiteral("Название"), d->reportName);
        form->addRow(QStringLiteral("Формат листа"), d->pageSize);
        form->addRow(QStringLiteral("Ориентация"), d->orientation);
        form->addRow(QStringLiteral("Поле слева"), d->mLeft);
        form->addRow(QStringLiteral("Поле сверху"), d->mTop);
        form->addRow(QStringLiteral("Поле справа"), d->mRight);
        form->addRow(QStringLiteral("Поле снизу"), d->mBottom);
        form->addRow(QStringLiteral("Сценарий"), d->script);
        d->props->addWidget(page);
        // textEdited and activated fire only on user input, so refreshProperties can set these
        // widgets without raising edits. valueChanged, toggled and textChanged also fire on
        // programmatic changes and rely on the updating flag instead.
        connect(d->reportName, &QLineEdit::textEdited, this, [this](const QString& v) {
            edit(
                QStringLiteral("Название"), [v](Template& t) { t.name = v; }, 1);
        });
        connect(d->pageSize, &QComboBox::activated, this, [this] {
            const auto id = QPageSize::PageSizeId(d->pageSize->currentData().toInt());
            edit(QStringLiteral("Формат листа"), [id](Template& t) { t.pageSize = id; });
        });
        connect(d->orientation, &QComboBox::activated, this, [this](int i) {
            edit(QStringLiteral("Ориентация"),
                 [i](Template& t) { t.orientation = i ? QPageLayout::Landscape : QPageLayout::Portrait; });
        });
        const std::pair<QDoubleSpinBox*, double Template::*> margins[] = {{d->mLeft, &Template::marginLeft},
                                                                          {d->mTop, &Template::marginTop},
                                                                          {d->mRight, &Template::marginRight},
                                                                          {d->mBottom, &Template::marginBottom}};
        // Margins get merge ids 2 to 5 in table order. Steady changes to one margin merge, while a
        // change to another margin starts a new step.
        int id = 2;
        // Plain copies: clang 14 cannot capture structured bindings.
        for (const auto& margin : margins) {
            double Template::*member = margin.second;
            connect(margin.first, &QDoubleSpinBox::valueChanged, this, [this, member, id = id++](double v) {
                edit(
                    QStringLiteral("Поля"), [member, v](Template& t) { t.*member = v; }, id);
            });
        }
        // Every keystroke in the script arrives here; merge id 6 folds a run of typing into one
        // step.
        connect(d->script, &QPlainTextEdit::textChanged, this, [this] {
            const QString v = d->script->toPlainText();
            edit(
                QStringLiteral("Сценарий"), [v](Template& t) { t.script = v; }, 6);
        });
    }
    {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        d->bandType = new QLabel;
        d->bandName = new QLineEdit;
        d->bandHeight = spin(0, 1000);
        d->bandDataSet = new QLineEdit;
        d->bandDataSet->setPlaceholderText(QStringLiteral("например fmIncomeHead.qDetail"));
        d->bandAlias = new QLineEdit;
        d->bandGroup = new QLineEdit;
        d->bandGroup->setPlaceholderText(QStringLiteral("например q.GROUP_NAME"));
        d->bandRepeat = new QCheckBox(QStringLiteral("Повторять на каждой странице"));
        d->bandNewPage = new QCheckBox(QStringLiteral("С новой страницы"));
        form->addRow(QStringLiteral("Полоса"), d->bandType);
        form->addRow(QStringLiteral("Имя"), d->bandName);
        form->addRow(QStringLiteral("Высота"), d->bandHeight);
        form->addRow(QStringLiteral("Набор данных"), d->bandDataSet);
        form->addRow(QStringLiteral("Псевдоним"), d->bandAlias);
        form->addRow(QStringLiteral("Условие группы"), d->bandGroup);
        form->addRow(d->bandRepeat);
        form->addRow(d->bandNewPage);
        d->props->addWidget(page);
        // Binds the edit to the band selected at the time and adds 100 × (band + 1) to the id;
        // e.g. the height of band 1 gets 11 + 200 = 211, so edits to different bands do not merge.
        // The change does nothing when that index names no band.
        auto bandEdit = [this](const QString& what, int id, std::function<void(Band&)> f) {
            const int b = d->band;
            edit(
                what,
                [b, f](Template& t) {
                    if (b >= 0 && b < t.bands.size())
                        f(t.bands[b]);
                },
                id + 100 * (b + 1));
        };
        connect(d->bandName, &QLineEdit::textEdited, this, [bandEdit](const QString& v) {
            bandEdit(QStringLiteral("Имя полосы"), 10, [v](Band& b) { b.name = v; });
        });
        connect(d->bandHeight, &QDoubleSpinBox::valueChanged, this, [bandEdit](double v) {
            bandEdit(QStringLiteral("Высота полосы"), 11, [v](Band& b) { b.height = v; });
        });
        connect(d->bandDataSet, &QLineEdit::textEdited, this, [bandEdit](const QString& v) {
            bandEdit(QStringLiteral("Набор данных"), 12, [v](Band& b) { b.dataSet = v; });
        });
        connect(d->bandAlias, &QLineEdit::textEdited, this, [bandEdit](const QString& v) {
            bandEdit(QStringLiteral("Псевдоним"), 13, [v](Band& b) { b.alias = v; });
        });
        connect(d->bandGroup, &QLineEdit::textEdited, this, [bandEdit](const QString& v) {
            bandEdit(QStringLiteral("Условие группы"), 14, [v](Band& b) { b.group = v; });
        });
        connect(d->bandRepeat, &QCheckBox::toggled, this,
                [bandEdit](bool v) { bandEdit(QStringLiteral("Повтор"), 15, [v](Band& b) { b.repeat = v; }); });
        connect(d->bandNewPage, &QCheckBox::toggled, this, [bandEdit](bool v) {
            bandEdit(QStringLiteral("С новой страницы"), 16, [v](Band& b) { b.newPage = v; });
        });
    }
    {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        d->objName = new QLineEdit;
        d->text = new QPlainTextEdit;
        d->text->setPlaceholderText(QStringLiteral("Текст; выражения в [квадратных скобках]"));
        d->text->setMaximumHeight(90);
        d->ox = spin(-1000, 1000);
        d->oy = spin(-1000, 1000);
        d->ow = spin(-1000, 1000);
        d->oh = spin(-1000, 1000);
        d->font = new QFontComboBox;
        d->fontSize = new QDoubleSpinBox;
        d->fontSize->setRange(1, 200);
        d->fontSize->setSuffix(QStringLiteral(" пт"));
        d->bold = new QCheckBox(QStringLiteral("Жирный"));
        d->italic = new QCheckBox(QStringLiteral("Курсив"));
        d->underline = new QCheckBox(QStringLiteral("Подчеркнутый"));
        auto* style = new QGridLayout;
        style->addWidget(d->bold, 0, 0);
        style->addWidget(d->italic, 0, 1);
        style->addWidget(d->underline, 1, 0, 1, 2);
        d->align = new QComboBox;
        d->align->addItems({QStringLiteral("Влево"), QStringLiteral("По центру"), QStringLiteral("Вправо"),
                            QStringLiteral("По ширине")});
        d->valign = new QComboBox;
        d->valign->addItems({QStringLiteral("Вверху"), QStringLiteral("По центру"), QStringLiteral("Внизу")});
        d->frameL = new QCheckBox(QStringLiteral("Слева"));
        d->frameT = new QCheckBox(QStringLiteral("Сверху"));
        d->frameR = new QCheckBox(QStringLiteral("Справа"));
        d->frameB = new QCheckBox(QStringLiteral("Снизу"));
        auto* frame = new QGridLayout;
        frame->addWidget(d->frameL, 0, 0);
        frame->addWidget(d->frameT, 0, 1);
        frame->addWidget(d->frameR, 1, 0);
        frame->addWidget(d->frameB, 1, 1);
        d->lineWidth = spin(0, 20, 0.1);
        d->fill = new QLineEdit;
        d->fill->setPlaceholderText(QStringLiteral("#rrggbb или пусто"));
        d->wrap = new QCheckBox(QStringLiteral("Переносить по словам"));
        d->stretch = new QCheckBox(QStringLiteral("Растягивать по тексту"));
        d->elide = new QCheckBox(QStringLiteral("Многоточие, если не помещается"));
        d->format = new QLineEdit;
        d->format->setPlaceholderText(QStringLiteral("number:2, fixed:2, date:dd.MM.yyyy"));
        form->addRow(QStringLiteral("Имя"), d->objName);
        form->addRow(QStringLiteral("Текст"), d->text);
        form->addRow(QStringLiteral("X"), d->ox);
        form->addRow(QStringLiteral("Y"), d->oy);
        form->addRow(QStringLiteral("Ширина"), d->ow);
        form->addRow(QStringLiteral("Высота"), d->oh);
        form->addRow(QStringLiteral("Шрифт"), d->font);
        form->addRow(QStringLiteral("Размер"), d->fontSize);
        form->addRow(QStringLiteral("Начертание"), style);
        form->addRow(QStringLiteral("По горизонтали"), d->align);
        form->addRow(QStringLiteral("По вертикали"), d->valign);
        form->addRow(QStringLiteral("Рамка"), frame);
        form->addRow(QStringLiteral("Толщина линий"), d->lineWidth);
        form->addRow(QStringLiteral("Заливка"), d->fill);
        form->addRow(d->wrap);
        form->addRow(d->stretch);
        form->addRow(d->elide);
        form->addRow(QStringLiteral("Формат"), d->format);
        d->props->addWidget(page);
        // The same scheme for objects: the id adds 1000 × (band + 1) and 100000 × (object + 1).
        // E.g. the text of object 3 in band 2 gets 21 + 3000 + 400000 = 403021.
        auto objEdit = [this](const QString& what, int id, std::function<void(ReportObject&)> f) {
            const int b = d->band, o = d->obj;
            edit(
                what,
                [b, o, f](Template& t) {
                    if (b >= 0 && b < t.bands.size() && o >= 0 && o < t.bands[b].objects.size())
                        f(t.bands[b].objects[o]);
                },
                id + 1000 * (b + 1) + 100000 * (o + 1));
        };
        connect(d->objName, &QLineEdit::textEdited, this, [objEdit](const QString& v) {
            objEdit(QStringLiteral("Имя"), 20, [v](ReportObject& o) { o.name = v; });
        });
        // Fires on every keystroke. Merge id 21 folds typing in one object into one step.
        connect(d->text, &QPlainTextEdit::textChanged, this, [this, objEdit] {
            const QString v = d->text->toPlainText();
            objEdit(QStringLiteral("Текст"), 21, [v](ReportObject& o) { o.text = v; });
        });
        // The geometry boxes get merge ids 22 to 25. X and Y move the rect and keep its size;
        // width and height keep its top-left corner.
        const std::pair<QDoubleSpinBox*, int> geometry[] = {{d->ox, 0}, {d->oy, 1}, {d->ow, 2}, {d->oh, 3}};
        for (const auto& field : geometry) {
            const int which = field.second;
            connect(field.first, &QDoubleSpinBox::valueChanged, this, [objEdit, which](double v) {
                objEdit(QStringLiteral("Размещение"), 22 + which, [which, v](ReportObject& o) {
                    QRectF& r = o.rect;
                    if (which == 0)
                        r.moveLeft(v);
                    else if (which == 1)
                        r.moveTop(v);
                    else if (which == 2)
                        r.setWidth(v);
                    else
                        r.setHeight(v);
                });
            });
        }
        connect(d->font, &QFontComboBox::currentFontChanged, this, [objEdit](const QFont& f) {
            const QString family = f.family();
            objEdit(QStringLiteral("Шрифт"), 26, [family](ReportObject& o) { o.fontFamily = family; });
        });
        connect(d->fontSize, &QDoubleSpinBox::valueChanged, this, [objEdit](double v) {
            objEdit(QStringLiteral("Размер шрифта"), 27, [v](ReportObject& o) { o.fontSize = v; });
        });
        // Toggles use id -1, so each one is its own undo step and the panel is refreshed after it.
        const std::pair<QCheckBox*, bool ReportObject::*> flags[] = {
            {d->bold, &ReportObject::bold},           {d->italic, &ReportObject::italic},
            {d->underline, &ReportObject::underline}, {d->wrap, &ReportObject::wrap},
            {d->stretch, &ReportObject::stretch},     {d->elide, &ReportObject::elide}};
        for (const auto& flag : flags) {
            bool ReportObject::*member = flag.second;
            connect(flag.first, &QCheckBox::toggled, this, [objEdit, member](bool v) {
                objEdit(QStringLiteral("Оформление"), -1, [member, v](ReportObject& o) { o.*member = v; });
            });
        }
        // Both combos rebuild the full alignment from their current indices. Clamping turns an
        // index of -1 into the first entry.
        auto alignEdit = [this, objEdit] {
            static const Qt::Alignment hs[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
            static const Qt::Alignment vs[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
            const Qt::Alignment a =
                hs[std::clamp(d->align->currentIndex(), 0, 3)] | vs[std::clamp(d->valign->currentIndex(), 0, 2)];
            objEdit(QStringLiteral("Выравнивание"), -1, [a](ReportObject& o) { o.align = a; });
        };
        connect(d->align, &QComboBox::activated, this, alignEdit);
        connect(d->valign, &QComboBox::activated, this, alignEdit);
        // Rebuilt from all four boxes in l, t, r, b order on any toggle; e.g. with left and bottom
        // checked the frame is 'lb'.
        auto frameEdit = [this, objEdit] {
            QString f;
            if (d->frameL->isChecked())
                f += QLatin1Char('l');
            if (d->frameT->isChecked())
                f += QLatin1Char('t');
            if (d->frameR->isChecked())
                f += QLatin1Char('r');
            if (d->frameB->isChecked())
                f += QLatin1Char('b');
            objEdit(QStringLiteral("Рамка"), -1, [f](ReportObject& o) { o.frame = f; });
        };
        for (auto* c : {d->frameL, d->frameT, d->frameR, d->frameB})
            connect(c, &QCheckBox::toggled, this, frameEdit);
        connect(d->lineWidth, &QDoubleSpinBox::valueChanged, this, [objEdit](double v) {
            objEdit(QStringLiteral("Толщина линий"), 28, [v](ReportObject& o) { o.lineWidth = v; });
        });
        // Applied when editing finishes, not on each keystroke. Empty text clears the fill with an
        // invalid colour. Text that is not a colour is dropped without an edit and stays in the
        // box.
        connect(d->fill, &QLineEdit::editingFinished, this, [this, objEdit] {
            const QColor c =
                d->fill->text().trimmed().isEmpty() ? QColor() : QColor::fromString(d->fill->text().trimmed());
            if (!d->fill->text().trimmed().isEmpty() && !c.isValid())
                return;
            objEdit(QStringLiteral("Заливка"), -1, [c](ReportObject& o) { o.fill = c; });
        });
        connect(d->format, &QLineEdit::textEdited, this, [objEdit](const QString& v) {
            objEdit(QStringLiteral("Формат"), 29, [v](ReportObject& o) { o.format = v; });
        });
    }
    auto* propScroll = new QScrollArea;
    propScroll->setWidget(d->props);
    propScroll->setWidgetResizable(true);
    propScroll->setMinimumWidth(330);
    propScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* split = new QSplitter;
    split->addWidget(left);
    split->addWidget(d->tabs);
    split->addWidget(propScroll);
    // Only the centre column takes extra width.
    split->setStretchFactor(1, 1);
    split->setSizes({240, 700, 340});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(toolbar);
    layout->addWidget(split, 1);
    // The title gets ' *' while the stack is away from its clean index, and loses it once undo or
    // redo returns there.
    connect(&d->undo, &QUndoStack::cleanChanged, this, [this](bool clean) {
        setWindowTitle(QStringLiteral("Дизайнер отчета") + (clean ? QString() : QStringLiteral(" *")));
    });
    // Fills the panel and the data tree from the initial template; nothing is pushed, so no undo
    // step is recorded.
    refreshAll();
    d->canvas->setFocus();
}

ReportDesigner::~ReportDesigner() = default;

void ReportDesigner::setPreviewSource(std::function<PreparedReport(const Template&)> prepare)
{
    d->prepare = std::move(prepare);
}

void ReportDesigner::setFieldLister(std::function<QStringList(const QString&)> lister)
{
    // A new lister invalidates the field lists from the old one. Clearing the tree makes
    // refreshTree rebuild it, since the names it compares against are then missing.
    d->lister = std::move(lister);
    d->fieldCache.clear();
    d->dataTree->clear();
    refreshTree();
}

Template ReportDesigner::currentTemplate() const
{
    return d->tpl;
}

bool ReportDesigner::isSaved() const
{
    return d->saved;
}

QWidget* ReportDesigner::canvas() const
{
    return d->canvas;
}

bool ReportDesigner::isModified() const
{
    // Modified means the undo stack is away from its clean index. Undoing or redoing back to that
    // index counts as unmodified again.
    return !d->undo.isClean();
}

namespace {

// Function-local static: one answer hook for the whole process, empty until SetDesignerQuestion
// sets it.
DesignerQuestion& designerQuestion()
{
    static DesignerQuestion ask;
    return ask;
}

} // namespace

void SetDesignerQuestion(DesignerQuestion ask)
{
    designerQuestion() = std::move(ask);
}

// A hook, when set, answers instead of a message box. Without one, DialogUnattended returning true
// gives Cancel with nothing shown. Otherwise Yes, No and Cancel map to save, discard and cancel,
// with Yes as the default button.
DesignerAnswer AskDesignerQuestion(QWidget* parent, const QString& text)
{
    if (designerQuestion())
        return designerQuestion()(parent, text);
    const QString title = parent ? parent->windowTitle() : QString();
    if (DialogUnattended(title, text))
        return DesignerAnswer::Cancel;
    switch (QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                  QMessageBox::Yes)) {
    case QMessageBox::Yes:
        return DesignerAnswer::Save;
    case QMessageBox::No:
        return DesignerAnswer::Discard;
    default:
        return DesignerAnswer::Cancel;
    }
}

// Every path that rejects the dialog, including the Close button, asks first when there are
// unsaved changes. Cancel keeps the dialog open, Save goes through save (which accepts instead of
// rejecting), and Discard closes.
void ReportDesigner::reject()
{
    if (isModified()) {
        const DesignerAnswer answer = AskDesignerQuestion(this, QStringLiteral("Шаблон изменен. Сохранить изменения?"));
        if (answer == DesignerAnswer::Cancel)
            return;
        if (answer == DesignerAnswer::Save) {
            save();
            return;
        }
    }
    QDialog::reject();
}

// An invalid band index clears the whole selection, and an object index past the band's end
// selects the band alone; e.g. select(0, 5) on a band with 2 objects selects band 0.
void ReportDesigner::select(int band, int object)
{
    if (band < 0 || band >= d->tpl.bands.size())
        band = object = -1;
    else if (object >= d->tpl.bands[band].objects.size())
        object = -1;
    d->band = band;
    d->obj = object;
    refreshProperties();
    d->canvas->update();
}

int ReportDesigner::selectedBand() const
{
    return d->band;
}

int ReportDesigner::selectedObject() const
{
    return d->obj;
}

// Records one undoable change: it copies the template, runs change on the live template and pushes
// both copies. SnapshotCommand skips the redo that push triggers, so change runs exactly once,
// here.
void ReportDesigner::edit(const QString& what, const std::function<void(Template&)>& change, int mergeId)
{
    // Ignored while refreshProperties writes the panel; otherwise those writes would be recorded
    // as edits.
    if (d->updating)
        return;
    Template before = d->tpl;
    change(d->tpl);
    auto apply = [this](const Template& t) { applyTemplate(t); };
    d->undo.push(new SnapshotCommand(apply, std::move(before), d->tpl, what, mergeId));
    d->canvas->relayout();
    // The panel already shows what was typed; only other views follow.
    if (mergeId < 0)
        refreshProperties();
    // Text edits can add references to data sources, so the tree is checked after each change.
    refreshTree();
}

// Entry point for undo and redo. It installs a snapshot, revalidates the selection because the
// snapshot may have fewer bands or objects, and refreshes every view.
void ReportDesigner::applyTemplate(const Template& tpl)
{
    d->tpl = tpl;
    select(d->band, d->obj);
    refreshAll();
}

void ReportDesigner::refreshAll()
{
    d->canvas->relayout();
    refreshTree();
    refreshProperties();
}

// Rebuilds the data tree from the sources the template uses, in this order: band data sets,
// template queries, sources named in object text, then the custom source if it is still missing.
void ReportDesigner::refreshTree()
{
    QStringList names;
    for (const Band& b : std::as_const(d->tpl.bands))
        if (!b.dataSet.isEmpty() && !names.contains(b.sourceName()))
            names << b.sourceName();
    for (const TemplateQuery& q : std::as_const(d->tpl.queries))
        if (!names.contains(q.name))
            names << q.name;
    // Window queries a template only reads from, such as the invoice head in a title.
    static const QRegularExpression quotedRef(QStringLiteral("([A-Za-z_][\\w]*(?:\\.[A-Za-z_][\\w]*)*)\\s*\\.\\s*\""));
    for (const Band& b : std::as_const(d->tpl.bands))
        for (const ReportObject& o : b.objects)
            for (auto it = quotedRef.globalMatch(o.text); it.hasNext();) {
                const QString name = it.next().captured(1);
                if (!names.contains(name))
                    names << name;
            }
    if (!names.contains(QString::fromUtf16(CustomDataSourceName)))
        names << QString::fromUtf16(CustomDataSourceName);
    QStringList shown;
    for (int i = 0; i < d->dataTree->topLevelItemCount(); ++i)
        shown << d->dataTree->topLevelItem(i)->text(0);
    // An unchanged list leaves the tree as it is, which keeps its expansion and selection and
    // avoids calling the lister.
    if (shown == names)
        return;
    d->dataTree->clear();
    for (const QString& name : std::as_const(names)) {
        auto* root = new QTreeWidgetItem(d->dataTree, {name});
        // Source rows are enabled but neither selectable nor draggable, so only field rows start
        // drags.
        root->setFlags(Qt::ItemIsEnabled);
        QString dataSet = name;
        // A source named by a band lists the fields of that band's data set, and the last such
        // band wins. Other names are passed to the lister as they are.
        for (const Band& b : std::as_const(d->tpl.bands))
            if (b.sourceName() == name)
                dataSet = b.dataSet;
        // Each data set is listed at most once. A lister that throws caches an empty list, so it
        // is not asked again until setFieldLister runs.
        if (!d->fieldCache.contains(dataSet) && d->lister) {
            try {
                d->fieldCache.insert(dataSet, d->lister(dataSet));
            } catch (const std::exception&) {
                d->fieldCache.insert(dataSet, {});
            }
        }
        for (const QString& f : d->fieldCache.value(dataSet)) {
            auto* item = new QTreeWidgetItem(root, {f});
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        }
    }
    d->dataTree->expandAll();
}

// Copies the selection into the panel: the object page when an object is selected, otherwise the
// band page, otherwise the page settings.
void ReportDesigner::refreshProperties()
{
    d->updating = true;
    const Template& t = d->tpl;
    if (const ReportObject* o = d->object()) {
        d->props->setCurrentIndex(2);
        d->objName->setText(o->name);
        // Set only when the text differs, since setPlainText resets the editor's cursor and its
        // own undo history.
        if (d->text->toPlainText() != o->text)
            d->text->setPlainText(o->text);
        d->text->setEnabled(o->kind == ReportObject::Text);
        d->ox->setValue(o->rect.x());
        d->oy->setValue(o->rect.y());
        d->ow->setValue(o->rect.width());
        d->oh->setValue(o->rect.height());
        d->font->setCurrentFont(QFont(o->fontFamily));
        d->fontSize->setValue(o->fontSize);
        d->bold->setChecked(o->bold);
        d->italic->setChecked(o->italic);
        d->underline->setChecked(o->underline);
        // Inverse of alignEdit. Horizontal centre is tested first, and no horizontal flag shows as
        // left; without a top or bottom flag the vertical alignment shows as centre.
        d->align->setCurrentIndex(o->align & Qt::AlignHCenter   ? 1
                                  : o->align & Qt::AlignRight   ? 2
                                  : o->align & Qt::AlignJustify ? 3
                                                                : 0);
        d->valign->setCurrentIndex(o->align & Qt::AlignTop ? 0 : o->align & Qt::AlignBottom ? 2 : 1);
        d->frameL->setChecked(o->frame.contains(QLatin1Char('l')));
        d->frameT->setChecked(o->frame.contains(QLatin1Char('t')));
        d->frameR->setChecked(o->frame.contains(QLatin1Char('r')));
        d->frameB->setChecked(o->frame.contains(QLatin1Char('b')));
        d->lineWidth->setValue(o->lineWidth);
        d->fill->setText(o->fill.isValid() ? o->fill.name() : QString());
        d->wrap->setChecked(o->wrap);
        d->stretch->setChecked(o->stretch);
        d->elide->setChecked(o->elide);
        d->format->setText(o->format);
    } else if (d->band >= 0 && d->band < t.bands.size()) {
        const Band& b = t.bands[d->band];
        d->props->setCurrentIndex(1);
        d->bandType->setText(BandTypeCaption(b.type));
        d->bandName->setText(b.name);
        d->bandHeight->setValue(b.height);
        d->bandDataSet->setText(b.dataSet);
        // Data set and alias apply only to master and detail bands, and the group condition only
        // to group headers. The disabled fields still show the stored values.
        d->bandDataSet->setEnabled(b.type == BandType::Master || b.type == BandType::Detail);
        d->bandAlias->setText(b.alias);
        d->bandAlias->setEnabled(d->bandDataSet->isEnabled());
        d->bandGroup->setText(b.group);
        d->bandGroup->setEnabled(b.type == BandType::GroupHeader);
        d->bandRepeat->setChecked(b.repeat);
        d->bandNewPage->setChecked(b.newPage);
    } else {
        d->props->setCurrentIndex(0);
        d->reportName->setText(t.name);
        // A page size that is not in the combo shows as its first entry.
        d->pageSize->setCurrentIndex(std::max(0, d->pageSize->findData(int(t.pageSize))));
        d->orientation->setCurrentIndex(t.orientation == QPageLayout::Landscape ? 1 : 0);
        d->mLeft->setValue(t.marginLeft);
        d->mTop->setValue(t.marginTop);
        d->mRight->setValue(t.marginRight);
        d->mBottom->setValue(t.marginBottom);
        if (d->script->toPlainText() != t.script)
            d->script->setPlainText(t.script);
    }
    d->updating = false;
}

// Adds a band of the given type as one undo step and selects it. Master and detail bands start 6
// mm high and others 10 mm; a new master band reads from the custom source, and a new group header
// groups by that source's GROUP_NAME.
void ReportDesigner::addBand(BandType type)
{
    Band band;
    band.type = type;
    band.height = type == BandType::Master || type == BandType::Detail ? 6 : 10;
    if (type == BandType::Master)
        band.dataSet = QString::fromUtf16(CustomDataSourceName);
    if (type == BandType::GroupHeader)
        band.group = QString::fromUtf16(CustomDataSourceName) + QStringLiteral(".GROUP_NAME");
    // After the selected band, or where its kind usually stands.
    int at = d->band >= 0 ? d->band + 1 : int(d->tpl.bands.size());
    // With nothing selected, the band goes after every band whose type value is not greater than
    // its own, so bands keep the order of their type values.
    if (d->band < 0) {
        at = 0;
        while (at < d->tpl.bands.size() && int(d->tpl.bands[at].type) <= int(type))
            ++at;
    }
    edit(QStringLiteral("Новая полоса"),
         [band, at](Template& t) { t.bands.insert(std::clamp(at, 0, int(t.bands.size())), band); });
    // The selection follows the inserted index.
    select(at, -1);
}

// Adds an object of the given kind to the selected band, or to the first band when none is
// selected. It is appended last, so it is drawn on top, and then selected.
void ReportDesigner::addObject(ReportObject::Kind kind)
{
    if (d->tpl.bands.isEmpty()) {
        const QString text = QStringLiteral("Сначала добавьте полосу.");
        if (!DialogUnattended(windowTitle(), text))
            QMessageBox::information(this, windowTitle(), text);
        return;
    }
    const int band = std::max(0, d->band);
    ReportObject o;
    o.kind = kind;
    if (kind == ReportObject::Text) {
        // Text starts 40 mm wide and as tall as the band, kept within 1 to 6 mm; e.g. a 4 mm band
        // gives 4 mm and a 10 mm band gives 6 mm.
        o.rect = QRectF(0, 0, 40, std::min(6.0, std::max(1.0, d->tpl.bands[band].height)));
        o.text = QStringLiteral("Текст");
    } else if (kind == ReportObject::Line) {
        // A new line is horizontal, with zero height.
        o.rect = QRectF(0, 0, 50, 0);
    } else {
        // Frames and pictures start 20 mm wide, with the band's height kept within 1 to 10 mm.
        o.rect = QRectF(0, 0, 20, std::min(10.0, std::max(1.0, d->tpl.bands[band].height)));
    }
    if (kind == ReportObject::Picture) {
        // When unattended, no file dialog is shown and no object is added.
        if (DialogUnattended(QStringLiteral("Рисунок"), QString()))
            return;
        const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Рисунок"), QString(),
                                                          QStringLiteral("Рисунки (*.png *.jpg *.jpeg *.bmp)"));
        if (name.isEmpty())
            return;
        QFile f(name);
        QImage image;
        // Files over 8 MiB are refused before reading. The comma expression stores the raw bytes,
        // decodes them and fails when the image is null. The bytes are kept in the object
        // alongside the decoded image.
        if (f.size() > 8 * 1024 * 1024 || !f.open(QIODevice::ReadOnly) ||
            (o.imageData = f.readAll(), image.loadFromData(o.imageData), image.isNull())) {
            const QString text = QStringLiteral("Файл «%1» не читается как рисунок.").arg(name);
            if (!DialogUnattended(windowTitle(), text))
                QMessageBox::warning(this, windowTitle(), text);
            return;
        }
        o.image = image;
    }
    // The index the appended object will get, read before the edit.
    const int index = int(d->tpl.bands[band].objects.size());
    edit(QStringLiteral("Новый объект"), [band, o](Template& t) { t.bands[band].objects.append(o); });
    select(band, index);
}

// Turns a dropped field into a framed text object whose text is the field expression. It is placed
// at the drop point, snapped to 0.5 mm and kept off negative coordinates; e.g. a drop at (12.3,
// -0.4) mm gives (12.5, 0).
void ReportDesigner::dropField(int band, QPointF at, const QString& source, const QString& field)
{
    if (band < 0 || band >= d->tpl.bands.size())
        return;
    ReportObject o;
    o.rect = QRectF(snap(std::max(0.0, at.x())), snap(std::max(0.0, at.y())), 40,
                    std::min(6.0, std::max(1.0, d->tpl.bands[band].height)));
    o.text = QStringLiteral("[%1.\"%2\"]").arg(source, field);
    o.frame = QStringLiteral("ltrb");
    const int index = int(d->tpl.bands[band].objects.size());
    edit(QStringLiteral("Поле %1").arg(field), [band, o](Template& t) { t.bands[band].objects.append(o); });
    select(band, index);
}

// Deletes the selected object, or the selected band with all its objects when no object is
// selected, as one undo step.
void ReportDesigner::deleteSelected()
{
    const int b = d->band, o = d->obj;
    if (b < 0)
        return;
    if (o >= 0) {
        edit(QStringLiteral("Удаление объекта"), [b, o](Template& t) { t.bands[b].objects.removeAt(o); });
        // The band stays selected after its object is removed.
        select(b, -1);
    } else {
        edit(QStringLiteral("Удаление полосы"), [b](Template& t) { t.bands.removeAt(b); });
        select(-1, -1);
    }
}

// Handles keys for the canvas. The arrows move the selected object by 1 mm, or by 0.1 mm with
// Ctrl; Shift makes them resize it, and with only a band selected Shift+Up and Shift+Down change
// the band height. Unlisted keys are ignored so the widget's default handling runs.
void ReportDesigner::canvasKey(QKeyEvent* e)
{
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    double dx = 0, dy = 0;
    const double step = e->modifiers() & Qt::ControlModifier ? 0.1 : 1.0;
    switch (e->key()) {
    case Qt::Key_Left:
        dx = -step;
        break;
    case Qt::Key_Right:
        dx = step;
        break;
    case Qt::Key_Up:
        dy = -step;
        break;
    case Qt::Key_Down:
        dy = step;
        break;
    case Qt::Key_Delete:
        deleteSelected();
        e->accept();
        return;
    case Qt::Key_Tab: {
        // Through the objects of the band, then on to the next band.
        if (d->band < 0 && !d->tpl.bands.isEmpty())
            select(0, d->tpl.bands[0].objects.isEmpty() ? -1 : 0);
        else if (d->band >= 0 && d->obj + 1 < d->tpl.bands[d->band].objects.size())
            select(d->band, d->obj + 1);
        else if (d->band + 1 < d->tpl.bands.size())
            select(d->band + 1, -1);
        e->accept();
        return;
    }
    default:
        e->ignore();
        return;
    }
    // Arrow keys are consumed even when nothing is selected.
    e->accept();
    const int b = d->band, o = d->obj;
    if (b < 0)
        return;
    if (o < 0) {
        // Band height steps by the same 1 or 0.1 mm, never below 0, and merges per band with id 50
        // + 100 × (band + 1). Arrows without Shift leave a band unchanged.
        if (shift && dy != 0)
            edit(
                QStringLiteral("Высота полосы"),
                [b, dy](Template& t) { t.bands[b].height = std::max(0.0, t.bands[b].height + dy); },
                50 + 100 * (b + 1));
        return;
    }
    // Each arrow press is its own undo step (id -1), and the panel refreshes to the new geometry.
    edit(
        shift ? QStringLiteral("Размер") : QStringLiteral("Перемещение"),
        [b, o, dx, dy, shift](Template& t) {
            QRectF& r = t.bands[b].objects[o].rect;
            // Lines may get negative sizes, down to -1000 mm, so they can point up or left; other
            // objects stop at 0.5 mm.
            if (shift)
                r.setSize(QSizeF(
                    std::max(t.bands[b].objects[o].kind == ReportObject::Line ? -1000.0 : 0.5, r.width() + dx),
                    std::max(t.bands[b].objects[o].kind == ReportObject::Line ? -1000.0 : 0.5, r.height() + dy)));
            else
                r.translate(dx, dy);
        },
        -1);
}

void ReportDesigner::undo()
{
    d->undo.undo();
}

void ReportDesigner::redo()
{
    d->undo.redo();
}

bool ReportDesigner::canUndo() const
{
    return d->undo.canUndo();
}

// Writes nothing itself. It flags the template as saved, marks the stack clean so isModified turns
// false, and closes the dialog with accept.
void ReportDesigner::save()
{
    d->saved = true;
    d->undo.setClean();
    accept();
}

// QSaveFile writes to a temporary file and replaces the target only on commit. A failed open,
// short write or commit returns false and leaves any existing file as it was.
bool ReportDesigner::saveToFile(const QString& fileName)
{
    QSaveFile f(fileName);
    const QByteArray bytes = WriteTemplate(d->tpl);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

// Rebuilds the preview tab from the current template. Returns true only when prepare ran without
// throwing.
bool ReportDesigner::refreshPreview()
{
    QLayout* layout = d->previewPages->layout();
    // Every page label and message from the previous preview is deleted first.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto message = [&](const QString& text) {
        auto* label = new QLabel(text);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("QLabel { color: #a00000; padding: 12px; }"));
        layout->addWidget(label);
    };
    if (!d->prepare) {
        message(QStringLiteral("Просмотр недоступен: нет данных."));
        return false;
    }
    try {
        const PreparedReport rep = d->prepare(d->tpl);
        // The page size and the painter share one scale factor; e.g. a 210 × 297 page becomes a
        // 546 × 772 image.
        const double k = 2.6;
        // At most 20 pages are rendered, and a note gives the total when there are more.
        for (int i = 0; i < rep.pages.size() && i < 20; ++i) {
            QImage img(QSize(int(rep.pageSize.width() * k), int(rep.pageSize.height() * k)), QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            PaintPage(p, rep.pages[i], k);
            p.end();
            auto* label = new QLabel;
            label->setPixmap(QPixmap::fromImage(img));
            label->setFrameShape(QFrame::Box);
            layout->addWidget(label);
        }
        if (rep.pages.size() > 20)
            message(QStringLiteral("Показаны первые 20 страниц из %1.").arg(rep.pages.size()));
        return true;
    } catch (const ReportError& e) {
        message(e.message());
    } catch (const std::exception& e) {
        message(ErrorText(e));
    }
    return false;
}

} // namespace zelvo::report
