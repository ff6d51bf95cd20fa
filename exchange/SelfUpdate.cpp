/*
 * Unpacks an update zip into the program folder and swaps a new program file in place of the
 * running one. UnpackUpdateArchive works in two passes. First it reads each kept entry into a
 * numbered file in a temporary staging folder inside the target folder, counting bytes against the
 * limit. Then it moves each staged file over its target and keeps the replaced file in the staging
 * folder, so a failure part-way can be rolled back. The staging folder and whatever is left in it
 * are removed when the QTemporaryDir goes out of scope, on return or throw. SwapProgramFile keeps
 * a copy of the current program as the old file before one rename puts the new file in place.
 */
#include "exchange/SelfUpdate.h"

#include "exchange/ExchangeFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zelvo::exchange {

namespace {

// Turns a libzip error code, as filled in by zip_open, into its message text. The error struct is
// finished afterwards to release what zip_error_strerror built.
QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Discards the archive on every way out of UnpackUpdateArchive, including each throw. For an
// archive opened read-only, discarding writes nothing.
struct ZipCloser {
    zip_t* z;
    ~ZipCloser()
    {
        if (z)
            zip_discard(z);
    }
};

// The file name an entry lands under: its stored folders are dropped, so
// "../x" and "/etc/x" land as "x" in the program folder. Empty for a folder
// entry or a name that is nothing but dots once flattened.
QString entryFileName(const QString& stored)
{
    QString name = stored;
    // Backslashes count as separators as well, so "dir\..\run.sh" flattens to "run.sh".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString file = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    // "C:x" keeps no drive either.
    if (file.size() >= 2 && file.at(1) == QLatin1Char(':'))
        file = file.mid(2);
    // A final part of "." or ".." would name the folder itself or its parent, so such an entry is
    // skipped.
    if (file == QStringLiteral(".") || file == QStringLiteral(".."))
        return {};
    return file;
}

bool replaceFile(const QString& from, const QString& to, QString* error)
{
    // On failure, the errno text becomes the reason. The error pointer may be null when the caller
    // only needs the result.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

QStringList UnpackUpdateArchive(const QString& archivePath, const QString& folder, qint64 maxUnpackedBytes)
{
    int code = 0;
    // The archive is opened read-only. On failure, code receives the libzip error used in the
    // message.
    ZipCloser archive{zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &code)};
    if (!archive.z)
        throw ExchangeFailure(
            QStringLiteral("Не удается открыть архив обновления %1: %2").arg(archivePath, zipErrorText(code)));

    // Every entry name is read before anything is written, so a damaged directory fails while the
    // folder is still untouched.
    const zip_int64_t count = zip_get_num_entries(archive.z, 0);
    struct Entry {
        zip_uint64_t index;
        QString name;
    };
    QList<Entry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* stored = zip_get_name(archive.z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!stored)
            throw ExchangeFailure(
                QStringLiteral("Архив обновления поврежден: %1").arg(QString::fromLocal8Bit(zip_strerror(archive.z))));
        const QString name = entryFileName(QString::fromUtf8(stored));
        // Folder entries flatten to an empty name and are dropped. A kept entry keeps its archive
        // index for zip_fopen_index.
        if (!name.isEmpty())
            entries.append({zip_uint64_t(i), name});
    }

    // Being inside folder keeps every later rename within one file system, and the dot prefix plus
    // random suffix keeps its name apart from the update's files.
    QTemporaryDir staging(QDir(folder).filePath(QStringLiteral(".update-XXXXXX")));
    if (!staging.isValid())
        throw ExchangeFailure(
            QStringLiteral("Не удается распаковать обновление в %1: %2").arg(folder, staging.errorString()));
    QStringList staged;
    qint64 unpacked = 0;
    for (const Entry& e : entries) {
        zip_file_t* in = zip_fopen_index(archive.z, e.index, 0);
        if (!in)
            throw ExchangeFailure(QStringLiteral("Не удается распаковать «%1»: %2")
                                      .arg(e.name, QString::fromLocal8Bit(zip_strerror(archive.z))));
        // Entries are numbered in the staging folder: two entries with one file
        // name (from different stored folders) both unpack, the later one wins.
        const QString target = staging.filePath(QString::number(staged.size()));
        QFile out(target);
        bool ok = out.open(QIODevice::WriteOnly);
        char buffer[65536];
        zip_int64_t n = 0;
        while (ok && (n = zip_fread(in, buffer, sizeof buffer)) > 0) {
            // Counted as the bytes come out, not from the archive's own
            // size fields, which a hostile archive may fake.
            unpacked += n;
            // With the default limit, the total may reach 1073741824 bytes. One byte more throws,
            // and the message shows 1073741824 / 1048576 = 1024 MB.
            if (unpacked > maxUnpackedBytes) {
                zip_fclose(in);
                throw ExchangeFailure(QStringLiteral("Архив обновления отклонен: распакованные файлы больше %1 МБ")
                                          .arg(maxUnpackedBytes / (1024 * 1024)));
            }
            // A short write sets ok to false and ends the loop. n stays positive, so the reported
            // reason comes from out.errorString().
            ok = out.write(buffer, n) == n;
        }
        // The read error text is taken before zip_fclose releases the file it belongs to.
        const QString readError = n < 0 ? QString::fromLocal8Bit(zip_file_strerror(in)) : QString();
        zip_fclose(in);
        out.close();
        if (!ok || n < 0 || out.error() != QFileDevice::NoError)
            throw ExchangeFailure(QStringLiteral("Не удается распаковать «%1»: %2")
                                      .arg(e.name, readError.isEmpty() ? out.errorString() : readError));
        staged.append(target);
    }

