/*
 * Edits one data set row in a modal window whose inputs are chosen per field by marks kept as
 * dynamic properties on the data set. DictionaryEdit creates a TfmDictionaryEdit and calls
 * Prepare, which commits retaining or starts the transaction, puts the row into insert or edit and
 * builds one labelled input per marked field. It then centres the window and runs it, or hands it
 * to the shown hook. Save pushes changed inputs back through textToValue and the colour
 * conversions, posts and commits retaining. Reject cancels the row and rolls back retaining.
 * TColorBox maps stored colour integers to its entries and keeps its custom entry at index 0.
 */
#include "core/DictionaryEdit.h"
#include "platform/text/ConversionText.h"

#include "core/ErrorHandler.h"
#include "core/Locale.h"
#include "platform/base/Unattended.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/grid/DataGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <stdexcept>

namespace zelvo::core {

namespace {

// Names of dynamic properties on the data set. Each holds a QVariantMap keyed by the upper-cased
// field name.
const char* const kMarksProperty = "zelvoEditorMarks";
const char* const kLabelsProperty = "zelvoDisplayLabels";

// Returns an empty map when the property was never set, so lookups on a fresh data set give 0 or
// an empty text.
QVariantMap mapProperty(const QObject& o, const char* name)
{
    return o.property(name).toMap();
}

// A date input shows its minimum as blank: that is how it holds "no date".
const QDate kNoDate(1900, 1, 1);

// Function-local statics give one process-wide hook and one chooser, created on first use. An
// empty std::function means none is installed.
DictionaryEditShownHook& shownHook()
{
    static DictionaryEditShownHook hook;
    return hook;
}

TColorBox::ColorChooser& colorChooser()
{
    static TColorBox::ColorChooser chooser;
    return chooser;
}

struct NamedColor {
    const char* name;
    qint64 value;
};

// Plain colours in the stored byte order 0x00BBGGRR.
constexpr std::array kStandardColors = {
    NamedColor{"Black", 0x000000}, NamedColor{"Maroon", 0x000080},  NamedColor{"Green", 0x008000},
    NamedColor{"Olive", 0x008080}, NamedColor{"Navy", 0x800000},    NamedColor{"Purple", 0x800080},
    NamedColor{"Teal", 0x808000},  NamedColor{"Gray", 0x808080},    NamedColor{"Silver", 0xC0C0C0},
    NamedColor{"Red", 0x0000FF},   NamedColor{"Lime", 0x00FF00},    NamedColor{"Yellow", 0x00FFFF},
    NamedColor{"Blue", 0xFF0000},  NamedColor{"Fuchsia", 0xFF00FF}, NamedColor{"Aqua", 0xFFFF00},
    NamedColor{"White", 0xFFFFFF},
};
// Extra named colours listed after the standard ones, in the same 0x00BBGGRR byte order.
constexpr std::array kExtendedColors = {
    NamedColor{"Money Green", 0xC0DCC0},
    NamedColor{"Sky Blue", 0xF0CAA6},
    NamedColor{"Cream", 0xF0FBFF},
    NamedColor{"Medium Gray", 0xA4A0A0},
};

// The index is the low byte of the stored value 0xFF0000nn. The role and group (Active unless
// given) pick the palette colour shown for that entry.
struct SystemColor {
    const char* name;
    int index;
    QPalette::ColorRole role;
    QPalette::ColorGroup group = QPalette::Active;
};
// Several indices share a role, so different system entries can show the same colour. The list
// order is the order of the system entries in the colour box.
const std::array kSystemColors = {
    SystemColor{"Scroll Bar", 0, QPalette::Button},
    SystemColor{"Background", 1, QPalette::Dark},
    SystemColor{"Active Caption", 2, QPalette::Highlight},
    SystemColor{"Inactive Caption", 3, QPalette::Mid},
    SystemColor{"Menu", 4, QPalette::Window},
    SystemColor{"Window", 5, QPalette::Base},
    SystemColor{"Window Frame", 6, QPalette::Shadow},
    SystemColor{"Menu Text", 7, QPalette::WindowText},
    SystemColor{"Window Text", 8, QPalette::Text},
    SystemColor{"Caption Text", 9, QPalette::HighlightedText},
    SystemColor{"Active Border", 10, QPalette::Button},
    SystemColor{"Inactive Border", 11, QPalette::Button},
    SystemColor{"Application Workspace", 12, QPalette::Dark},
    SystemColor{"Highlight", 13, QPalette::Highlight},
    SystemColor{"Highlight Text", 14, QPalette::HighlightedText},
    SystemColor{"Button Face", 15, QPalette::Button},
    SystemColor{"Button Shadow", 16, QPalette::Mid},
    SystemColor{"Gray Text", 17, QPalette::Text, QPalette::Disabled},
    SystemColor{"Button Text", 18, QPalette::ButtonText},
    SystemColor{"Inactive Caption Text", 19, QPalette::WindowText},
    SystemColor{"Button Highlight", 20, QPalette::Light},
    SystemColor{"3D Dark Shadow", 21, QPalette::Shadow},
    SystemColor{"3D Light", 22, QPalette::Midlight},
    SystemColor{"Info Text", 23, QPalette::ToolTipText},
    SystemColor{"Info Background", 24, QPalette::ToolTipBase},
};

// High byte marking a system colour. ColorFromValue tests all of its bits, and TColorBox ORs an
// index into it.
constexpr qint64 kSystemBase = 0xFF000000LL;

// Values come from an INTEGER column: a system colour arrives negative.
qint64 normalized(qint64 value)
{
    // Values below -1 are read as unsigned 32-bit. For example, -16777211 becomes 0xFF000005,
    // system index 5. -1 itself stays, because it means no colour.
    return value < -1 ? (value & 0xFFFFFFFFLL) : value;
}

// Draws an outlined 16x12 rectangle, filled only for a valid colour, so an invalid colour gives an
// empty frame. The "none" form adds a diagonal stroke.
QIcon swatch(const QColor& c, bool none)
{
    QPixmap pm(16, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    if (c.isValid())
        p.setBrush(c);
    p.drawRect(0, 0, 15, 11);
    if (none)
        p.drawLine(0, 11, 15, 0);
    return QIcon(pm);
}

// Thrown as std::runtime_error, so a bad input reaches the std::exception handler in btnSaveClick
// with the text's message.
[[noreturn]] void conversionError(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

QString numberText(double v, int maxDecimals)
{
    QString s = QString::number(v, 'f', maxDecimals);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s.replace(QLatin1Char('.'), DecimalSeparator());
}

// What a text input shows for a value.
QString valueText(const QVariant& v, db::FieldType type, int scale)
{
    if (v.isNull() || !v.isValid())
        return QString();
    switch (type) {
    case db::Numeric:
        // Scale may be stored negative, and its magnitude is the decimal count: scale -2 shows 2
        // decimals.
        return numberText(v.toDouble(), std::max(0, scale < 0 ? -scale : scale));
    case db::Double:
        return numberText(v.toDouble(), 4);
    case db::Date:
        return FormatDate(v.toDate());
    case db::Timestamp:
        return FormatDateTime(v.toDateTime());
    case db::Time:
        return FormatTime(v.toTime());
    case db::Blob:
        // Blob text is decoded as UTF-8, matching the toUtf8 encoding in textToValue.
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

// Typed text to a value of the field's kind; empty text is NULL.
QVariant textToValue(const QString& typed, db::FieldType type)
{
    // Surrounding spaces are ignored when converting. All-space text gives an invalid QVariant,
    // which is written as NULL.
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return QVariant();
    bool ok = false;
    switch (type) {
    case db::Integer: {
        const int v = text.toInt(&ok);
        if (!ok)
            conversionError(zelvo::text::NotAnInteger(text));
        return v;
    }
    case db::BigInt: {
        const qlonglong v = text.toLongLong(&ok);
        if (!ok)
            conversionError(zelvo::text::NotAnInteger(text));
        return v;
    }
    case db::Numeric:
    case db::Double: {
        // Comma and point both count as the decimal point, and plain and no-break spaces are
        // dropped as group separators, so "1 234,5" becomes "1234.5". Error messages quote the
        // text as typed.
        QString t = text;
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        t.remove(QLatin1Char(' '));
        t.remove(QChar(0x00A0));
        const double v = t.toDouble(&ok);
        if (!ok)
            conversionError(zelvo::text::NotANumber(text));
        // Exact decimals go as text, so no binary rounding reaches the column.
        return type == db::Numeric ? QVariant(t) : QVariant(v);
    }
    case db::Date: {
        const QDate d = QDate::fromString(text, ShortDateFormat());
        if (!d.isValid())
            conversionError(zelvo::text::NotADate(text));
        return d;
    }
    case db::Timestamp: {
        // Tries the date with the long time first, then the date alone at midnight. Only when both
        // fail is it an error.
        QDateTime dt = QDateTime::fromString(text, ShortDateFormat() + QLatin1Char(' ') + LongTimeFormat());
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(text, ShortDateFormat()), QTime(0, 0));
        if (!dt.isValid())
            conversionError(zelvo::text::NotADateTime(text));
        return dt;
    }
    case db::Time: {
        const QTime t = QTime::fromString(text, LongTimeFormat());
        if (!t.isValid())
            conversionError(zelvo::text::NotATime(text));
        return t;
    }
    case db::Blob:
        return text.toUtf8();
    default:
        // Other types get the untrimmed text, so string fields keep their leading and trailing
        // spaces.
        return typed;
    }
}

// A flag counts as set only when it is exactly 1: the string "1" (spaces ignored) or the integer
// 1. NULL and values such as 2 or "Y" read as unset.
bool isCheckedValue(const QVariant& v)
{
    if (v.isNull())
        return false;
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed() == QLatin1String("1");
    return v.toLongLong() == 1;
}

} // namespace

// --- field metadata -----------------------------------------------------------------------------

void SetFieldEditorMark(db::DataSet& dataSet, const QString& field, int mark)
{
    // The whole map is read, changed and written back, because property returns a copy. emNone
    // removes the key, which FieldEditorMark then reads as 0.
    QVariantMap marks = mapProperty(dataSet, kMarksProperty);
    if (mark == emNone)
        marks.remove(field.toUpper());
    else
        marks.insert(field.toUpper(), mark);
    dataSet.setProperty(kMarksProperty, marks);
}

int FieldEditorMark(const db::DataSet& dataSet, const QString& field)
{
    // A missing field gives 0 (emNone), so unmarked fields are left out of the editor.
    return mapProperty(dataSet, kMarksProperty).value(field.toUpper()).toInt();
}

void SetFieldDisplayLabel(db::DataSet& dataSet, const QString& field, const QString& label)
{
    QVariantMap labels = mapProperty(dataSet, kLabelsProperty);
    // An empty label is stored too. labelFor treats it like no label and falls back to grid
    // titles.
    labels.insert(field.toUpper(), label);
    dataSet.setProperty(kLabelsProperty, labels);
}

QString FieldDisplayLabel(const db::DataSet& dataSet, const QString& field)
{
    return mapProperty(dataSet, kLabelsProperty).value(field.toUpper()).toString();
}

// --- colours ------------------------------------------------------------------------------------

QColor ColorFromValue(qint64 value, const QPalette& palette)
{
    value = normalized(value);
    // The None and Default markers and -1 all map to an invalid colour.
    if (value == kColorNone || value == kColorNoneMarker || value == kColorDefaultMarker)
        return {};
    // For system values, the low byte selects a kSystemColors entry, and an unknown index gives an
    // invalid colour. For example, 0xFF00000D is index 13, Highlight, taken from the palette's
    // active group.
    if ((value & kSystemBase) == kSystemBase) {
        const int index = int(value & 0xFF);
        for (const SystemColor& s : kSystemColors)
            if (s.index == index)
                return palette.color(s.group, s.role);
        return {};
    }
    // Any other value must fit in 24 bits to be a plain colour.
    if (value < 0 || value > 0xFFFFFF)
        return {};
    // Red is the low byte and blue the high byte, so 0x0000FF is red and 0xFF0000 is blue.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

qint64 ColorValueOf(const QColor& color)
{
    if (!color.isValid())
        return kColorNone;
    // Inverse of ColorFromValue for plain colours only. Alpha is dropped, and this never yields a
    // system value.
    return qint64(color.red()) | (qint64(color.green()) << 8) | (qint64(color.blue()) << 16);
}

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent)
{
    setIconSize(QSize(16, 12));
    setMaxVisibleItems(16);
    // The custom entry comes first and carries the custom colour once one is chosen.
    addItem(swatch(QColor(), false), QStringLiteral("Custom..."), QVariant());
    // The index is 0 because the custom entry was added first. onActivated and setColorValue
    // compare against it.
    m_customIndex = 0;
    for (const NamedColor& c : kStandardColors)
        addItem(swatch(ColorFromValue(c.value), false), QString::fromLatin1(c.name), c.value);
    for (const NamedColor& c : kExtendedColors)
        addItem(swatch(ColorFromValue(c.value), false), QString::fromLatin1(c.name), c.value);
    for (const SystemColor& s : kSystemColors) {
        // Each system entry's data is 0xFF000000 plus its index. Its swatch takes the colour from
        // this box's palette at construction.
        const qint64 v = kSystemBase | s.index;
        addItem(swatch(ColorFromValue(v, palette()), false), QString::fromLatin1(s.name), v);
    }
    addItem(swatch(QColor(), true), QStringLiteral("None"), kColorNoneMarker);
    addItem(swatch(QColor(Qt::white), false), QStringLiteral("Default"), kColorDefaultMarker);
    // A new box starts on None. m_lastIndex remembers the entry so that a cancelled custom choice
    // can return to it.
    setCurrentIndex(findData(kColorNoneMarker));
    m_lastIndex = currentIndex();
    connect(this, &QComboBox::activated, this, &TColorBox::onActivated);
    // Fires on every index change, including programmatic ones. Choosing a new custom colour while
    // Custom is already current changes no index, so the explicit emit in onActivated is what
    // reports it.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { Q_EMIT colorChanged(); });
}

void TColorBox::SetColorChooser(ColorChooser chooser)
{
    colorChooser() = std::move(chooser);
}

std::optional<QColor> TColorBox::ChooseColor(QWidget* parent, const QColor& initial)
{
    // An installed chooser takes precedence over everything, including the unattended check.
    if (colorChooser())
        return colorChooser()(parent, initial);
    // When DialogUnattended returns true, no dialog opens and the choice counts as cancelled.
    if (DialogUnattended(QStringLiteral("Цвет"), QString()))
        return std::nullopt;
    // White is the starting colour when none is current. A cancelled dialog returns an invalid
    // colour, which becomes nullopt.
    const QColor c = QColorDialog::getColor(initial.isValid() ? initial : QColor(Qt::white), parent);
    if (!c.isValid())
        return std::nullopt;
    return c;
}

void TColorBox::setCustom(qint64 value)
{
    // Replaces the custom entry's data and swatch. Its text stays "Custom...".
    setItemData(m_customIndex, value);
    setItemIcon(m_customIndex, swatch(ColorFromValue(value, palette()), false));
}

void TColorBox::onActivated(int index)
{
    // Only the custom entry needs handling here, because choosing a fixed entry has already
    // changed the index.
    if (index == m_customIndex) {
        const std::optional<QColor> c = ChooseColor(this, color());
        if (!c) {
            // On cancel, the entry selected before is restored.
            setCurrentIndex(m_lastIndex);
            return;
        }
        setCustom(ColorValueOf(*c));
        setCurrentIndex(m_customIndex);
        Q_EMIT colorChanged();
    }
    m_lastIndex = currentIndex();
}

void TColorBox::setColorValue(qint64 value)
{
    value = normalized(value);
    // -1 is looked up as the None marker, so a stored -1 selects None rather than the custom
    // entry.
    if (value == kColorNone)
        value = kColorNoneMarker;
    for (int i = 0; i < count(); ++i) {
        // The custom entry is skipped, so a fixed entry always wins. For example, 0x0000FF selects
        // Red.
        if (i != m_customIndex && itemData(i).isValid() && itemData(i).toLongLong() == value) {
            setCurrentIndex(i);
            m_lastIndex = i;
            return;
        }
    }
    // A value with no fixed entry, such as 0x123456, becomes the custom colour.
    setCustom(value);
    setCurrentIndex(m_customIndex);
    m_lastIndex = m_customIndex;
}

qint64 TColorBox::colorValue() const
{
    const QVariant d = currentData();
    if (!d.isValid())
        return kColorNone;
    const qint64 v = d.toLongLong();
    // Both None and Default read back as -1, so a marker never reaches the data set. A custom
    // entry that has no colour yet has invalid data and also gives -1.
    return v == kColorNoneMarker || v == kColorDefaultMarker ? kColorNone : v;
}

bool TColorBox::isNoneOrDefault() const
{
    return colorValue() == kColorNone;
}

void TColorBox::setColor(const QColor& color)
{
    // An invalid colour selects Default, not None. Both read back as -1.
    if (!color.isValid()) {
        setColorValue(kColorDefaultMarker);
        return;
    }
    setColorValue(ColorValueOf(color));
}

QColor TColorBox::color() const
{
    return ColorFromValue(colorValue(), palette());
}

// --- the editor ---------------------------------------------------------------------------------

TfmDictionaryEdit::TfmDictionaryEdit(QWidget* parent, db::DataSet& dataSet, int mode, const QString& title,
                                     QWidget* labelSource)
    : QDialog(parent), m_dataSet(dataSet), m_mode(mode), m_labelSource(labelSource)
{
    setObjectName(QStringLiteral("fmDictionaryEdit"));
    setWindowTitle(title);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(511, 343);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The inputs sit on m_area inside the scroll area and are placed with fixed geometry by
    // buildRows rather than by a layout.
    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    ScrollBox->setFrameShape(QFrame::NoFrame);
    ScrollBox->setWidgetResizable(true);
    m_area = new QWidget(ScrollBox);
    ScrollBox->setWidget(m_area);
    layout->addWidget(ScrollBox, 1);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlButtons"));
    // buildRows adds this same 41 when it shrinks the window to fit the rows.
    panel->setFixedHeight(41);
    auto* buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(10, 8, 10, 8);
    buttons->addStretch(1);
    btnSave = new QPushButton(QStringLiteral("Сохранить"), panel);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnCancel = new QPushButton(QStringLiteral("Отмена"), panel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {btnSave, btnCancel}) {
        b->setMinimumWidth(90);
        b->setFixedHeight(25);
        b->setAutoDefault(true);
        buttons->addWidget(b);
    }
    layout->addWidget(panel);

    // Save goes through btnSaveClick, so an error keeps the window open. Cancel goes to the
    // overridden reject, which cancels the row and rolls back.
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    // Filtering the buttons lets Up and Down move focus from a button back into the inputs.
    btnSave->installEventFilter(this);
    btnCancel->installEventFilter(this);
}

TfmDictionaryEdit::~TfmDictionaryEdit() = default;

void TfmDictionaryEdit::Prepare()
{
    // An active transaction is committed retaining; otherwise a new one starts. Any throw here or
    // in insert/edit reaches the caller before the window is shown.
    db::Transaction& tr = m_dataSet.transaction();
    if (tr.isActive())
        tr.commitRetaining();
    else
        tr.start();
    // Any mode other than demInsert edits the current row.
    if (m_mode == demInsert)
        m_dataSet.insert();
    else
        m_dataSet.edit();
    // Inputs are built after insert or edit, so they show the new or current row's values.
    buildRows();
}

QString TfmDictionaryEdit::labelFor(const QString& field) const
{
    // Lookup order: the data set's own label, then the first non-empty title of a matching column
    // in a grid on this data set, then the field name itself.
    const QString own = FieldDisplayLabel(m_dataSet, field);
    if (!own.isEmpty())
        return own;
    // A list window names its fields in its grid titles; the editor speaks the same words.
    if (m_labelSource) {
        for (grid::DataGrid* g : m_labelSource->findChildren<grid::DataGrid*>()) {
            if (g->dataSet() != &m_dataSet)
                continue;
            const int col = g->columnOfField(field);
            if (col < 0)
                continue;
            QString title = g->column(col).title;
            // Pipe characters become spaces, so "Order|date" shows as "Order date".
            if (!title.isEmpty())
                return title.replace(QLatin1Char('|'), QLatin1Char(' '));
        }
    }
    return field;
}

void TfmDictionaryEdit::watch(QWidget* input)
{
    // Children are watched too, so keys reaching a date edit's inner editor are filtered.
    // inputIndexOf maps them back to their row through isAncestorOf.
    input->installEventFilter(this);
    for (QWidget* child : input->findChildren<QWidget*>())
        child->installEventFilter(this);
}

void TfmDictionaryEdit::buildRows()
{
    // Rows and initial texts are cleared and appended together, so pushInputs can pair them by
    // index.
    m_rows.clear();
    m_initialText.clear();
    int top = 10;
    int lastCaptionTop = -1;
    int right = 0;
    int bottom = 0;
    bool plainOrCheck = false;
    for (int col = 0; col < m_dataSet.fieldCount(); ++col) {
        const QString field = m_dataSet.fieldName(col);
        const int mark = FieldEditorMark(m_dataSet, field);
        // Only the plain, check box and colour marks get a row. Every other value, including
        // emNone, skips the field.
        if (mark != emPlain && mark != emCheckBox && mark != emColor)
            continue;
        const QString title = labelFor(field);
        const db::FieldType type = m_dataSet.fieldType(col);
        QVariant value = m_dataSet.fieldValue(col);

        Row row;
        row.field = field;
        row.mark = mark;
        row.caption = new QLabel(title, m_area);
        row.caption->setObjectName(QStringLiteral("la") + field);
        QString initial;

        if (mark == emPlain) {
            if (type == db::Double) {
                auto* e = new QLineEdit(m_area);
                // Up to four decimals, either separator: what the user types, not the locale, decides.
                e->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("^\\s*-?\\d*([.,]\\d{0,4})?\\s*$")), e));
                e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                e->setFixedWidth(150);
                // Doubles show up to four decimals, matching what the validator accepts.
                initial = valueText(value, type, 0);
                e->setText(initial);
                row.input = e;
            } else if (type == db::Date || type == db::Timestamp) {
                auto* d = new QDateEdit(m_area);
                d->setCalendarPopup(true);
                d->setDisplayFormat(ShortDateFormat());
                // The minimum date with a blank special text stands for NULL. A NULL or invalid
                // value is therefore set to kNoDate and shown blank.
                d->setMinimumDate(kNoDate);
                d->setSpecialValueText(QStringLiteral(" "));
                const QDate date =
                    value.isNull() ? QDate() : (type == db::Date ? value.toDate() : value.toDateTime().date());
                d->setDate(date.isValid() ? date : kNoDate);
                d->setFixedWidth(150);
                // Date inputs keep their ISO date as the initial text, so pushInputs compares
                // dates rather than display text.
                initial = d->date().toString(Qt::ISODate);
                row.input = d;
            } else {
                auto* e = new QLineEdit(m_area);
                e->setFixedWidth(300);
                // A maximum length is set only for strings with a positive declared size.
                if (type == db::String && m_dataSet.fieldSize(col) > 0)
                    e->setMaxLength(m_dataSet.fieldSize(col));
                initial = valueText(value, type, m_dataSet.fieldScale(col));
                e->setText(initial);
                row.input = e;
            }
            plainOrCheck = true;
        } else if (mark == emCheckBox) {
            // A NULL flag is written as 0, or "0" for a string field, into the data set while the
            // rows are built, before the user saves or cancels.
            if (value.isNull()) {
                // An unset flag is stored as "not set" the moment the row is opened.
                value = type == db::String ? QVariant(QStringLiteral("0")) : QVariant(0);
                m_dataSet.setFieldValue(col, value);
            }
            auto* c = new QCheckBox(title, m_area);
            c->setFixedWidth(300);
            c->setChecked(isCheckedValue(value));
            row.input = c;
            plainOrCheck = true;
        } else {
            auto* box = new TColorBox(m_area);
            box->setToolTip(QStringLiteral("Для отмены подсветки выберите Default"));
            box->setFocusPolicy(Qt::ClickFocus); // Tab passes it by
            box->setFixedWidth(200);
            box->setColorValue(value.isNull() ? kColorNone : value.toLongLong());
            // The colour box's initial text is its read-back value as a number, so a NULL field
            // gives "-1".
            initial = QString::number(box->colorValue());
            row.input = box;
        }
        row.input->setObjectName(QStringLiteral("edt") + field);

        // Row height is the input's size hint, but at least 21. The caption gets at least that
        // height, and more when its title wraps at width 150.
        const int h = std::max(row.input->sizeHint().height(), 21);
        row.input->setFixedHeight(h);
        // A long title wraps within its column instead of running under the input.
        row.caption->setWordWrap(true);
        const int captionHeight = std::max(h, row.caption->heightForWidth(150));
        row.caption->setGeometry(10, top, 150, captionHeight);
        row.caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The input at x 170 is centred against the caption. A 40-high caption with a 21-high
        // input gives an offset of 9.
        row.input->move(170, top + (captionHeight - h) / 2);
        lastCaptionTop = top;
        right = std::max(right, 170 + row.input->width());
        bottom = top + captionHeight;
        // Rows are 10 pixels apart. A row at top 10 with height 21 ends at 31, so the next row
        // starts at 41.
        top = bottom + 10;
        watch(row.input);
        // The buttons grow to the tallest input seen so far and never shrink.
        btnSave->setFixedHeight(std::max(btnSave->height(), h));
        btnCancel->setFixedHeight(btnSave->height());
        m_rows.append(row);
        m_initialText.append(initial);
    }
    // The minimum size makes the scroll area scroll once the rows exceed the window, with a right
    // margin of 10.
    m_area->setMinimumSize(right + 10, bottom);

