/*
 * Shows one supplier's card in a modal dialog and lets the user change three of its fields: the
 * price-list visibility flag, the discount and the background colour used in price lists. The
 * constructor builds the widgets, then opens a single-row data set on the shared transaction of
 * the current browse context and copies the record into the widgets with showRecord. User edits go
 * through setFieldFromUser, which puts the data set into editing and writes the field;
 * ActionListUpdate enables Save and Cancel only while it is editing. Save posts and commits
 * retaining the transaction, Cancel drops the edits and re-reads the row, and closing always
 * cancels.
 */
#include "prices/TfmPartnerInfo.h"

#include "browse/Context.h"
#include "core/CustomMessage.h"
#include "core/ErrorHandler.h"
#include "platform/base/Unattended.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/grid/DisplayFormat.h"
#include "platform/text/Cp1251.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace zelvo::prices {

namespace {

// Field names of T_PARTNER that the card reads and writes; the same names appear as parameters in
// the modify statement.
const QString kPartnerId = QStringLiteral("PARTNER_ID");
const QString kShowFlag = QStringLiteral("PRICE_SHOW_FLAG");
const QString kBgColor = QStringLiteral("PRICE_BG_COLOR");
const QString kSkidka = QStringLiteral("PARTNER_SKIDKA");

// The notes are fetched through a subquery on t_blob, so a supplier without a blob row gets a null
// BLOB_DATA instead of losing the whole record.
const QString kSelect = QStringLiteral("select par.*, (select blob_data from t_blob b where b.blob_id = par.blob_id) "
                                       "as blob_data from t_partner par where partner_id = :partner_id");

// Item data roles of the colour box: the colour number of each entry, and a flag marking the
// custom entry.
constexpr int kNumberRole = Qt::UserRole;
constexpr int kCustomRole = Qt::UserRole + 1;
// Numbers with this top bit set name a palette colour by their low byte instead of holding red,
// green and blue.
constexpr int kSystemBit = int(0x80000000u);

struct NamedColor {
    const char* name;
    unsigned number;
};

// The colours the box offers, by their usual names: the sixteen standard ones, four extended
// ones, then the desktop's palette colours.
const NamedColor kColors[] = {
    {"Black", 0x000000},
    {"Maroon", 0x000080},
    {"Green", 0x008000},
    {"Olive", 0x008080},
    {"Navy", 0x800000},
    {"Purple", 0x800080},
    {"Teal", 0x808000},
    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},
    {"Red", 0x0000FF},
    {"Lime", 0x00FF00},
    {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},
    {"Fuchsia", 0xFF00FF},
    {"Aqua", 0xFFFF00},
    {"White", 0xFFFFFF},
    {"Money Green", 0xC0DCC0},
    {"Sky Blue", 0xF0CAA6},
    {"Cream", 0xF0FBFF},
    {"Med Gray", 0xA4A0A0},
    {"Scroll Bar", 0x80000000},
    {"Background", 0x80000001},
    {"Active Caption", 0x80000002},
    {"Inactive Caption", 0x80000003},
    {"Menu", 0x80000004},
    {"Window", 0x80000005},
    {"Window Frame", 0x80000006},
    {"Menu Text", 0x80000007},
    {"Window Text", 0x80000008},
    {"Caption Text", 0x80000009},
    {"Active Border", 0x8000000A},
    {"Inactive Border", 0x8000000B},
    {"App Workspace", 0x8000000C},
    {"Highlight", 0x8000000D},
    {"Highlight Text", 0x8000000E},
    {"Btn Face", 0x8000000F},
    {"Btn Shadow", 0x80000010},
    {"Gray Text", 0x80000011},
    {"Btn Text", 0x80000012},
    {"Inactive Caption Text", 0x80000013},
    {"Btn Highlight", 0x80000014},
    {"3D Dk Shadow", 0x80000015},
    {"3D Light", 0x80000016},
    {"Info Text", 0x80000017},
    {"Info Bk", 0x80000018},
};

