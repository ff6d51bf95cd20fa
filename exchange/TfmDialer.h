#pragma once
// The dial-up window "Соединение с сервером": pick a phonebook entry, dial,
// watch the progress; it closes by itself with OK once the connection stands.
// A busy line is dialled again until "Прервать".
#include "exchange/TDialer.h"

#include <QDialog>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zelvo::core {
class IniFile;
}

namespace zelvo::exchange {

class TfmDialer : public QDialog {
    Q_OBJECT
public:
    // FormCreate. The facility outlives the window.
    TfmDialer(dialup::DialupService& service, core::IniFile& ini, QWidget* parent = nullptr);
    // FormDestroy: an active connection is hung up.
    ~TfmDialer() override;

    void acConnectExecute();
    void acDisconnectExecute();
    void DialerStatus(int state, const QString& text, int error);

    // Whether a dial-up connection is active (the exchange's step 2 asks).
    bool IsLocalConnect() { return m_dialer->IsLocalConnect(); }

    QLabel* Label1 = nullptr;
    QComboBox* cbRasEntries = nullptr;
    QPushButton* btnDial = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QPlainTextEdit* Status = nullptr;
    QAction* acConnect = nullptr;
    QAction* acDisconnect = nullptr;

public Q_SLOTS:
    void done(int result) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void bindButton(QAction* action);
    bool readAsync() const;

    core::IniFile& m_ini;
    TDialer* m_dialer = nullptr;
    bool m_pictureRemoved = false;
    bool m_hangingUp = false;
};

} // namespace zelvo::exchange
