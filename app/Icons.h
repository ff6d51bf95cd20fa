#pragma once
// Pictures of the program's actions: a freely licensed icon theme installed on
// the system (Adwaita), with Qt's built-in pictures where a theme lacks one.
#include <QIcon>
#include <QString>

namespace zelvo::app {

// Chooses an installed icon theme when the desktop named none (a bare X
// session, a kiosk); the desktop's own choice is kept otherwise.
void EnsureIconTheme();

// The theme's icon of that name, or a built-in picture of similar meaning.
QIcon ThemeIcon(const QString& name);

// The program's own picture (a green pharmacy cross), drawn in code so that
// the program needs no image file.
QIcon BuiltInAppIcon();

} // namespace zelvo::app