// Maps the low byte of a system colour number to a palette role; the 25 roles follow the order of
// the system entries in kColors (0x80000000 through 0x80000018).
QPalette::ColorRole systemRole(int index)
{
    static const QPalette::ColorRole roles[] = {
        QPalette::Button,
        QPalette::Dark,
        QPalette::Highlight,
        QPalette::Mid,
        QPalette::Window,
        QPalette::Base,
        QPalette::Shadow,
        QPalette::WindowText,
        QPalette::Text,
        QPalette::HighlightedText,
        QPalette::Button,
        QPalette::Button,
        QPalette::Dark,
        QPalette::Highlight,
        QPalette::HighlightedText,
        QPalette::Button,
        QPalette::Mid,
        QPalette::PlaceholderText,
        QPalette::ButtonText,
        QPalette::Text,
        QPalette::Light,
        QPalette::Shadow,
        QPalette::Midlight,
        QPalette::ToolTipText,
        QPalette::ToolTipBase,
    };
    // Only the low byte reaches here, so values from 25 to 255 fall back to the window colour
    // instead of indexing past the table.
    return index >= 0 && index < int(std::size(roles)) ? roles[index] : QPalette::Window;
}

// A 16x12 icon with a black frame filled with the colour; an invalid colour leaves the frame
// empty, which is how Default and an unset Custom entry look.
QIcon swatch(const QColor& color)
{
    QPixmap pm(16, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.setBrush(color.isValid() ? QBrush(color) : QBrush(Qt::NoBrush));
    p.drawRect(0, 0, 15, 11);
    return QIcon(pm);
}

// Another workstation holds the row: the shared transaction does not wait for it.
bool isLockConflict(const db::DbError& e)
{
    constexpr int kDeadlock = 335544336, kLockConflict = 335544345, kUpdateConflict = 335544451;
    return e.gdsCode() == kDeadlock || e.gdsCode() == kLockConflict || e.gdsCode() == kUpdateConflict ||
           e.sqlCode() == -913;
}

// Builds the text of the save error box: a lock conflict gets an explanation that the edits are
// still in the card, any other database error its message, and other exceptions their what() text.
QString saveErrorText(const std::exception& e)
{
    if (auto* dbe = dynamic_cast<const db::DbError*>(&e)) {
        if (isLockConflict(*dbe))
            return QStringLiteral("Ошибка.\nЭтого поставщика сейчас изменяет другое рабочее место. Изменения "
                                  "не сохранены и остались в карточке; сохраните их ещё раз позже.\n") +
                   dbe->message();
        return QStringLiteral("Ошибка.\n") + dbe->message();
    }
    return QStringLiteral("Ошибка.\n") + QString::fromUtf8(e.what());
}

} // namespace

// Example: 0x336699 has red 0x99, green 0x66 and blue 0x33, because the lowest byte holds red. A
// number with the system bit takes the current application palette, so it can change with the
// desktop theme.
QColor TfmPartnerInfo::ColorFromNumber(int colorNumber)
{
    if (colorNumber == kNoColor)
        return QColor();
    if (colorNumber & kSystemBit)
        return QApplication::palette().color(systemRole(colorNumber & 0xFF));
    return QColor(colorNumber & 0xFF, (colorNumber >> 8) & 0xFF, (colorNumber >> 16) & 0xFF);
}

