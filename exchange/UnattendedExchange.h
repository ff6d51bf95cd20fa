#pragma once
// One exchange run without any window, for a nightly timer: the window's
// steps and texts, pane lines on standard output with their date and time,
// failures on standard error. Nothing ever waits for a click.
#include <QString>

#include <cstdio>
#include <functional>

namespace zelvo::core {
class Session;
}
namespace zelvo::dialup {
class DialupService;
}

namespace zelvo::exchange {

struct UnattendedOptions {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    QString programDir;  // empty: the program folder
    QString programFile; // empty: the running executable
    // The dial-up facility for "DIALER"; null: pppd's. With no connection
    // active, the entry named by "CONNECT" is dialled (nobody is there to pick
    // one), waiting for the result; a line that fails is tried three times.
    // What the run dialled it hangs up at its end.
    dialup::DialupService* dialup = nullptr;
    // The wait before a step that met another workstation's uncommitted change is tried
    // again; empty: the run's own (a few seconds).
    std::function<void(int attempt)> conflictWait;
    // Each pane line also tells the seconds since the run began, and the run
    // ends with its length and the process's peak memory: where the time goes.
    bool verbose = false;
};

// Runs one exchange on the session's connection. Returns the process exit
// code: 0 when every step ran, 1 after a failure (its text on err; the
// database as the failed step found it, earlier steps' commits kept).
int RunUnattendedExchange(core::Session& session, const UnattendedOptions& options = {});

// The lines of "--help".
QString UnattendedUsage();

} // namespace zelvo::exchange
