#pragma once

#include <functional>

namespace zelvo::app {

// SIGTERM and SIGINT end the program as its own exit does, through quit (which closes the main
// window without asking; the data module then commits its work and detaches). The database client
// installs handlers of its own on these signals that leave the process running, so this is called
// once the database is attached, after them.
void QuitOnTerminationSignals(std::function<void()> quit);

} // namespace zelvo::app