    // The window only shrinks, never grows: the larger of the rows' bottom and the last caption
    // top plus the button height, plus the 41-pixel strip. An editor with only colour rows keeps
    // its initial size.
    if (plainOrCheck && lastCaptionTop >= 0) {
        const int wanted = std::max(lastCaptionTop + btnSave->height(), bottom) + 41;
        if (wanted < height())
            resize(width(), wanted);
    }
    if (!m_rows.isEmpty())
        setFocusProxy(nullptr);
}

QWidget* TfmDictionaryEdit::inputFor(const QString& field) const
{
    // Field names match ignoring case.
    for (const Row& r : m_rows)
        if (r.field.compare(field, Qt::CaseInsensitive) == 0)
            return r.input;
    return nullptr;
}

int TfmDictionaryEdit::inputIndexOf(QObject* watched) const
{
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w)
        return -1;
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].input == w || m_rows[i].input->isAncestorOf(w))
            return i;
    return -1;
}

void TfmDictionaryEdit::focusNextInput(bool forward)
{
    if (m_rows.isEmpty())
        return;
    const int i = inputIndexOf(QApplication::focusWidget());
    // When focus is outside the inputs, as on a button, Up goes to the last input and Down does
    // nothing.
    if (i < 0) {
        if (!forward)
            m_rows.last().input->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (forward) {
        // Moving forward past the last input goes to Save. Moving backward from the first input
        // stays put.
        if (i + 1 < m_rows.size())
            m_rows[i + 1].input->setFocus(Qt::TabFocusReason);
        else
            btnSave->setFocus(Qt::TabFocusReason);
    } else if (i > 0) {
        m_rows[i - 1].input->setFocus(Qt::BacktabFocusReason);
    }
}

bool TfmDictionaryEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* ke = static_cast<QKeyEvent*>(event);
    // Key combinations with Ctrl or Alt pass through unchanged.
    if (ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return QDialog::eventFilter(watched, event);
    const int key = ke->key();
    const bool onButton = watched == btnSave || watched == btnCancel;
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        // Arrows belong to a multi-line text.
        QWidget* focus = QApplication::focusWidget();
        if (qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
            return false;
        // Up or Down on a button or on any input moves between the inputs, with Down meaning
        // forward.
        if (onButton || inputIndexOf(watched) >= 0) {
            focusNextInput(key == Qt::Key_Down);
            return true;
        }
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !onButton && inputIndexOf(watched) >= 0) {
        focusNextInput(true);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfmDictionaryEdit::pushInputs()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows[i];
        // Columns are found by name when saving, not by their position when the rows were built.
        const int col = m_dataSet.fieldIndex(r.field);
        const db::FieldType type = m_dataSet.fieldType(col);
        if (auto* e = qobject_cast<QLineEdit*>(r.input)) {
            // An untouched input keeps the stored value exactly (an empty text is not NULL then).
            if (e->text() != m_initialText[i])
                m_dataSet.setFieldValue(col, textToValue(e->text(), type));
        } else if (auto* d = qobject_cast<QDateEdit*>(r.input)) {
            // An unchanged ISO date is skipped. A changed date equal to kNoDate writes NULL.
            if (d->date().toString(Qt::ISODate) == m_initialText[i])
                continue;
            const QDate date = d->date() == kNoDate ? QDate() : d->date();
            if (!date.isValid())
                m_dataSet.setFieldValue(col, QVariant());
            else if (type == db::Timestamp)
                m_dataSet.setFieldValue(col, QDateTime(date, QTime(0, 0)));
            else
                m_dataSet.setFieldValue(col, date);
        } else if (auto* c = qobject_cast<QCheckBox*>(r.input)) {
            // Check boxes are always written, changed or not: 1/0, or "1"/"0" for string fields.
            const int v = c->isChecked() ? 1 : 0;
            m_dataSet.setFieldValue(col, type == db::String ? QVariant(QString::number(v)) : QVariant(v));
        } else if (auto* box = qobject_cast<TColorBox*>(r.input)) {
            // Colours are written only when changed. BigInt fields take the 64-bit value and other
            // fields take an int, so a system value such as 0xFF00000D is stored negative, which
            // normalized() undoes on reading.
            if (QString::number(box->colorValue()) != m_initialText[i])
                m_dataSet.setFieldValue(col, type == db::BigInt ? QVariant(qlonglong(box->colorValue()))
                                                                : QVariant(int(box->colorValue())));
        }
    }
}

void TfmDictionaryEdit::btnSaveClick()
{
    // Any std::exception from conversion, post or commit goes to the handler below, which names
    // columns by their editor labels.
    try {
        // Inputs are pushed and posted only while the row is in edit or insert. The commit runs in
        // either case.
        if (m_dataSet.state() == db::DataSet::Edit || m_dataSet.state() == db::DataSet::Insert) {
            pushInputs();
            m_dataSet.post();
        }
        m_dataSet.transaction().commitRetaining();
    } catch (const std::exception& e) {
        // The row stays in editing: the user corrects it or cancels.
        ShowException(e, [this](const QString& column) { return labelFor(column); });
        return;
    }
    // m_finished keeps reject from cancelling or rolling back after a successful save.
    m_saved = true;
    m_finished = true;
    accept();
}

void TfmDictionaryEdit::reject()
{
    // Cancel and rollback run at most once. A failure is shown, but the window still closes.
    if (!m_finished) {
        m_finished = true;
        try {
            m_dataSet.cancel();
            db::Transaction& tr = m_dataSet.transaction();
            if (tr.isActive())
                tr.rollbackRetaining();
        } catch (const std::exception& e) {
            ShowException(e);
        }
    }
    QDialog::reject();
}

void TfmDictionaryEdit::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Focus goes to the first input that takes Tab focus, which skips the ClickFocus colour boxes.
    if (!m_rows.isEmpty()) {
        // First input that takes the keyboard.
        for (const Row& r : m_rows)
            if (r.input->focusPolicy() & Qt::TabFocus) {
                r.input->setFocus(Qt::OtherFocusReason);
                break;
            }
    }
}

