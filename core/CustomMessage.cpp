/*
 * Builds and runs the program's message dialog: the text is wrapped, the window is sized from the
 * label and the number of buttons, and the buttons are centred with half-even rounding before the
 * Esc and Enter buttons are chosen. ShowCustomMessage and ShowPlainMessage first ask the answer
 * queue of zelvo::dialogs, and a real window is shown modally only when the queue gives nothing
 * back. One static AnswerState serves both messages and input queries. It hands out queued answers
 * front first, then the fallback, then the unattended handler's cancel, and records every call it
 * answers.
 */
#include "core/CustomMessage.h"

#include "platform/base/Unattended.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <deque>

namespace zelvo::core {

namespace {

// A function-local static, built on first use; SetApplicationTitle overwrites it for every later
// title.
QString& applicationTitleStorage()
{
    static QString title = QStringLiteral("Зелво");
    return title;
}

// The label starts right of the 32-pixel icon placed at x 8.
constexpr int kLabelLeft = 54;
constexpr int kLabelTop = 11;
constexpr int kMaxWidth = 650;
constexpr int kMinWidth = 250;
constexpr int kMinHeight = 110;
constexpr int kButtonHeight = 25;
constexpr int kWrapCount = 60;

// An explicit caption wins outright; otherwise an unknown kind adds an empty suffix, leaving the
// bare application title.
QString messageTitle(int kind, const QString& caption)
{
    if (!caption.isEmpty())
        return caption;
    return ApplicationTitle() + MessageKindSuffix(kind);
}

} // namespace

void SetApplicationTitle(const QString& title)
{
    applicationTitleStorage() = title;
}

QString ApplicationTitle()
{
    return applicationTitleStorage();
}

QString MessageKindSuffix(int kind)
{
    switch (kind) {
    case mkMessage:
        return QStringLiteral(" - Сообщение");
    case mkError:
        return QStringLiteral(" - Ошибка");
    case mkConfirmation:
        return QStringLiteral(" - Подтверждение");
    case mkAttention:
        return QStringLiteral(" - Внимание");
    case mkWarning:
        return QStringLiteral(" - Предупреждение");
    default:
        return QString();
    }
}

// Example: 30 'a', a blank, 31 'b', a blank: at the second blank count is 61, so a break is
// inserted after the first blank and the b-run starts a new line.
QString WrapMessageText(const QString& text)
{
    // The appended blank makes the last word pass the length check too.
    const QString source = text + QLatin1Char(' ');
    QString out;
    // Room for one break per 60 characters, so appending rarely reallocates.
    out.reserve(source.size() + source.size() / kWrapCount + 1);
    int count = 0;            // non-blank characters since the last line break
    qsizetype lastBlank = -1; // index in `out` of the last blank a break may follow
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar ch = source.at(i);
        if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
            // A caller's CR LF is one line break; a label shows "\n" only.
            if (ch == QLatin1Char('\r') && i + 1 < source.size() && source.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1Char('\n');
            count = 0;
            // A blank on an earlier line must never take a break meant for this one.
            lastBlank = -1;
            continue;
        }
        if (ch != QLatin1Char(' ')) {
            ++count;
            out += ch;
            continue;
        }
        // A single word of more than 60 characters with no earlier blank on its line is never
        // broken. The break goes after the earlier blank, moving the long word down.
        if (count > kWrapCount && lastBlank >= 0) {
            out.insert(lastBlank + 1, QLatin1Char('\n'));
            count = 0;
        }
        out += ch;
        // After a break the current blank becomes the candidate: reusing the old one would put a
        // second break beside the first and show an empty line when a very long word follows.
        lastBlank = out.size() - 1;
    }
    return out;
}

// Examples: 2.5 gives 2, 3.5 gives 4, -0.5 gives 0 (floor -1 is odd, so it rounds up).
int RoundHalfEven(double value)
{
    const double floor = std::floor(value);
    const double diff = value - floor;
    long long result = static_cast<long long>(floor);
    if (diff > 0.5 || (diff == 0.5 && (result % 2 != 0)))
        ++result;
    return static_cast<int>(result);
}

