#include "core/ErrorHandler.h"

#include "core/CustomMessage.h"
#include "platform/db/DbErrorText.h"

#include <QFont>
#include <QMessageBox>

namespace zelvo::core {

void ShowErrorBox(const QString& text)
{
    dialogs::ShownMessage record{ApplicationTitle(), text, mkError, {btnOk}, true};
    if (dialogs::takeMessageAnswer(record))
        return;
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ShowException(const std::exception& error, const std::function<QString(const QString& column)>& columnTitle)
{
    if (auto* dbError = dynamic_cast<const db::DbError*>(&error)) {
        ShowErrorBox(db::DbErrorText(*dbError, columnTitle));
        return;
    }
    ShowErrorBox(QString::fromUtf8(error.what()));
}

ZelvoApplication::ZelvoApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The windows' column widths and dialog sizes are pixels measured in the 8-point type of the
    // workstation's system font; in the larger desktop default, dates and numbers lose their ends.
    QFont type = font();
    type.setPointSize(8);
    setFont(type);
}

bool ZelvoApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowErrorBox(QStringLiteral("Неизвестная ошибка."));
    }
    return false;
}

} // namespace zelvo::core
