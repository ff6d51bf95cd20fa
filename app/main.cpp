// Zelvo: the ordering workstation of a retail pharmacy.
#include "app/DataModule.h"
#include "app/MainWindow.h"
#include "app/Screenshot.h"
#include "core/CustomMessage.h"
#include "core/ErrorHandler.h"
#include "platform/db/FirebirdEnv.h"

#include <QStringList>

int main(int argc, char** argv)
{
    // The application-wide handler: what no action catches becomes an error
    // box and the program goes on.
    zelvo::core::ZelvoApplication app(argc, argv);
    // Before anything loads the Firebird client: the embedded engine must find
    // the program's own root (function libraries, character sets).
    zelvo::db::EnsureFirebirdRoot(QCoreApplication::applicationDirPath());

    QCoreApplication::setOrganizationName(QStringLiteral("Brisol"));
    QCoreApplication::setApplicationName(QStringLiteral("Zelvo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELVO_VERSION));
    zelvo::core::SetApplicationTitle(QStringLiteral("Зелво"));

    zelvo::app::TDM dm;
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    if (!dm.Start(arguments))
        return 1;

    zelvo::app::TfmMain main(dm);
    main.show();
    zelvo::app::ArmScreenshotFromEnvironment(main);
    return QApplication::exec();
}