// The inverse of the plain RGB case only: alpha is dropped, and a palette colour passed in comes
// back as its RGB number, not as its system number.
int TfmPartnerInfo::NumberFromColor(const QColor& color)
{
    if (!color.isValid())
        return kNoColor;
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

// The card needs the current browse context's database and transaction and throws std::logic_error
// without them.
TfmPartnerInfo::TfmPartnerInfo(QWidget* owner, int partnerId) : QDialog(owner)
{
    setObjectName(QStringLiteral("TfmPartnerInfo"));
    setWindowTitle(QStringLiteral("Информация о поставщике"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(475, 334);

    const browse::Context& ctx = browse::CurrentContext();
    if (!ctx.database || !ctx.transaction)
        throw std::logic_error("browse::Context has no database");
    qPartner = new db::DataSet(*ctx.database, *ctx.transaction, this);
    qPartner->setObjectName(QStringLiteral("qPartner"));
    qPartner->setComponentName(QStringLiteral("qPartner"));
    qPartner->setSelectSql(kSelect);
    // The refresh statement is the select itself, so refreshRecord re-reads the notes blob
    // together with the row.
    qPartner->setRefreshSql(kSelect);
    qPartner->setModifySql(QStringLiteral("UPDATE T_PARTNER SET PARTNER_SKIDKA = :PARTNER_SKIDKA, PRICE_SHOW_FLAG = "
                                          ":PRICE_SHOW_FLAG, PRICE_BG_COLOR = :PRICE_BG_COLOR WHERE PARTNER_ID = "
                                          ":PARTNER_ID"));

    // The widgets must exist before open, because showRecord writes into them right after.
    buildForm();
    qPartner->setParam(QStringLiteral("partner_id"), partnerId);
    // The transaction is shared with the rest of the program, so it is started only when nothing
    // else has started it.
    if (!ctx.transaction->isActive())
        ctx.transaction->start();
    qPartner->open();
    showRecord();
    ActionListUpdate();
}

TfmPartnerInfo::~TfmPartnerInfo() = default;

void TfmPartnerInfo::buildForm()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(4);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar->setIconSize(QSize(20, 20));
    layout->addWidget(ToolBar);

    // Creates a toolbar action that is also added to the dialog itself, so its shortcut works
    // while any widget of the card has focus.
    auto action = [this](const QString& name, const QString& caption, const QString& hint,
                         QStyle::StandardPixmap icon) {
        auto* a = new QAction(style()->standardIcon(icon), caption, this);
        a->setObjectName(name);
        if (!hint.isEmpty())
            a->setToolTip(hint);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        return a;
    };
    acSave = action(QStringLiteral("acSave"), QStringLiteral("Сохранить"), QStringLiteral("Сохранить изменения"),
                    QStyle::SP_DialogSaveButton);
    acSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    acCancel = action(QStringLiteral("acCancel"), QStringLiteral("Отмена"), QStringLiteral("Отменить изменения"),
                      QStyle::SP_DialogCancelButton);
    acClose = action(QStringLiteral("acClose"), QStringLiteral("Закрыть"), QString(), QStyle::SP_DialogCloseButton);
    acClose->setShortcut(Qt::Key_Escape);
    // Wraps a handler so an exception shows an error box instead of escaping the signal, and
    // refreshes the actions afterwards unless the handler closed the card.
    auto guard = [this](void (TfmPartnerInfo::*handler)()) {
        return [this, handler] {
            try {
                (this->*handler)();
            } catch (const std::exception& e) {
                core::ShowErrorBox(QString::fromUtf8(e.what()));
            }
            if (!m_closed)
                ActionListUpdate();
        };
    };
    connect(acSave, &QAction::triggered, this, guard(&TfmPartnerInfo::acSaveExecute));
    connect(acCancel, &QAction::triggered, this, guard(&TfmPartnerInfo::acCancelExecute));
    connect(acClose, &QAction::triggered, this, guard(&TfmPartnerInfo::acCloseExecute));
    for (QAction* a : {acSave, acCancel}) {
        ToolBar->addAction(a);
        ToolBar->widgetForAction(a)->setMinimumSize(60, 44);
    }
    ToolBar->addSeparator();
    ToolBar->addAction(acClose);
    ToolBar->widgetForAction(acClose)->setMinimumSize(60, 44);

    auto* form = new QGridLayout;
    form->setContentsMargins(8, 0, 8, 0);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(4);
    layout->addLayout(form, 1);

    // Supplier details are shown only; just the flag, discount and colour widgets below are
    // editable.
    auto readOnly = [this](const QString& name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setReadOnly(true);
        return e;
    };
    edtPartnerName = readOnly(QStringLiteral("edtPartnerName"));
    edtAddress = readOnly(QStringLiteral("edtAddress"));
    edtPhone = readOnly(QStringLiteral("edtPhone"));
    edtEmail = readOnly(QStringLiteral("edtEmail"));
    DBMemo = new QPlainTextEdit(this);
    DBMemo->setObjectName(QStringLiteral("DBMemo"));
    DBMemo->setReadOnly(true);
    DBMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    DBMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DBMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    cbxPriceShowFlag = new QCheckBox(QStringLiteral("Показывать в прайс-листах"), this);
    cbxPriceShowFlag->setObjectName(QStringLiteral("cbxPriceShowFlag"));
    edtSkidka = new QLineEdit(this);
    edtSkidka->setObjectName(QStringLiteral("edtSkidka"));
    edtSkidka->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edtSkidka->setFixedWidth(70);
    ColorBox = new QComboBox(this);
    ColorBox->setObjectName(QStringLiteral("ColorBox"));
    ColorBox->setToolTip(QStringLiteral("Для отмены подсветки выберите Default"));
    ColorBox->setMaxVisibleItems(16);
    ColorBox->setMinimumWidth(160);
    fillColorBox();

    int row = 0;
    // Adds a label and its widget on the next grid row; the notes label aligns to the top because
    // the notes box is several lines high.
    auto add = [&](const QString& caption, QWidget* w) {
        auto* l = new QLabel(caption, this);
        l->setBuddy(w);
        form->addWidget(l, row, 0, Qt::AlignRight | (w == DBMemo ? Qt::AlignTop : Qt::AlignVCenter));
        form->addWidget(w, row, 1);
        ++row;
    };
    add(QStringLiteral("Наименование"), edtPartnerName);
    add(QStringLiteral("Адрес"), edtAddress);
    add(QStringLiteral("Телефон"), edtPhone);
    add(QStringLiteral("Электронная почта"), edtEmail);
    add(QStringLiteral("Дополнительно"), DBMemo);
    // The notes row takes all spare height, keeping the controls below it at the bottom of the
    // fixed-size dialog.
    form->setRowStretch(row - 1, 1);
    form->addWidget(cbxPriceShowFlag, row++, 1);
    auto* laSkidka = new QLabel(QStringLiteral("Скидка"), this);
    laSkidka->setBuddy(edtSkidka);
    form->addWidget(laSkidka, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    form->addWidget(edtSkidka, row++, 1, Qt::AlignLeft);
    auto* laColor = new QLabel(QStringLiteral("Цвет фона в прайсах"), this);
    laColor->setBuddy(ColorBox);
    form->addWidget(laColor, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    form->addWidget(ColorBox, row, 1, Qt::AlignLeft);
    form->setColumnStretch(1, 1);

    // setChecked in showRecord also emits toggled, so m_loading keeps a record load from putting
    // the data set into editing.
    connect(cbxPriceShowFlag, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_loading)
            setFieldFromUser(kShowFlag, on ? 1 : 0);
    });
    // textEdited fires only on user typing, not on setText. Text that does not parse keeps the
    // last valid value in the field but still enters editing, so Save stays enabled and
    // validationError reports the bad text when saving.
    connect(edtSkidka, &QLineEdit::textEdited, this, [this](const QString& text) {
        double value = 0;
        m_skidkaValid = grid::parseNumber(text.trimmed(), &value) && std::isfinite(value);
        if (m_skidkaValid)
            setFieldFromUser(kSkidka, value);
        else
            startEdit();
    });
    // activated fires even when the user picks the entry already shown, so choosing Custom...
    // again reopens the colour dialog.
    connect(ColorBox, &QComboBox::activated, this, [this] {
        if (m_loading)
            return;
        try {
            ColorBoxChange();
        } catch (const std::exception& e) {
            core::ShowErrorBox(QString::fromUtf8(e.what()));
        }
        ActionListUpdate();
    });
}

// Rebuilds the entries with signals blocked: Default first, then every kColors entry in table
// order, then Custom... last.
void TfmPartnerInfo::fillColorBox()
{
    const QSignalBlocker block(ColorBox);
    ColorBox->clear();
    ColorBox->addItem(swatch(QColor()), QStringLiteral("Default"), kNoColor);
    for (const NamedColor& c : kColors) {
        const int number = int(c.number);
        ColorBox->addItem(swatch(ColorFromNumber(number)), QString::fromLatin1(c.name), number);
    }
    // The custom entry starts with no colour; showColor later gives it a number and swatch when a
    // record holds a colour outside the named list.
    ColorBox->addItem(swatch(QColor()), QStringLiteral("Custom..."), kNoColor);
    m_customIndex = ColorBox->count() - 1;
    ColorBox->setItemData(m_customIndex, true, kCustomRole);
}

// Returns the first entry holding colorNumber, or -1. The custom entry is skipped so its last
// remembered colour is never taken for a named one.
int TfmPartnerInfo::colorIndexOf(int colorNumber) const
{
    for (int i = 0; i < ColorBox->count(); ++i) {
        if (i != m_customIndex && ColorBox->itemData(i, kNumberRole).toInt() == colorNumber)
            return i;
    }
    return -1;
}

// Selects the entry for a colour number without emitting activation. No colour selects nothing,
// and an unknown number is put into the custom entry and shown there.
void TfmPartnerInfo::showColor(int colorNumber)
{
    const QSignalBlocker block(ColorBox);
    if (colorNumber == kNoColor) {
        // No colour: nothing is selected, as the card shows it after "Default" was chosen.
        ColorBox->setCurrentIndex(-1);
        return;
    }
    int index = colorIndexOf(colorNumber);
    if (index < 0) {
        // A colour not among the named ones is the custom entry's.
        ColorBox->setItemData(m_customIndex, colorNumber, kNumberRole);
        ColorBox->setItemIcon(m_customIndex, swatch(ColorFromNumber(colorNumber)));
        index = m_customIndex;
    }
    ColorBox->setCurrentIndex(index);
}

// m_loading stays set for the whole copy, so the signals that the widget updates emit write
// nothing back into the record.
void TfmPartnerInfo::showRecord()
{
    m_loading = true;
    const bool has = qPartner->isOpen() && qPartner->recNo() >= 0;
    auto text = [this, has](const char* field) {
        return has ? qPartner->fieldValue(QString::fromLatin1(field)).toString() : QString();
    };
    edtPartnerName->setText(text("PARTNER_NAME"));
    edtAddress->setText(text("PARTNER_ADDRESS"));
    edtPhone->setText(text("PARTNER_PHONE"));
    edtEmail->setText(text("PARTNER_EMAIL"));
    QString memo;
    if (has) {
        const QVariant blob = qPartner->fieldValue(QStringLiteral("BLOB_DATA"));
        // The exchange stores the supplier's notes as Windows-1251 bytes.
        memo = blob.typeId() == QMetaType::QByteArray ? cp1251::decode(blob.toByteArray()) : blob.toString();
    }
    DBMemo->setPlainText(memo);
    cbxPriceShowFlag->setChecked(has && qPartner->fieldValue(kShowFlag).toInt() == 1);
    const QVariant skidka = has ? qPartner->fieldValue(kSkidka) : QVariant();
    // Remembered so acSaveExecute can tell whether the discount really changed and the list must
    // be repriced.
    m_shownSkidka = skidka;
    // Whole percents as they are; a fractional discount is shown as stored, never rounded to a
    // value the list does not use.
    edtSkidka->setText(skidka.isNull() ? QString() : grid::formatNumber(skidka.toDouble(), QStringLiteral("0.##")));
    // The text now matches the record again, so an earlier invalid entry no longer blocks saving.
    m_skidkaValid = true;
    const QVariant color = has ? qPartner->fieldValue(kBgColor) : QVariant();
    showColor(color.isNull() ? kNoColor : color.toInt());
    m_loading = false;
}

bool TfmPartnerInfo::isEditing() const
{
    return qPartner->state() == db::DataSet::Edit;
}

// Enters editing only from browsing with a current row; when already editing, or with no row, only
// the actions are updated.
void TfmPartnerInfo::startEdit()
{
    if (qPartner->isOpen() && qPartner->recNo() >= 0 && qPartner->state() == db::DataSet::Browse)
        qPartner->edit();
    ActionListUpdate();
}

// The value is written only if editing actually started, so with no current row the user's change
// is dropped.
void TfmPartnerInfo::setFieldFromUser(const QString& field, const QVariant& value)
{
    startEdit();
    if (isEditing())
        qPartner->setFieldValue(field, value);
}

// Save and Cancel follow the data set's editing state; Close is always available.
void TfmPartnerInfo::ActionListUpdate()
{
    const bool editing = isEditing();
    acSave->setEnabled(editing);
    acCancel->setEnabled(editing);
    acClose->setEnabled(true);
}

// Reads the chosen entry and stores its number in PRICE_BG_COLOR. Custom... first asks for a
// colour, starting from the custom entry's current one.
void TfmPartnerInfo::ColorBoxChange()
{
    int index = ColorBox->currentIndex();
    if (index == m_customIndex) {
        // In unattended mode no dialog is shown and the choice counts as cancelled.
        const QColor chosen =
            DialogUnattended(QStringLiteral("Цвет"), QString())
                ? QColor()
                : QColorDialog::getColor(ColorFromNumber(ColorBox->itemData(index, kNumberRole).toInt()), this,
                                         QStringLiteral("Цвет"));
        if (!chosen.isValid()) {
            // Nothing chosen: the box goes back to what the record holds.
            const QVariant stored = qPartner->fieldValue(kBgColor);
            showColor(stored.isNull() ? kNoColor : stored.toInt());
            return;
        }
        // A picked colour equal to a named one selects that named entry; any other colour goes
        // into the custom entry, so the index is read again.
        showColor(NumberFromColor(chosen));
        index = ColorBox->currentIndex();
    }
    // Default holds no colour and is stored as such; showRecord later shows it with nothing
    // selected.
    const int number = index < 0 ? kNoColor : ColorBox->itemData(index, kNumberRole).toInt();
    setFieldFromUser(kBgColor, number);
}

// Returns an empty string when the card can be saved; only the discount text is checked.
QString TfmPartnerInfo::validationError() const
{
    if (!m_skidkaValid)
        return QStringLiteral("Ошибка.\nСкидка должна быть числом, например 5 или 7,5.");
    return QString();
}

// Validates first, then posts the edits and commits retaining the shared transaction, so the
// program's other data sets on it stay open.
void TfmPartnerInfo::acSaveExecute()
{
    if (const QString error = validationError(); !error.isEmpty()) {
        core::ShowCustomMessage(error, {core::btnOk}, core::mkError);
        edtSkidka->setFocus();
        return;
    }
    db::Transaction& tr = qPartner->transaction();
    // A new discount reprices every line of the supplier's list in the database, which takes
    // seconds for a large list: the user sees that the program is working, not a frozen card.
    std::unique_ptr<QProgressDialog> progress;
    // The progress window appears only when the discount stored in the edited row differs from the
    // one last shown; flag or colour changes alone save without it.
    if (isEditing() && qPartner->fieldValue(kSkidka) != m_shownSkidka) {
        progress = std::make_unique<QProgressDialog>(
            QStringLiteral("Пересчет цен прайс-листа поставщика со скидкой..."), QString(), 0, 0, this);
        progress->setWindowTitle(windowTitle());
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
        progress->setCancelButton(nullptr);
        progress->show();
        // Lets the progress window paint before the blocking post, while keyboard and mouse input
        // stay excluded.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // A failed statement undoes itself and leaves the card in editing; nothing else of the
    // program's pending work is rolled back for it.
    try {
        if (isEditing())
            qPartner->post();
        // commitRetaining also commits any other pending work on the shared transaction, not only
        // this card's update.
        if (tr.isActive())
            tr.commitRetaining();
    } catch (const std::exception& e) {
        // The progress window closes before the message box so it does not stay over it.
        progress.reset();
        core::ShowCustomMessage(saveErrorText(e), {core::btnOk}, core::mkError);
        return;
    }
    progress.reset();
    // Re-reads the row so the card shows what the database now holds after saving.
    qPartner->refreshRecord();
    showRecord();
}

// Drops the card's edits and shows the stored row again, also clearing an invalid discount text.
void TfmPartnerInfo::acCancelExecute()
{
    // Only the card's own changes go: they were never written, so no rollback is needed.
    qPartner->cancel();
    // The re-read also picks up changes saved by other workstations meanwhile.
    if (qPartner->isOpen())
        qPartner->refreshRecord();
    showRecord();
}

void TfmPartnerInfo::acCloseExecute()
{
    close();
}

// Runs once whichever closing path comes first; any unsaved edits are discarded without asking.
void TfmPartnerInfo::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    qPartner->cancel();
}

// Reached through acClose and the window's close button.
void TfmPartnerInfo::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}

// Reached when the dialog is rejected, for example by Escape handled by the dialog itself.
void TfmPartnerInfo::reject()
{
    FormClose();
    QDialog::reject();
}

// Opens the card modally and deletes it once exec returns; the user's edits are saved only by the
// card's own Save.
void ShowPartnerInfo(QWidget* owner, int partnerId)
{
    std::unique_ptr<TfmPartnerInfo> card(new TfmPartnerInfo(owner, partnerId));
    // Centres the card on the owner's screen, or on the primary screen without an owner; with no
    // screen it keeps its default position.
    if (const QScreen* screen = owner ? owner->screen() : QApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        card->move(desk.center() - QPoint(card->width() / 2, card->height() / 2));
    }
    card->exec();
}

} // namespace zelvo::prices
