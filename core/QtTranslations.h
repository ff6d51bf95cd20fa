#pragma once
// Qt's own texts (standard buttons, file and colour dialogs, the context menu
// of input fields) in Russian, like the rest of the program.
class QCoreApplication;

namespace zelvo::core {

// Loads Qt's Russian translations (Debian's qt6-translations-l10n) into the
// application. False when they are not installed: Qt's texts stay English.
bool InstallQtTranslations(QCoreApplication& app);

} // namespace zelvo::core
