#pragma once
// Unpacking a program update and putting a new program file in place.
#include <QString>
#include <QStringList>

namespace zelvo::exchange {

inline constexpr char kUpdateArchiveName[] = "Change.zip";
inline constexpr char kNewProgramName[] = "Zelvo.new";
inline constexpr char kOldProgramName[] = "Zelvo.old";

// The unpacked files of one update together may not exceed this.
inline constexpr qint64 kMaxUpdateUnpackedBytes = qint64(1024) * 1024 * 1024;

// Puts every file of the zip archive into folder under its file name alone:
// stored folders are dropped (so "../x" or "/x" lands as "x"), and an entry
// whose name is empty once flattened is skipped. Every entry is read
// completely into a staging folder beside them first, more than
// maxUnpackedBytes in all rejects the archive, and placing is all or nothing:
// a broken archive or a file that cannot be replaced leaves the folder as it
// was. Throws ExchangeFailure with the reason; returns the names put in place.
QStringList UnpackUpdateArchive(const QString& archivePath, const QString& folder,
                                qint64 maxUnpackedBytes = kMaxUpdateUnpackedBytes);

enum class SwapResult { NoNewProgram, Swapped, Failed };

// When folder/Zelvo.new exists: Zelvo.old becomes a copy of programFile and
// Zelvo.new replaces programFile in one rename, so there is a runnable program
// file at every moment. error receives the reason of a failure.
SwapResult SwapProgramFile(const QString& folder, const QString& programFile, QString* error = nullptr);

} // namespace zelvo::exchange
