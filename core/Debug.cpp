/*
 * Builds the modal SQL trace window and shows a data set's select statement in it. TfmDebug lays
 * out a top strip holding the OK button above a read-only, wrapping text area, and centres itself
 * on the primary screen's available area. ShowSQLDebug builds the caption with DebugCaption and
 * first offers the caption and the statement to dialogs::takeMessageAnswer. It opens the window
 * only when that returns false.
 */
#include "core/Debug.h"

#include "core/CustomMessage.h"
#include "platform/db/DataSet.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace zelvo::core {

TfmDebug::TfmDebug(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fmDebug"));
    resize(483, 351);

    pnTop = new QFrame(this);
    pnTop->setObjectName(QStringLiteral("pnTop"));
    btnOk = new QPushButton(QStringLiteral("OK"), pnTop);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    auto* top = new QHBoxLayout(pnTop);
    top->setContentsMargins(4, 4, 4, 4);
    top->addWidget(btnOk);
    top->addStretch(1);

    memDebug = new QPlainTextEdit(this);
    memDebug->setObjectName(QStringLiteral("memDebug"));
    memDebug->setReadOnly(true);
    memDebug->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette pal = memDebug->palette();
    pal.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    memDebug->setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnTop);
    layout->addWidget(memDebug, 1);

    // Esc closes through QDialog::reject; OK the same way.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    // Centring uses the size set by resize above. Without a primary screen, the dialog keeps its
    // default position.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

QString DebugCaption(const db::DataSet& dataSet)
{
    return dataSet.componentName() + QStringLiteral(" - SelectSQL.Open");
}

void ShowSQLDebug(QWidget* view, const db::DataSet& dataSet)
{
    const QString caption = DebugCaption(dataSet);
    const QString sql = dataSet.selectSql();
    // A true answer means the answer queue took the message, so no window is shown.
    if (dialogs::takeMessageAnswer({caption, sql, mkMessage, {btnOk}, false}))
        return;
    // The window lives on the stack, and exec blocks until OK or Esc closes it.
    TfmDebug window(view);
    window.setWindowTitle(caption);
    window.memDebug->setPlainText(sql);
    window.exec();
}

} // namespace zelvo::core
