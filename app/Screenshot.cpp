#include "app/Screenshot.h"

#include "app/MainWindow.h"
#include "core/CustomMessage.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace zelvo::app {

// Does nothing unless ZELVO_SCREENSHOT is set. Otherwise it starts two timers. After the delay the
// requested window is opened. 1500 ms later the whole primary screen is grabbed into the file, and
// the process ends at once with status 0 on success or 2 on failure.
void ArmScreenshotFromEnvironment(TfmMain& main)
{
    const QString file = qEnvironmentVariable("ZELVO_SCREENSHOT");
    if (file.isEmpty())
        return;
    const QString show = qEnvironmentVariable("ZELVO_SCREENSHOT_SHOW", QStringLiteral("main"));
    // A missing, zero or negative ZELVO_SCREENSHOT_DELAY means 1500 ms. With 3000, for example,
    // the window opens at 3000 ms and the picture is taken at 4500 ms.
    const int delay = qEnvironmentVariableIntValue("ZELVO_SCREENSHOT_DELAY") > 0
                          ? qEnvironmentVariableIntValue("ZELVO_SCREENSHOT_DELAY")
                          : 1500;

    QTimer::singleShot(delay + 1500, qApp, [file] {
        QScreen* screen = QGuiApplication::primaryScreen();
        const bool saved = screen && screen->grabWindow(0).save(file);
        std::fprintf(stderr, "screenshot %s: %s\n", saved ? "saved" : "FAILED", qPrintable(file));
        // _Exit ends the process without destructors or the event loop, so no close question is
        // asked.
        std::_Exit(saved ? 0 : 2);
    });
    QTimer::singleShot(delay, &main, [&main, show] {
        // Any other value, such as the default "main", triggers nothing, so the picture shows the
        // main window as it stands.
        if (show.startsWith(QLatin1String("ac"))) {
            // "acOwner,acProviderZakazType": the windows of these actions, tiled.
            for (const QString& name : show.split(u',', Qt::SkipEmptyParts))
                if (QAction* a = main.action(name.trimmed()))
                    a->trigger();
            main.mdiArea()->tileSubWindows();
        } else if (show == QLatin1String("settings")) {
            main.mnuSettings->trigger();
        } else if (show == QLatin1String("about")) {
            main.acAbout->trigger();
        } else if (show == QLatin1String("message")) {
            QString text = QStringLiteral("Ошибка.\n");
            for (int i = 0; i < 12; ++i)
                text += QStringLiteral("Длинный текст сообщения об ошибке базы данных номер %1 ").arg(i + 1);
            core::ShowCustomMessage(text, {core::btnOk}, core::mkError);
        } else if (show == QLatin1String("close")) {
            main.close();
        }
    });
}

} // namespace zelvo::app
