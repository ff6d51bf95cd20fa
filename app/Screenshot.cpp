#include "app/Screenshot.h"

#include "app/MainWindow.h"
#include "core/CustomMessage.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace zelvo::app {

namespace {

// A child window with its own "Действия" menu, to see the menu take its place.
class SampleChild : public QTextEdit, public IChildActions {
public:
    explicit SampleChild(const QString& title)
        : menu_(QStringLiteral("Действия"))
    {
        setWindowTitle(title);
        menu_.addAction(QStringLiteral("Обновить"));
        menu_.addAction(QStringLiteral("Удалить"));
        setPlainText(title);
    }
    QMenu* actionsMenu() override { return &menu_; }

private:
    QMenu menu_;
};

} // namespace

void ArmScreenshotFromEnvironment(TfmMain& main)
{
    const QString file = qEnvironmentVariable("ZELVO_SCREENSHOT");
    if (file.isEmpty())
        return;
    const QString show = qEnvironmentVariable("ZELVO_SCREENSHOT_SHOW", QStringLiteral("main"));
    const int delay = qEnvironmentVariableIntValue("ZELVO_SCREENSHOT_DELAY") > 0
        ? qEnvironmentVariableIntValue("ZELVO_SCREENSHOT_DELAY")
        : 1500;

    QTimer::singleShot(delay + 1500, qApp, [file] {
        QScreen* screen = QGuiApplication::primaryScreen();
        const bool saved = screen && screen->grabWindow(0).save(file);
        std::fprintf(stderr, "screenshot %s: %s\n", saved ? "saved" : "FAILED", qPrintable(file));
        std::_Exit(saved ? 0 : 2);
    });
    QTimer::singleShot(delay, &main, [&main, show] {
        if (show == QLatin1String("children")) {
            main.addChild(new SampleChild(QStringLiteral("Прайс-лист (пример)")));
            main.addChild(new SampleChild(QStringLiteral("Заявки (пример)")));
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
