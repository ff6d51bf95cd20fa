#pragma once

// The program's one message dialog. Every message and question of the program goes through
// ShowCustomMessage so that titles, buttons and results look and behave the same everywhere.

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace zelvo::core {

// Kind of a message: decides the title suffix and the icon. Passed as a plain integer by callers.
enum MessageKind : int {
    mkMessage = -1,
    mkError = 0,
    mkConfirmation = 1,
    mkAttention = 2,
    mkWarning = 3,
};

// Button codes, in the order the caller wants them shown.
enum MessageButton : unsigned char {
    btnYes = 0,
    btnNo = 1,
    btnOk = 2,
    btnCancel = 3,
};

// Modal results, numbered as the dialogs of the rest of the program expect them.
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrYes = 6,
    mrNo = 7,
};

// The title every message starts with. It is "Зелво" until the main window's caption is known,
// then the program sets it to that caption (see app/). Not QApplication::applicationDisplayName:
// Qt would append that to every window title on X11.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// " - Ошибка" and so on; empty for an unknown kind.
QString MessageKindSuffix(int kind);

// Inserts the line breaks of the message layout: a break after a blank whenever a line has
// collected more than 60 non-blank characters. One blank is appended to the text first, as the
// label has always shown it. "\n" and "\r" both count as line breaks of the caller.
QString WrapMessageText(const QString& text);

// Rounds to the nearest integer, halves to even: the button layout is defined that way.
int RoundHalfEven(double value);

class TfmCustomMessage : public QDialog {
    Q_OBJECT
public:
    // Builds and lays out the whole dialog; exec() shows it. Tests inspect it without exec.
    TfmCustomMessage(const QString& text, const std::vector<MessageButton>& buttons, int kind,
                     const QString& caption = QString(), QWidget* parent = nullptr);

    QLabel* lbMessage = nullptr;
    QLabel* imIcon = nullptr;
    QPushButton* btnYes = nullptr;
    QPushButton* btnNo = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    // The button that Esc presses, or nullptr when Esc does nothing.
    QPushButton* escapeButton() const { return m_escape; }
    QPushButton* buttonFor(MessageButton code) const;

    void reject() override; // the title-bar close button: result 2

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* m_escape = nullptr;
    QPushButton* m_first = nullptr;
};

// Shows the message modally and returns the modal result (mrYes, mrNo, mrOk, mrCancel).
// An empty button list means a single OK. An empty caption means
// ApplicationTitle() + MessageKindSuffix(kind).
int ShowCustomMessage(const QString& text, const std::vector<MessageButton>& buttons = {}, int kind = mkMessage,
                      const QString& caption = QString());

// A plain message box (no ShowCustomMessage layout) titled with the application title, for the
// few notices that do not use the program's own dialog.
void ShowPlainMessage(const QString& text);

} // namespace zelvo::core

// Widget tests must never wait for a click: queued answers are consumed by the next dialogs
// instead of showing them, and every dialog answered that way is recorded. A dialog with neither
// a queued answer nor a fallback goes to the unattended handler (platform/base/Unattended.h)
// when one is installed: it is answered mrCancel (an input query: not accepted) and recorded.
namespace zelvo::dialogs {

using core::MessageButton;
using core::mkMessage;

struct ShownMessage {
    QString title;
    QString text;
    int kind = mkMessage;
    std::vector<MessageButton> buttons;
    bool plainBox = false; // the application's error box or a plain notice
};

struct ShownInput {
    QString caption;
    QString prompt;
    QString value;
    bool numericOnly = false;
    bool caretAtEnd = false;
};

// The next message box (ShowCustomMessage, the error box, a plain notice) returns `result`.
void setNextAnswer(int result);
// The next CustomInputQuery returns `accepted` and, when accepted, sets the value to `text`.
void setNextInput(bool accepted, const QString& text = QString());
// When set, a message with no queued answer returns this instead of being shown, and an input
// query with no queued answer returns false. Lets whole windows run unattended in tests.
void setFallbackAnswer(std::optional<int> result);
// Drops queued answers, the fallback and the records.
void resetAnswers();

const QList<ShownMessage>& shownMessages();
const QList<ShownInput>& shownInputs();

// Internal to the dialogs: take a queued answer for a message / an input, recording the call.
std::optional<int> takeMessageAnswer(const ShownMessage& message);
struct InputAnswer {
    bool accepted = false;
    QString text;
};
std::optional<InputAnswer> takeInputAnswer(const ShownInput& input);

} // namespace zelvo::dialogs
