/*
 * Turns SIGTERM and SIGINT into a call of a stored quit function on the Qt event loop. The handler
 * writes one byte into one end of a socket pair. A socket notifier on the other end reads that
 * byte and calls the function.
 */
#include "app/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelvo::app {

namespace {

int g_wake[2] = {-1, -1};
std::function<void()> g_quit;

// Only what is safe in a signal handler: one byte down a socket the event loop watches.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_wake[0], &byte, 1);
}

} // namespace

void QuitOnTerminationSignals(std::function<void()> quit)
{
    g_quit = std::move(quit);
    // The socket pair and the notifier are made only once; a later call just replaces the function
    // and reinstalls the handlers. If socketpair fails, no handler is installed. The write end is
    // made non-blocking, so a full socket cannot stall the handler.
    if (g_wake[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_wake) != 0)
            return;
        ::fcntl(g_wake[0], F_SETFL, O_NONBLOCK);
        auto* notifier = new QSocketNotifier(g_wake[1], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
            char byte = 0;
            [[maybe_unused]] const ssize_t got = ::read(g_wake[1], &byte, 1);
            if (g_quit)
                g_quit();
        });
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace zelvo::app
