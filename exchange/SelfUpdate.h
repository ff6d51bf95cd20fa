#pragma once
// Unpacking a program update and putting a new program file in place.
#include <QString>
#include <QStringList>

namespace zelvo::exchange {

inline constexpr char kUpdateArchiveName[] = "Change.zip";
inline constexpr char kNewProgramName[] = "Zelvo.new";
inline constexpr char kOldProgramName[] = "Zelvo.old";

// Puts every file of the zip archive into folder under its file name alone
// (stored folders are dropped), replacing files of the same name. Nothing is
// replaced until every entry was read completely into a staging folder beside
// them, so a broken archive leaves the folder as it was. An entry with an
// absolute path or a ".." part rejects the whole archive. Throws
// ExchangeFailure with the reason; returns the names put in place.
QStringList UnpackUpdateArchive(const QString& archivePath, const QString& folder);

enum class SwapResult { NoNewProgram, Swapped, Failed };

// When folder/Zelvo.new exists: Zelvo.old becomes a copy of programFile and
// Zelvo.new replaces programFile in one rename, so there is a runnable program
// file at every moment. error receives the reason of a failure.
SwapResult SwapProgramFile(const QString& folder, const QString& programFile, QString* error = nullptr);

} // namespace zelvo::exchange
