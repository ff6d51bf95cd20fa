#pragma once
// One exchange run without any window, for a nightly timer: the window's
// steps and texts, pane lines on standard output with their date and time,
// failures on standard error. Nothing ever waits for a click.
#include <QString>

#include <cstdio>
#include <functional>

namespace zelvo::core { class Session; }

namespace zelvo::exchange {

struct UnattendedOptions {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    QString programDir;   // empty: the program folder
    QString programFile;  // empty: the running executable
    // The dial-up step when "DIALER" is on and no connection is active: dials
    // and returns whether the connection stands. Not set: the run fails with
    // a message saying so (nobody is there to pick an entry).
    std::function<bool(QString* error)> dial;
};

// Runs one exchange on the session's connection. Returns the process exit
// code: 0 when every step ran, 1 after a failure (its text on err; the
// database as the failed step found it, earlier steps' commits kept).
int RunUnattendedExchange(core::Session& session, const UnattendedOptions& options = {});

// The lines of "--help".
QString UnattendedUsage();

} // namespace zelvo::exchange
