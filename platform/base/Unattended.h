#pragma once
// Window tests run the program with nobody at the screen. Every dialog the program opens on its
// own asks here first: while a handler is installed (the tests install one), the dialog is not
// shown, the handler hears its title and text, and the caller goes on as if the user had
// cancelled. Without a handler (the program) dialogs show as usual.
#include <QString>

#include <functional>

namespace zelvo {

using UnattendedHandler = std::function<void(const QString& title, const QString& text)>;

// Installs `handler` (an empty one lets dialogs show again) and returns the one it replaces.
UnattendedHandler SetUnattendedHandler(UnattendedHandler handler);

// True when the dialog must not be shown; the handler has then been told of it.
bool DialogUnattended(const QString& title, const QString& text);

} // namespace zelvo
