#pragma once
// The first start of a freshly installed program: no database configured and
// none in the program folder. A demonstration database is offered so the new
// user sees a working program at once.
#include <QString>

namespace zelvo::app {

// The file name of the demonstration database in the program folder.
QString DemoDatabasePath();

// Asks whether to create the demonstration database when the program folder
// holds none yet; creates it (with progress) when the user agrees. Returns its
// path, or empty when nothing was created (the caller then lets the user pick a
// file). A failure is shown and gives empty too.
QString OfferDemoDatabase();

} // namespace zelvo::app
