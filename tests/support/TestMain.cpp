// The one entry point of every test binary. Widget tests get the program's
// own application object (with its error handler), the others a core
// application; both on the offscreen platform unless told otherwise, with the
// standard paths in test mode so no test touches the user's own folders.
#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#ifdef ZELVO_TEST_GUI
#include "core/ErrorHandler.h"
#include "core/QtTranslations.h"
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
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
