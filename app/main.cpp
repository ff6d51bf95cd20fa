// Zelvo: the ordering workstation of a retail pharmacy.
#include "app/DataModule.h"
#include "app/DatabaseSchema.h"
#include "app/MainWindow.h"
#include "app/Screenshot.h"
#include "app/TerminationSignals.h"
#include "browse/Context.h"
#include "browse/Hooks.h"
#include "core/CustomMessage.h"
#include "core/ErrorHandler.h"
#include "core/Locale.h"
#include "core/Paths.h"
#include "core/QtTranslations.h"
#include "exchange/PriceLoadRecovery.h"
#include "exchange/Registration.h"
#include "exchange/UnattendedExchange.h"
#include "orders/Registration.h"
#include "platform/db/FirebirdEnv.h"
#include "platform/grid/DisplayFormat.h"
#include "prices/Registration.h"
#include "receiving/Registration.h"
#include "reports/DataModuleSets.h"
#include "reports/Registration.h"

#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// What every start needs before the database is touched, with or without a
// window.
void PrepareProcess()
{
    // Before anything loads the Firebird client: the embedded engine must find
    // the program's own root (function libraries, character sets).
    zelvo::db::EnsureFirebirdRoot(QCoreApplication::applicationDirPath());
    // The embedded engine formats money text with this process's numeric
    // locale; a system without regional settings gets the Russian ones.
    zelvo::core::EnsureRussianNumericLocaleForEngine();

    QCoreApplication::setOrganizationName(QStringLiteral("Brisol"));
    QCoreApplication::setApplicationName(QStringLiteral("Zelvo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELVO_VERSION));
    zelvo::core::SetApplicationTitle(QStringLiteral("Зелво"));
}

// The work of a start without any window ("Zelvo --exchange" and the like, for a
// timer): a plain core application that needs no display, the data module
// started on the configuration file that remains after the flags, then the work.
// Failures go to standard error unless told otherwise.
int RunWithoutWindow(int argc, char** argv, const QStringList& flags,
                     const std::function<int(zelvo::app::TDM&, const QStringList& flagsGiven)>& work,
                     bool quiet = false)
{
    QCoreApplication app(argc, argv);
    PrepareProcess();
    QStringList arguments = QCoreApplication::arguments().mid(1);
    QStringList given;
    for (const QString& flag : flags)
        if (arguments.removeAll(flag) > 0)
            given << flag;
    zelvo::app::TDM dm;
    if (quiet) {
        dm.SetUnattended([](const QString&) {});
    } else {
        dm.SetUnattended([](const QString& message) {
            const QByteArray text = message.toLocal8Bit() + '\n';
            std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        });
    }
    if (!dm.Start(arguments))
        return 1;
    return work(dm, given);
}

// "Zelvo --exchange [--verbose] [CONFIG]": one exchange run.
int RunExchangeWithoutWindow(int argc, char** argv)
{
    return RunWithoutWindow(argc, argv, {QStringLiteral("--exchange"), QStringLiteral("--verbose")},
                            [](zelvo::app::TDM& dm, const QStringList& given) {
                                zelvo::exchange::UnattendedOptions options;
                                options.verbose = given.contains(QStringLiteral("--verbose"));
                                return zelvo::exchange::RunUnattendedExchange(dm, options);
                            });
}

// "Zelvo --backup [CONFIG]": a verified backup of the configured database.
int RunBackupWithoutWindow(int argc, char** argv)
{
    return RunWithoutWindow(argc, argv, {QStringLiteral("--backup")},
                            [](zelvo::app::TDM& dm, const QStringList&) { return zelvo::app::BackupUnattended(dm); });
}

// "Zelvo --sweep-prices [CONFIG]", started by the program itself in the
// background after a price load was cut off: undoes what the dead load left,
// so the user's first price list does not have to.
int SweepPricesWithoutWindow(int argc, char** argv)
{
    return RunWithoutWindow(
        argc, argv, {QStringLiteral("--sweep-prices")},
        [](zelvo::app::TDM& dm, const QStringList&) {
            try {
                zelvo::exchange::SweepAfterUnfinishedPriceLoad(dm.IBDatabase, dm.IBTransaction,
                                                               zelvo::core::ProgramDir());
            } catch (const std::exception&) {
                return 1;
            }
            return 0;
        },
        true);
}

} // namespace

int main(int argc, char** argv)
{
    // Decided before any application object exists: neither needs a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            const QByteArray usage = zelvo::exchange::UnattendedUsage().toLocal8Bit();
            std::fwrite(usage.constData(), 1, size_t(usage.size()), stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--exchange") == 0)
            return RunExchangeWithoutWindow(argc, argv);
        if (std::strcmp(argv[i], "--backup") == 0)
            return RunBackupWithoutWindow(argc, argv);
        if (std::strcmp(argv[i], "--sweep-prices") == 0)
            return SweepPricesWithoutWindow(argc, argv);
    }

    // The application-wide handler: what no action catches becomes an error
    // box and the program goes on.
    zelvo::core::ZelvoApplication app(argc, argv);
    zelvo::core::InstallQtTranslations(app);
    PrepareProcess();
    // Grids show numbers and dates with the regional settings decided in one place.
    {
        const auto& regional = zelvo::core::Regional();
        auto display = zelvo::grid::DisplayLocale::fromLocale(regional.locale);
        display.decimalSeparator = regional.decimalSeparator;
        display.shortDateFormat = regional.shortDateFormat;
        display.longTimeFormat = regional.longTimeFormat;
        zelvo::grid::setDisplayLocale(display);
    }

    zelvo::app::TDM dm;
    // The report functions are part of the data module's start; the data module's queries that
    // templates name ("DM.qOwner") are freed before the connection.
    std::unique_ptr<QObject> reportDataSets;
    zelvo::app::SetReportFunctionsRegistrar([&reportDataSets](zelvo::app::TDM& module) {
        zelvo::reports::RegisterReportFunctions();
        reportDataSets.reset(zelvo::reports::PublishDataModuleSets(module.IBDatabase, module.IBTransaction, [&module] {
            return zelvo::reports::DataModuleValues{module.ProviderID, module.ZakazTypeID};
        }));
    });
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    if (!dm.Start(arguments))
        return 1;
    if (zelvo::exchange::HasUnfinishedPriceLoad(zelvo::core::ProgramDir(), dm.IBDatabase.databaseName()))
        QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                QStringList{QStringLiteral("--sweep-prices")} + arguments);

    zelvo::app::TfmMain main(dm);
    // The one place the subsystems are wired in: shared editors first, then each folder's windows.
    zelvo::browse::InstallSharedEditors();
    zelvo::orders::RegisterOrdersWindows(main);
    zelvo::prices::RegisterPricesWindows(main);
    zelvo::receiving::RegisterReceivingWindows(main);
    zelvo::exchange::RegisterExchangeWindows(main);
    zelvo::reports::RegisterReportsWindows(main);
    // Every list window works on the data module's connection and opens in the main window.
    zelvo::browse::SetContext({&dm.IBDatabase, &dm.IBTransaction, dm.IniFile.get(), &dm.DebugSQL, main.mdiArea(),
                               dm.IBDatabase.databaseName()});
    main.show();
    zelvo::app::QuitOnTerminationSignals([&main] { main.closeWithoutAsking(); });
    zelvo::app::ArmScreenshotFromEnvironment(main);
    return QApplication::exec();
}
