/*
 * Provides a one-line input dialog with a line edit that can be limited to numbers. In numeric
 * mode, NumericLineEdit sends every way text can enter the field through filtered() before
 * inserting it: typed keys, the Paste shortcut, the context menu's paste, middle-click selection
 * paste and input-method commits. TfmInputQuery builds fixed pixel geometry around that edit, ends
 * with mrOk or mrCancel, and reapplies its caret rule whenever it is shown. CustomInputQuery first
 * asks the dialogs answer queue and runs the dialog modally only when no queued answer exists.
 */
#include "core/InputQuery.h"

#include "core/CustomMessage.h"
#include "core/Locale.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFrame>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include <memory>

namespace zelvo::core {

// The separator is read once, here; only setDecimalSeparator changes it afterwards.
NumericLineEdit::NumericLineEdit(QWidget* parent) : QLineEdit(parent), m_separator(DecimalSeparator()) {}

void NumericLineEdit::setNumericOnly(bool on)
{
    m_numeric = on;
    // Drops and input methods would bring text in past the key filter.
    setAcceptDrops(!on);
    setAttribute(Qt::WA_InputMethodEnabled, !on);
}

QString NumericLineEdit::filtered(const QString& text) const
{
    if (!m_numeric)
        return text;
    // The separator test looks at what stays in the field: a selection is about to be replaced.
    QString kept = this->text();
    if (hasSelectedText())
        kept.remove(selectionStart(), selectedText().size());
    bool hasSeparator = kept.contains(m_separator);
    QString out;
    for (const QChar ch : text) {
        // The range check keeps out digits of other scripts that isDigit accepts.
        if (ch.isDigit() && ch.unicode() < 128) {
            out += ch;
        } else if (ch == QLatin1Char('-')) {
            out += ch;
        } else if (ch == QLatin1Char(',') || ch == QLatin1Char('.') || ch == m_separator) {
            if (!hasSeparator) {
                out += m_separator;
                hasSeparator = true;
            }
        }
    }
    return out;
}

void NumericLineEdit::insertFiltered(const QString& text)
{
    if (isReadOnly())
        return;
    const QString accepted = filtered(text);
    // An empty filter result inserts nothing, so the selection is kept rather than deleted.
    if (!accepted.isEmpty())
        insert(accepted);
}

void NumericLineEdit::pasteFiltered()
{
    insertFiltered(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
}

void NumericLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (!m_numeric) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Without this branch, the Paste shortcut would reach QLineEdit's own paste and skip the
    // filter.
    if (event == QKeySequence::Paste) {
        pasteFiltered();
        event->accept();
        return;
    }
    const QString typed = event->text();
    // Keys without a printable character (Backspace, Delete, arrows, Ctrl+C, Ctrl+A...) edit and
    // move as usual; only characters that would enter the text are filtered.
    if (typed.isEmpty() || !typed.front().isPrint()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString accepted = filtered(typed);
    // Unchanged text goes through the standard handling. A changed result, such as "." turned into
    // ",", is inserted directly, and the event is accepted even when every character was dropped.
    if (accepted == typed)
        QLineEdit::keyPressEvent(event);
    else if (!accepted.isEmpty() && !isReadOnly())
        insert(accepted);
    event->accept();
}

QMenu* NumericLineEdit::createContextMenu()
{
    // In text mode the standard menu is returned untouched.
    QMenu* menu = createStandardContextMenu();
    if (!m_numeric)
        return menu;
    for (QAction* action : menu->actions()) {
        // Qt 6.4 wires the standard menu's paste by name, later versions may use a member pointer:
        // cut whichever link exists and send the action through the filter instead.
        const bool byName = QObject::disconnect(action, SIGNAL(triggered()), this, SLOT(paste()));
        const bool byPointer = QObject::disconnect(action, &QAction::triggered, this, &QLineEdit::paste);
        if (byName || byPointer)
            connect(action, &QAction::triggered, this, &NumericLineEdit::pasteFiltered);
    }
    return menu;
}

void NumericLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu is deleted as soon as exec returns.
    std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(event->globalPos());
}

void NumericLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Middle-click pastes the selection buffer only on platforms that have one; elsewhere, and in
    // text mode, the base handling runs.
    if (m_numeric && event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
        insertFiltered(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void NumericLineEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (!m_numeric) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // Only the committed string is inserted; preedit text is ignored.
    insertFiltered(event->commitString());
    event->accept();
}

TfmInputQuery::TfmInputQuery(const QString& caption, const QString& prompt, bool numericOnly, bool caretAtEnd,
                             const QString& value, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_caretAtEnd(caretAtEnd)
{
    setObjectName(QStringLiteral("fmInputQuery"));
    setWindowTitle(caption);
    QFont f = font();
    f.setPointSize(8);
    setFont(f);
    // The child geometries below are absolute pixels sized for the 8-point font set just above.
    setFixedSize(352, 95);

    pnMain = new QFrame(this);
    pnMain->setObjectName(QStringLiteral("pnMain"));
    pnMain->setFrameShape(QFrame::StyledPanel);
    pnMain->setFrameShadow(QFrame::Raised);
    pnMain->setGeometry(4, 4, 344, 61);

    laPrompt = new QLabel(pnMain);
    laPrompt->setObjectName(QStringLiteral("laPrompt"));
    laPrompt->setTextFormat(Qt::PlainText);
    laPrompt->setWordWrap(true);
    laPrompt->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    laPrompt->setGeometry(10, 4, 322, 25);
    laPrompt->setText(prompt);

    edtValue = new NumericLineEdit(pnMain);
    edtValue->setObjectName(QStringLiteral("edtValue"));
    QFont editFont = edtValue->font();
    editFont.setPointSize(10);
    edtValue->setFont(editFont);
    edtValue->setGeometry(10, 31, 321, 24);
    edtValue->setText(value);
    edtValue->setNumericOnly(numericOnly);

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setGeometry(99, 70, 75, 25);
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, [this] { done(mrOk); });

    btnCancel = new QPushButton(QStringLiteral("&Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(186, 70, 75, 25);
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    edtValue->setFocus();
    placeCaret();

    // The dialog is centred on the primary screen's available area, not on its parent. With no
    // screen, it keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        move(desk.left() + (desk.width() - width()) / 2, desk.top() + (desk.height() - height()) / 2);
    }
}

void TfmInputQuery::reject()
{
    // Escape and closing therefore end with mrCancel, the value the callers test against, rather
    // than QDialog::Rejected.
    done(mrCancel);
}

void TfmInputQuery::placeCaret()
{
    // With caretAtEnd the caret sits after the last character with nothing selected; otherwise the
    // whole text is selected so that typing replaces it.
    if (m_caretAtEnd) {
        edtValue->deselect();
        edtValue->setCursorPosition(edtValue->text().size());
    } else {
        edtValue->selectAll();
    }
}

void TfmInputQuery::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    // Showing a dialog hands its focus widget a Tab focus-in, which selects a line edit's whole
    // text; the caret rule is applied after that.
    if (visible) {
        edtValue->setFocus();
        placeCaret();
    }
}

bool CustomInputQuery(const QString& caption, const QString& prompt, bool numericOnly, bool caretAtEnd, QString& value)
{
    // A queued answer wins over showing the dialog, and `value` stays untouched when that answer
    // is a refusal.
    if (auto answer = dialogs::takeInputAnswer({caption, prompt, value, numericOnly, caretAtEnd})) {
        if (answer->accepted)
            value = answer->text;
        return answer->accepted;
    }
    TfmInputQuery dialog(caption, prompt, numericOnly, caretAtEnd, value, QApplication::activeWindow());
    // Any result other than mrOk counts as cancelled.
    const bool accepted = dialog.exec() == mrOk;
    if (accepted)
        value = dialog.edtValue->text();
    return accepted;
}

} // namespace zelvo::core
