/*
 * Modal dialog that lists the owner's points for one price item, each with a quantity field.
 * LoadPoints fills the select statement with numbers, reads every row and builds a label and a
 * numeric field per point at fixed positions inside a scroll box. It then sets the tab order and
 * shrinks the window to fit. After the dialog closes, PointQuantity gives the number typed for a
 * partner. eventFilter lets Enter, Up and Down move between fields and makes Enter press a focused
 * button.
 */
#include "orders/TfmProviderZakazForAll.h"

#include "browse/Context.h"
#include "core/Session.h"
#include "platform/db/DataSet.h"

#include <QDoubleValidator>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>

namespace zelvo::orders {

namespace {

// The window's starting size; LoadPoints may only make it shorter.
constexpr int kDesignWidth = 430;
constexpr int kDesignHeight = 300;

QString quantityText(double value)
{
    // Up to 15 significant digits in the current locale, so 2.5 shows as "2,5" under a
    // comma-decimal locale.
    return QLocale().toString(value, 'g', 15);
}

} // namespace

TfmProviderZakazForAll::TfmProviderZakazForAll(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("TfmProviderZakazForAll"));
    setWindowTitle(QStringLiteral("Заказ - "));
    resize(kDesignWidth, kDesignHeight);

    const browse::Context& ctx = browse::CurrentContext();
    qProviderZakazForAll = new db::DataSet(*ctx.database, *ctx.transaction, this);
    qProviderZakazForAll->setComponentName(QStringLiteral("qProviderZakazForAll"));
    // For every point it sums the quantities already ordered for the price item, counting only
    // current heads of the given type. A from_partner_id of 0 lists all the owner's points.
    m_designSql = QStringLiteral(
        "select par.partner_id, par.partner_name, (select pr.product_name from t_price pr where pr.price_id = "
        ":price_id) as product_name, (select sum(zd.provider_zakaz_count) from t_provider_zakaz_detail zd, "
        "t_provider_zakaz_head zh where zh.provider_zakaz_head_id = zd.provider_zakaz_head_id and zd.price_id = "
        ":price_id and zh.provider_zakaz_current_flag = 1 and zh.provider_zakaz_type_id = :provider_zakaz_type_id "
        "and (zh.from_partner_id = par.partner_id) ) as provider_zakaz_count from t_partner par where (par.owner_id "
        "= :owner_id) and (par.partner_id = :from_partner_id or :from_partner_id = 0) order by owner_id");
    qProviderZakazForAll->setSelectSql(m_designSql);

