// The one entry point of every test binary. Widget tests get the program's
// own application object (with its error handler), the others a core
// application; both on the offscreen platform unless told otherwise, with the
// standard paths in test mode so no test touches the user's own folders.
//
// In widget tests nobody is at the screen: a dialog that no test queued an
// answer for is not shown but fails the running test at once, naming its text
// (platform/base/Unattended.h). A test that drives a real dialog itself says
// so with test::RealDialogs.
#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#ifdef ZELVO_TEST_GUI
#include "core/ErrorHandler.h"
#include "core/QtTranslations.h"
#include "platform/base/Unattended.h"

#include <QMessageBox>
#include <QMetaObject>

namespace {

void failUnexpectedDialog(const QString& title, const QString& text)
{
    ADD_FAILURE() << "unexpected dialog \"" << title.toStdString() << "\": " << text.toStdString();
}

// A message box that reached the screen by another way than the program's dialogs (one of
// Qt's own): the same failure, and the box is closed instead of waiting for a click.
class StrayBoxes : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched); box && box->isModal())
                if (zelvo::DialogUnattended(box->windowTitle(), box->text()))
                    QMetaObject::invokeMethod(box, &QDialog::reject, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace
#endif

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
#ifdef ZELVO_TEST_GUI
    zelvo::core::ZelvoApplication app(argc, argv);
    // Dialogs under test speak Russian like the program's.
    zelvo::core::InstallQtTranslations(app);
    zelvo::SetUnattendedHandler(failUnexpectedDialog);
    StrayBoxes strayBoxes;
    app.installEventFilter(&strayBoxes);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