    // Placing is all or nothing: every file it replaces is first moved aside
    // into the staging folder, and a failure part-way moves them all back.
    struct Placed {
        QString target;
        QString backup; // empty: there was no file before
    };
    QList<Placed> done;
    auto undo = [&] {
        // Undo walks backwards, which matters when two entries share a name. The second entry's
        // backup (the first entry's new file) is restored first, then the first entry's backup
        // (the original), so the original ends in place.
        for (qsizetype k = done.size() - 1; k >= 0; --k) {
            QFile::remove(done[k].target);
            if (!done[k].backup.isEmpty())
                replaceFile(done[k].backup, done[k].target, nullptr);
        }
    };
    QStringList placed;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QString error;
        const QString target = QDir(folder).filePath(entries[i].name);
        Placed p{target, {}};
        const QFileInfo existing(target);
        // A real folder at the target name aborts the whole placing. A symlink to a folder is
        // moved aside like a file.
        if (existing.isDir() && !existing.isSymLink()) {
            undo();
            throw ExchangeFailure(QStringLiteral("Не удается заменить файл %1: это папка").arg(target));
        }
        // isSymLink also catches a dangling link, for which exists() is false.
        if (existing.exists() || existing.isSymLink()) {
            p.backup = staging.filePath(QStringLiteral("old-") + QString::number(i));
            if (!replaceFile(target, p.backup, &error)) {
                undo();
                throw ExchangeFailure(QStringLiteral("Не удается заменить файл %1: %2").arg(target, error));
            }
        }
        if (!replaceFile(staged[i], target, &error)) {
            // This entry is not in done yet, so its displaced file is put back here before undo
            // handles the earlier ones.
            if (!p.backup.isEmpty())
                replaceFile(p.backup, target, nullptr);
            undo();
            throw ExchangeFailure(QStringLiteral("Не удается заменить файл %1: %2").arg(target, error));
        }
        done.append(p);
        // Placed files are moved into the staging folder's backups, so the list of names put in
        // place reports a shared name once.
        if (!placed.contains(entries[i].name))
            placed.append(entries[i].name);
    }
    return placed;
}

// Returns NoNewProgram and touches nothing when the new file is absent. The old file is removed,
// then the current program is copied rather than renamed, so programFile still exists until the
// final rename replaces it. The new file takes the current program's permissions, or gains owner
// execute bits when there is no current program.
SwapResult SwapProgramFile(const QString& folder, const QString& programFile, QString* error)
{
    const QDir dir(folder);
    const QString newPath = dir.filePath(QString::fromLatin1(kNewProgramName));
    if (!QFileInfo::exists(newPath))
        return SwapResult::NoNewProgram;
    const QString oldPath = dir.filePath(QString::fromLatin1(kOldProgramName));
    // The result is not checked. An old file that cannot be removed makes the copy below fail,
    // since QFile::copy does not overwrite.
    QFile::remove(oldPath);
    QFileInfo program(programFile);
    if (program.exists()) {
        if (!QFile::copy(programFile, oldPath)) {
            if (error)
                *error = QStringLiteral("не удается сохранить %1 как %2").arg(programFile, oldPath);
            return SwapResult::Failed;
        }
        QFile::setPermissions(newPath, program.permissions());
    } else {
        QFile::setPermissions(newPath, QFile::permissions(newPath) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    QString reason;
    if (!replaceFile(newPath, programFile, &reason)) {
        if (error)
            *error = QStringLiteral("не удается заменить %1: %2").arg(programFile, reason);
        return SwapResult::Failed;
    }
    return SwapResult::Swapped;
}

} // namespace zelvo::exchange