    auto* layout = new QVBoxLayout(this);
    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    // Not resizable: m_box keeps the size LoadPoints gives it, and scroll bars appear when it is
    // taller than the view.
    ScrollBox->setWidgetResizable(false);
    // Only the fields and buttons take the focus: Enter walks from the last field to "Сохранить".
    ScrollBox->setFocusPolicy(Qt::NoFocus);
    m_box = new QWidget;
    ScrollBox->setWidget(m_box);
    layout->addWidget(ScrollBox, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // With auto-default off, a focused button does not catch Enter by itself; eventFilter decides
    // what Enter does.
    btnSave->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, &TfmProviderZakazForAll::btnSaveClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    btnSave->installEventFilter(this);
    btnCancel->installEventFilter(this);

    // Centred on the primary screen when one exists.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfmProviderZakazForAll::LoadPoints(int priceId, int zakazTypeId, int pointFilter)
{
    const core::Session* session = core::CurrentSession();
    qProviderZakazForAll->close();
    QString sql = qProviderZakazForAll->selectSql();
    // Each token is replaced case-insensitively by a number. For example, pointFilter 0 makes
    // ":from_partner_id = 0" true, so every point is listed.
    sql.replace(QStringLiteral(":owner_id"), QString::number(session ? session->ProviderID : 0), Qt::CaseInsensitive);
    sql.replace(QStringLiteral(":price_id"), QString::number(priceId), Qt::CaseInsensitive);
    sql.replace(QStringLiteral(":provider_zakaz_type_id"), QString::number(zakazTypeId), Qt::CaseInsensitive);
    sql.replace(QStringLiteral(":from_partner_id"), QString::number(pointFilter), Qt::CaseInsensitive);
    qProviderZakazForAll->setSelectSql(sql);
    qProviderZakazForAll->open();
    // Every row is fetched so that rowCount counts them all before the fields are built.
    qProviderZakazForAll->fetchAll();

    const int rows = qProviderZakazForAll->rowCount();
    const QString product =
        rows > 0 ? qProviderZakazForAll->value(0, QStringLiteral("PRODUCT_NAME")).toString() : QString();
    setWindowTitle(QStringLiteral("Заявка на - \"") + product + QLatin1Char('"'));

    // Widgets from an earlier load are deleted before the new rows are built.
    qDeleteAll(m_labels);
    qDeleteAll(m_fields);
    m_labels.clear();
    m_fields.clear();
    m_ids.clear();
    int top = 0;
    QLabel* last = nullptr;
    for (int row = 0; row < rows; ++row) {
        auto* label = new QLabel(qProviderZakazForAll->value(row, QStringLiteral("PARTNER_NAME")).toString(), m_box);
        // Rows step by 31 pixels: a label at top+10, a 21-pixel field beside it, and top moves to
        // the field's bottom. So the rows start at y = 10, 41, 72.
        label->setGeometry(10, top + 10, 200, 21);
        auto* field = new QLineEdit(m_box);
        // Accepts 0 up to 1e12 with at most four decimals.
        auto* validator = new QDoubleValidator(0, 1e12, 4, field);
        validator->setNotation(QDoubleValidator::StandardNotation);
        field->setValidator(validator);
        field->setGeometry(220, label->y(), 150, 21);
        const QVariant have = qProviderZakazForAll->value(row, QStringLiteral("PROVIDER_ZAKAZ_COUNT"));
        const double count = have.isNull() ? 0.0 : have.toDouble();
        // An existing sum is shown as it is; a null or zero sum shows DefaultCount instead.
        field->setText(count != 0.0 ? quantityText(count) : QString::number(DefaultCount));
        const int partnerId = qProviderZakazForAll->value(row, QStringLiteral("PARTNER_ID")).toInt();
        // fieldOf finds the field through this property.
        field->setProperty("PartnerId", partnerId);
        field->installEventFilter(this);
        m_labels << label;
        m_fields << field;
        m_ids << partnerId;
        top = field->y() + field->height();
        last = label;
    }
    // The box is 380 wide and ends 10 pixels below the last field.
    m_box->resize(380, top + 10);
    for (QWidget* w : std::as_const(m_labels))
        w->show();
    for (QWidget* w : std::as_const(m_fields))
        w->show();
    if (last) {
        // The scroll box is to show the rows down to the last label and a button's height below
        // it; the rest of the window (buttons, margins) keeps its own height.
        const QMargins margins = layout()->contentsMargins();
        const int rest = margins.top() + margins.bottom() + std::max(0, layout()->spacing()) +
                         btnSave->sizeHint().height() + 2 * ScrollBox->frameWidth();
        // For example, with one row (label at 10), a 23-pixel button and a rest of 49, wanted is
        // 92, and the window shrinks to it; it never grows.
        const int wanted = last->y() + btnSave->sizeHint().height() + rest + 10;
        if (wanted < height())
            resize(width(), wanted);
    }
    // Made after the buttons, the fields would follow them in the focus chain.
    QWidget* previous = nullptr;
    for (QLineEdit* field : std::as_const(m_fields)) {
        if (previous)
            setTabOrder(previous, field);
        previous = field;
    }
    if (previous) {
        setTabOrder(previous, btnSave);
        setTabOrder(btnSave, btnCancel);
    }
    // With a single point the save button is the default one.
    btnSave->setDefault(rows == 1);
    if (!m_fields.isEmpty()) {
        m_fields.first()->setFocus();
        m_fields.first()->selectAll();
    }
}

// Linear search; returns null for a partner that has no row.
QLineEdit* TfmProviderZakazForAll::fieldOf(int partnerId) const
{
    for (QLineEdit* field : m_fields)
        if (field->property("PartnerId").toInt() == partnerId)
            return field;
    return nullptr;
}

double TfmProviderZakazForAll::PointQuantity(int partnerId) const
{
    const QLineEdit* field = fieldOf(partnerId);
    // A partner without a row counts as 0.
    if (!field)
        return 0.0;
    QString text = field->text().trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    // Commas become dots and ordinary and no-break spaces are removed before parsing, so "1 234,5"
    // reads as 1234.5.
    const double value = text.remove(QChar(0x00A0)).remove(QLatin1Char(' ')).toDouble(&ok);
    // Empty or unparsable text throws, naming the point's label and the text as typed.
    if (!ok)
        throw std::runtime_error(
            QStringLiteral("Количество для \"%1\" не указано или не является числом: '%2'")
                .arg(m_labels.value(int(m_fields.indexOf(const_cast<QLineEdit*>(field))))->text(), field->text())
                .toStdString());
    return value;
}

void TfmProviderZakazForAll::btnSaveClick()
{
    // Only closes with the accepted result; nothing is read or stored here.
    accept();
}

bool TfmProviderZakazForAll::eventFilter(QObject* watched, QEvent* event)
{
    // A quantity field that gets the focus is scrolled into view.
    if (event->type() == QEvent::FocusIn)
        if (auto* field = qobject_cast<QLineEdit*>(watched); field && m_fields.contains(field))
            ScrollBox->ensureWidgetVisible(field);
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Auto-default is off, so Enter on a focused button presses it here.
    if (enter && watched == btnSave) {
        btnSave->click();
        return true;
    }
    if (enter && watched == btnCancel) {
        btnCancel->click();
        return true;
    }
    // With a single field, Enter saves at once.
    if (enter && m_fields.size() == 1 && watched == m_fields.first()) {
        btnSave->click();
        return true;
    }
    // Elsewhere, Enter and Down move forward through the tab order and Up moves back; other keys
    // pass through unchanged.
    if (enter || key == Qt::Key_Down) {
        focusNextChild();
        return true;
    }
    if (key == Qt::Key_Up) {
        focusPreviousChild();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace zelvo::orders
