/*
 * A fixed-size dialog asking for a search expression, plus RunF3Dialog, which fills it with the
 * caller's text, runs it modally and hands back the edited text after "Поиск". Before any dialog
 * is built, RunF3Dialog asks the dialogs' input-answer queue; a queued answer replaces the dialog
 * entirely. Each time the dialog shows, it is centered on the primary screen, and the caret goes
 * to the end of the existing text.
 */
#include "browse/TfmF3.h"

#include "core/CustomMessage.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace zelvo::browse {

TfmF3::TfmF3(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("fmF3"));
    setWindowTitle(QStringLiteral("Введите выражение для поиска"));
    QFont base = font();
    base.setPixelSize(11);
    setFont(base);

    laSearch = new QLabel(QStringLiteral("Выражение для поиска"), this);
    laSearch->setObjectName(QStringLiteral("laSearch"));
    edtSearch = new QLineEdit(this);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    QFont larger = base;
    larger.setPixelSize(13);
    edtSearch->setFont(larger);
    laSearch->setBuddy(edtSearch);

    laHint = new QLabel(QStringLiteral("Вы можете ввести несколько фрагментов искомого названия через пробел. "
                                       "Например, БЕЛ БУМА для поиска Бумага белая"),
                        this);
    laHint->setObjectName(QStringLiteral("laHint"));
    laHint->setWordWrap(true);
    QPalette pal = laHint->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 0x80));
    laHint->setPalette(pal);

    btnOk = new QPushButton(QStringLiteral("Поиск"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(laSearch);
    layout->addWidget(edtSearch);
    layout->addWidget(laHint);
    layout->addLayout(buttons);
    // The height is what the layout needs at width 380, so the word-wrapped hint fits; the fixed
    // size keeps the dialog from being resized.
    setFixedSize(380, layout->totalHeightForWidth(380));
}

void TfmF3::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centered on the primary screen's available area rather than on the owner, and again on every
    // show.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TfmF3::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    // Showing hands the edit a Tab focus-in, which selects its whole text; the caret goes after.
    if (visible)
        FormShow();
}

void TfmF3::FormShow()
{
    // Text handed in by the caller is continued, not replaced.
    edtSearch->setFocus();
    edtSearch->deselect();
    edtSearch->setCursorPosition(int(edtSearch->text().size()));
}

// A queued answer changes text only when it is accepted, and its accepted flag is the result. In
// the real dialog, Enter presses "Поиск" as the default button; Escape or "Отмена" returns false
// and leaves text as it was.
bool RunF3Dialog(QWidget* owner, QString& text)
{
    const QString caption = QStringLiteral("Введите выражение для поиска");
    if (auto answer = dialogs::takeInputAnswer({caption, QStringLiteral("Выражение для поиска"), text, false, true})) {
        if (answer->accepted)
            text = answer->text;
        return answer->accepted;
    }
    TfmF3 dialog(owner);
    dialog.edtSearch->setText(text);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    text = dialog.edtSearch->text();
    return true;
}

} // namespace zelvo::browse