TfmCustomMessage::TfmCustomMessage(const QString& text, const std::vector<MessageButton>& buttons, int kind,
                                   const QString& caption, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fmCustomMessage"));
    setWindowTitle(messageTitle(kind, caption));
    QFont f = font();
    f.setPointSize(8);
    setFont(f);

    imIcon = new QLabel(this);
    imIcon->setObjectName(QStringLiteral("imIcon"));
    imIcon->setGeometry(8, 8, 32, 32);
    imIcon->hide();

    lbMessage = new QLabel(this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    // Error texts come from the database and the network: never interpret them as markup.
    lbMessage->setTextFormat(Qt::PlainText);
    // Breaks come only from WrapMessageText, so adjustSize below gives the label the width of its
    // longest line.
    lbMessage->setWordWrap(false);
    lbMessage->setText(WrapMessageText(text));
    lbMessage->move(kLabelLeft, kLabelTop);
    // The label's size after this drives the client width and height below.
    lbMessage->adjustSize();

    // Each button stays hidden until the placement loop shows it; a click ends the modal loop with
    // that button's modal result.
    auto makeButton = [this](const char* name, const QString& label, int width, int result) {
        auto* b = new QPushButton(label, this);
        b->setObjectName(QLatin1String(name));
        b->resize(width, kButtonHeight);
        b->setAutoDefault(true);
        b->hide();
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        return b;
    };
    btnYes = makeButton("btnYes", QStringLiteral("&Да"), 70, mrYes);
    btnNo = makeButton("btnNo", QStringLiteral("&Нет"), 70, mrNo);
    btnOk = makeButton("btnOk", QStringLiteral("OK"), 75, mrOk);
    btnCancel = makeButton("btnCancel", QStringLiteral("&Отмена"), 70, mrCancel);

    std::vector<MessageButton> shown = buttons;
    if (shown.empty())
        shown.push_back(core::btnOk);
    const int highest = static_cast<int>(shown.size()) - 1;
    // The width rule counts a missing list as "no buttons" (-1), the placement as one OK (0).
    const int highestForWidth = buttons.empty() ? -1 : highest;

    // Example: label width 300 gives 374, and three buttons give 260, so the width is 374. No list
    // gives 20 for the button term, so the label or 250 decides. Nothing exceeds 650.
    const int clientWidth =
        std::min(kMaxWidth, std::max({kLabelLeft + lbMessage->width() + 20, 80 * highestForWidth + 100, kMinWidth}));
    // 55 pixels under the label hold the button row; 110 is the least height.
    const int clientHeight = std::max(kLabelTop + lbMessage->height() + 55, kMinHeight);
    setFixedSize(clientWidth, clientHeight);

    bool hasOkCancel = false;
    int yesNoCount = 0;
    for (int i = 0; i <= highest; ++i) {
        const MessageButton code = shown[static_cast<size_t>(i)];
        QPushButton* b = buttonFor(code);
        if (!b)
            continue; // an unknown code keeps its slot empty
        // These counts feed the Esc choice: No answers Esc only in a Yes/No dialog without OK or
        // Cancel.
        if (code == core::btnYes || code == core::btnNo) {
            ++yesNoCount;
        } else {
            hasOkCancel = true;
        }
        const int step = b->width() + 10;
        // Example: width 374, two 70-pixel buttons (step 80, highest 1): (374-70-80)/2 = 112, so
        // lefts 112 and 192.
        const int left = RoundHalfEven((clientWidth - 70 - highest * step) / 2.0 + i * step);
        b->move(left, clientHeight - b->height() - 5);
        b->show();
        // Only slot 0 sets the first button, which gets the focus.
        if (i == 0)
            m_first = b;
    }
    // An empty list showed the implicit single OK, which Esc must answer.
    bool loneOk = buttons.empty();
    if (m_first == nullptr) {
        // Only unknown codes: still offer a way out.
        loneOk = true;
        btnOk->move(RoundHalfEven((clientWidth - 70) / 2.0), clientHeight - kButtonHeight - 5);
        btnOk->show();
        m_first = btnOk;
    }

    // Esc order: Cancel when shown, else a lone OK, else No in a pure Yes/No dialog; otherwise Esc
    // does nothing.
    if (!btnCancel->isHidden())
        m_escape = btnCancel;
    else if (loneOk)
        m_escape = btnOk;
    else if (yesNoCount == 2 && !hasOkCancel && !btnNo->isHidden())
        m_escape = btnNo;

    // Enter presses the focused button; Yes and OK are the dialog's own defaults.
    if (!btnOk->isHidden())
        btnOk->setDefault(true);
    // When OK and Yes are both shown, Yes is set last and becomes the dialog's default.
    if (!btnYes->isHidden())
        btnYes->setDefault(true);
    // Focus is set now for dialogs inspected without exec; showEvent sets it again once shown.
    m_first->setFocus();

    // SP_CustomBase marks "no icon"; mkMessage and unknown kinds keep the icon hidden.
    QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
    switch (kind) {
    case mkError:
        icon = QStyle::SP_MessageBoxCritical;
        break;
    case mkConfirmation:
        icon = QStyle::SP_MessageBoxQuestion;
        break;
    case mkAttention:
        icon = QStyle::SP_MessageBoxInformation;
        break;
    case mkWarning:
        icon = QStyle::SP_MessageBoxWarning;
        break;
    default:
        break;
    }
    if (icon != QStyle::SP_CustomBase) {
        imIcon->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(32, 32));
        imIcon->show();
    }
    // An iconless message centres its label instead of leaving the icon gap.
    if (kind == mkMessage)
        lbMessage->move(RoundHalfEven((clientWidth - lbMessage->width()) / 2.0), kLabelTop);

    // Centred in the primary screen's available area; with no screen the position is left as it
    // is.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        move(desk.left() + (desk.width() - clientWidth) / 2, desk.top() + (desk.height() - clientHeight) / 2);
    }
}

