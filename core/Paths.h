#pragma once
// Where the program keeps its files. The original kept everything beside its
// executable; on Linux that folder is often read-only, so the one decision
// lives here and every other part asks.
#include <QString>

namespace zelvo::core {

// The executable's folder when the user can write there, else the per-user
// data folder (created on first use). No trailing separator.
QString ProgramDir();

// A path in the program folder with the executable's file name: what the
// configuration file name is derived from.
QString ProgramPath();

// The program path with its extension replaced by ".ini" ("Zelvo" gives
// "Zelvo.ini", "zelvo.exe" gives "zelvo.ini").
QString DefaultIniPath();

// The configuration file named on the command line. Only the file-name part
// of the argument counts, so it always names a file inside the program
// folder; an empty argument (or one with no file name) gives the default.
QString ResolveIniPath(const QString& argument);

// Grid column layouts live here.
QString ColumnsDir();

// A file or folder given relative to the program folder ("ZelvoPrice.Ini",
// "in", "out/...").
QString ProgramFile(const QString& relative);

// Tests point the program folder somewhere of their own; an empty string
// returns to the normal decision.
void SetProgramDirForTests(const QString& dir);

} // namespace zelvo::core
