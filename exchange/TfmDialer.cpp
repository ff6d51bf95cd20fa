/*
 * The dial-up dialog. On construction it reads phonebook entries through a TDialer and preselects
 * the entry saved under CONNECT. The single button fires either the connect or the disconnect
 * action, chosen by its "boundToDisconnect" property. Reports arrive in DialerStatus, which
 * appends the text, gives back the connect state on real errors, redials on a busy line through a
 * zero timer and accepts the dialog once connected. Closing saves the chosen entry, and
 * destruction hangs up an active connection.
 */
#include "exchange/TfmDialer.h"

#include "core/CustomMessage.h"
#include "core/IniFile.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace zelvo::exchange {

namespace {

const QString kMain = QStringLiteral("MAIN_SECTION");

void showDialerError(const QString& text)
{
    core::ShowCustomMessage(text, {core::btnOk}, core::mkError, QStringLiteral("Соединение с сервером"));
}

} // namespace

TfmDialer::TfmDialer(dialup::DialupService& service, core::IniFile& ini, QWidget* parent) : QDialog(parent), m_ini(ini)
{
    setObjectName(QStringLiteral("fmDialer"));
    setWindowTitle(QStringLiteral("Соединение с сервером"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(289, 111);

    Label1 = new QLabel(QStringLiteral("Выберите соединение"), this);
    Label1->setGeometry(8, 4, 180, 16);
    cbRasEntries = new QComboBox(this);
    cbRasEntries->setObjectName(QStringLiteral("cbRasEntries"));
    cbRasEntries->setGeometry(8, 22, 180, 24);
    btnDial = new QPushButton(this);
    btnDial->setObjectName(QStringLiteral("btnDial"));
    btnDial->setGeometry(196, 20, 85, 28);
    btnDial->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    GroupBox1 = new QGroupBox(QStringLiteral("Статус"), this);
    GroupBox1->setGeometry(4, 50, 281, 58);
    auto* box = new QVBoxLayout(GroupBox1);
    box->setContentsMargins(4, 2, 4, 4);
    Status = new QPlainTextEdit(GroupBox1);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setReadOnly(true);
    Status->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->addWidget(Status);

    acConnect = new QAction(QStringLiteral("Звонить"), this);
    acConnect->setObjectName(QStringLiteral("acConnect"));
    acDisconnect = new QAction(QStringLiteral("Прервать"), this);
    acDisconnect->setObjectName(QStringLiteral("acDisconnect"));
    connect(acConnect, &QAction::triggered, this, &TfmDialer::acConnectExecute);
    connect(acDisconnect, &QAction::triggered, this, &TfmDialer::acDisconnectExecute);
    btnDial->setText(acConnect->text());
    connect(btnDial, &QPushButton::clicked, this,
            [this] { (btnDial->property("boundToDisconnect").toBool() ? acDisconnect : acConnect)->trigger(); });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    m_dialer = new TDialer(service, this);
    m_dialer->OnStatus = [this](int state, const QString& text, int error) { DialerStatus(state, text, error); };
    m_dialer->OnError = showDialerError;
    QStringList entries;
    m_dialer->GetEntries(entries);
    if (!entries.isEmpty()) {
        cbRasEntries->addItems(entries);
        // A saved entry missing from the list gives index -1, so no entry is selected.
        cbRasEntries->setCurrentIndex(
            int(entries.indexOf(m_ini.ReadString(kMain, QStringLiteral("CONNECT"), QString()))));
    }
}

TfmDialer::~TfmDialer()
{
    // IsLocalConnect counts any active connection, so this also hangs up one not dialled from this
    // window.
    if (m_dialer->IsLocalConnect())
        m_dialer->HangUp();
    // Cleared so that a report still delivered to the dialer, which lives on as a child until
    // QObject cleanup, no longer reaches this window.
    m_dialer->OnStatus = nullptr;
}

bool TfmDialer::readAsync() const
{
    // ASYNC defaults to true when the key is absent.
    return m_ini.ReadBool(kMain, QStringLiteral("ASYNC"), true);
}

void TfmDialer::bindButton(QAction* action)
{
    // The picture belongs to the first look only.
    if (!m_pictureRemoved) {
        btnDial->setIcon(QIcon());
        m_pictureRemoved = true;
    }
    btnDial->setText(action->text());
    // The property is true only when the button now fires acDisconnect.
    btnDial->setProperty("boundToDisconnect", action == acDisconnect);
}

void TfmDialer::acConnectExecute()
{
    // Events are processed around the change so the disabled list and new caption are painted
    // before Dial starts, which may wait in its own loop.
    QCoreApplication::processEvents();
    const bool async = readAsync();
    cbRasEntries->setEnabled(false);
    bindButton(acDisconnect);
    QCoreApplication::processEvents();
    m_dialer->Dial(cbRasEntries->currentText(), async);
}

void TfmDialer::acDisconnectExecute()
{
    // Reports and a redial still pending from the line being dropped must not
    // start dialling again while the window processes events below.
    m_hangingUp = true;
    // Done resets m_hangingUp on any way out of this method, so a later busy report can redial
    // again.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_hangingUp};
    QCoreApplication::processEvents();
    cbRasEntries->setEnabled(true);
    bindButton(acConnect);
    QCoreApplication::processEvents();
    m_dialer->HangUp();
}

void TfmDialer::DialerStatus(int state, const QString& text, int error)
{
    Status->appendPlainText(text);
    // Port-disconnected and busy-line errors keep the disconnect state; any other nonzero code
    // gives back the entry list and the connect action.
    if (error != 0 && error != dialup::kErrorPortDisconnected && error != dialup::kErrorLineBusy) {
        cbRasEntries->setEnabled(true);
        bindButton(acConnect);
    }
    // During a hang-up, a busy report only shows its text and does not redial.
    if (error == dialup::kErrorLineBusy && !m_hangingUp) {
        cbRasEntries->setEnabled(false);
        bindButton(acDisconnect);
        // The report comes from inside the facility's own notification: the
        // redial starts once that has returned.
        QTimer::singleShot(0, this, [this] {
            // Checked again when the timer fires: a hang-up or a rebind to connect in between
            // cancels the redial.
            if (!m_hangingUp && btnDial->property("boundToDisconnect").toBool())
                m_dialer->Dial(cbRasEntries->currentText(), readAsync());
        });
    }
    // The dialog closes as Accepted, which TfmExNew::dialUp takes as a connection.
    if (state == dialup::kConnected && error == 0)
        accept();
}

void TfmDialer::done(int result)
{
    // FormClose
    if (cbRasEntries->currentIndex() >= 0)
        m_ini.WriteString(kMain, QStringLiteral("CONNECT"), cbRasEntries->currentText());
    QDialog::done(result);
}

void TfmDialer::mousePressEvent(QMouseEvent* event)
{
    // A click on the window's free area dials, as the button does.
    if (event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == nullptr)
        acConnectExecute();
    QDialog::mousePressEvent(event);
}

} // namespace zelvo::exchange