// Returns nullptr for a code outside the four, which the placement loop skips.
QPushButton* TfmCustomMessage::buttonFor(MessageButton code) const
{
    switch (code) {
    case core::btnYes:
        return btnYes;
    case core::btnNo:
        return btnNo;
    case core::btnOk:
        return btnOk;
    case core::btnCancel:
        return btnCancel;
    }
    return nullptr;
}

void TfmCustomMessage::reject()
{
    // Any close that goes through reject ends with mrCancel, whatever buttons are shown.
    done(mrCancel);
}

void TfmCustomMessage::keyPressEvent(QKeyEvent* event)
{
    // Only a bare Esc is handled here; other keys keep QDialog's handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Without a button that answers Esc the key does nothing: the user must choose.
        if (m_escape)
            m_escape->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfmCustomMessage::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Focus is reapplied because showing the window can move it.
    if (m_first)
        m_first->setFocus();
}

int ShowCustomMessage(const QString& text, const std::vector<MessageButton>& buttons, int kind, const QString& caption)
{
    // takeMessageAnswer records this only when it answers; otherwise the real dialog is shown and
    // nothing is recorded.
    dialogs::ShownMessage record{messageTitle(kind, caption), text, kind, buttons, false};
    if (auto answer = dialogs::takeMessageAnswer(record))
        return *answer;
    TfmCustomMessage dialog(text, buttons, kind, caption, QApplication::activeWindow());
    // exec returns the value passed to done() by a button or by reject.
    return dialog.exec();
}

void ShowPlainMessage(const QString& text)
{
    // Recorded as a plain box; the answer's value is ignored, only its presence skips the box.
    dialogs::ShownMessage record{ApplicationTitle(), text, mkMessage, {core::btnOk}, true};
    if (dialogs::takeMessageAnswer(record))
        return;
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace zelvo::core

namespace zelvo::dialogs {
namespace {

// One state serves messages and inputs alike, so a single fallback makes both run without windows.
struct AnswerState {
    std::deque<int> messages;
    std::deque<InputAnswer> inputs;
    std::optional<int> fallback;
    QList<ShownMessage> shownMessages;
    QList<ShownInput> shownInputs;
};

AnswerState& state()
{
    static AnswerState s;
    return s;
}

} // namespace

void setNextAnswer(int result)
{
    state().messages.push_back(result);
}

void setNextInput(bool accepted, const QString& text)
{
    state().inputs.push_back({accepted, text});
}

void setFallbackAnswer(std::optional<int> result)
{
    state().fallback = result;
}

void resetAnswers()
{
    // Assigning a fresh state clears both queues, the fallback and both records at once.
    state() = AnswerState{};
}

const QList<ShownMessage>& shownMessages()
{
    return state().shownMessages;
}

const QList<ShownInput>& shownInputs()
{
    return state().shownInputs;
}

// Order: the queue's front, then the fallback, then the unattended handler. No answer tells the
// caller to show the real dialog.
std::optional<int> takeMessageAnswer(const ShownMessage& message)
{
    AnswerState& s = state();
    std::optional<int> answer;
    if (!s.messages.empty()) {
        answer = s.messages.front();
        s.messages.pop_front();
    } else {
        answer = s.fallback;
    }
    // Nobody answers: under the tests' handler that fails the test with the text instead of
    // waiting for a click, and the caller sees the answer of a closed window.
    if (!answer && DialogUnattended(message.title, message.text))
        answer = core::mrCancel;
    if (answer)
        s.shownMessages.append(message);
    return answer;
}

std::optional<InputAnswer> takeInputAnswer(const ShownInput& input)
{
    AnswerState& s = state();
    std::optional<InputAnswer> answer;
    if (!s.inputs.empty()) {
        answer = s.inputs.front();
        s.inputs.pop_front();
    } else if (s.fallback) {
        answer = InputAnswer{false, QString()};
    } else if (DialogUnattended(input.caption, input.prompt.isEmpty() ? input.value : input.prompt)) {
        answer = InputAnswer{false, QString()};
    }
    if (answer)
        s.shownInputs.append(input);
    return answer;
}

} // namespace zelvo::dialogs