bool DictionaryEdit(QWidget* form, db::DataSet& dataSet, int mode, const QString& title)
{
    QPointer<QWidget> owner(form);
    // The dialog is parented to the form's top-level window, while the form itself lends its grid
    // titles as the label source.
    auto* dialog = new TfmDictionaryEdit(form ? form->window() : nullptr, dataSet, mode, title, form);
    // The unique_ptr owns the dialog, so a throw from Prepare destroys it before it is ever shown.
    std::unique_ptr<TfmDictionaryEdit> guard(dialog);
    dialog->Prepare();
    // Centred on the dialog's own screen, falling back to the primary screen.
    if (QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = dialog->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        dialog->move(frame.topLeft());
    }
    // Without a test's hook, a test has nobody to fill the editor in.
    if (!shownHook() && DialogUnattended(dialog->windowTitle(), title))
        return false;
    // With a hook, the call is queued on a zero timer so that it runs inside exec's event loop.
    // The QPointer skips it if the dialog is already gone.
    if (shownHook()) {
        QPointer<TfmDictionaryEdit> d(dialog);
        QTimer::singleShot(0, dialog, [d] {
            if (d && shownHook())
                shownHook()(*d);
        });
    }
    dialog->exec();
    // The result is read before the guard deletes the dialog.
    const bool saved = dialog->saved();
    guard.reset();
    // Whatever happened, the list shows what the database holds now.
    try {
        // The row is re-read only when the data set is open, browsing, on a record and has a
        // refresh statement. Errors are shown rather than thrown, so the save result is still
        // returned.
        if (dataSet.isOpen() && dataSet.state() == db::DataSet::Browse && dataSet.recNo() >= 0 &&
            !dataSet.refreshSql().trimmed().isEmpty())
            dataSet.refreshRecord();
    } catch (const std::exception& e) {
        ShowException(e);
    }
    return saved;
}

void SetDictionaryEditShownHook(DictionaryEditShownHook hook)
{
    // An empty function removes the hook, which puts DictionaryEdit back on the unattended check.
    shownHook() = std::move(hook);
}

} // namespace zelvo::core
