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

QString zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

struct ZipCloser {
    zip_t* z;
    ~ZipCloser() {
        if (z)
            zip_discard(z);
    }
};

// The file name an entry lands under, or empty for a folder entry. Throws for
// names that try to leave the folder.
QString entryFileName(const QString& stored) {
    QString name = stored;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool drive = name.size() >= 2 && name.at(1) == QLatin1Char(':');
    if (name.startsWith(QLatin1Char('/')) || drive)
        throw ExchangeFailure(QStringLiteral("Архив обновления отклонен: абсолютный путь «%1»").arg(stored));
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part == QStringLiteral(".."))
            throw ExchangeFailure(QStringLiteral("Архив обновления отклонен: путь «%1» выходит из папки").arg(stored));
    const QString file = parts.last();
    if (file == QStringLiteral("."))
        return {};
    return file;
}

bool replaceFile(const QString& from, const QString& to, QString* error) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

QStringList UnpackUpdateArchive(const QString& archivePath, const QString& folder) {
    int code = 0;
    ZipCloser archive{zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &code)};
    if (!archive.z)
        throw ExchangeFailure(QStringLiteral("Не удается открыть архив обновления %1: %2")
                                  .arg(archivePath, zipErrorText(code)));

    const zip_int64_t count = zip_get_num_entries(archive.z, 0);
    struct Entry {
        zip_uint64_t index;
        QString name;
    };
    QList<Entry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* stored = zip_get_name(archive.z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!stored)
            throw ExchangeFailure(QStringLiteral("Архив обновления поврежден: %1")
                                      .arg(QString::fromLocal8Bit(zip_strerror(archive.z))));
        const QString name = entryFileName(QString::fromUtf8(stored));
        if (!name.isEmpty())
            entries.append({zip_uint64_t(i), name});
    }

    QTemporaryDir staging(QDir(folder).filePath(QStringLiteral(".update-XXXXXX")));
    if (!staging.isValid())
        throw ExchangeFailure(QStringLiteral("Не удается распаковать обновление в %1: %2")
                                  .arg(folder, staging.errorString()));
    QStringList staged;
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
        while (ok && (n = zip_fread(in, buffer, sizeof buffer)) > 0)
            ok = out.write(buffer, n) == n;
        const QString readError = n < 0 ? QString::fromLocal8Bit(zip_file_strerror(in)) : QString();
        zip_fclose(in);
        out.close();
        if (!ok || n < 0 || out.error() != QFileDevice::NoError)
            throw ExchangeFailure(QStringLiteral("Не удается распаковать «%1»: %2")
                                      .arg(e.name, readError.isEmpty() ? out.errorString() : readError));
        staged.append(target);
    }

    QStringList placed;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QString error;
        const QString target = QDir(folder).filePath(entries[i].name);
        if (!replaceFile(staged[i], target, &error))
            throw ExchangeFailure(QStringLiteral("Не удается заменить файл %1: %2").arg(target, error));
        if (!placed.contains(entries[i].name))
            placed.append(entries[i].name);
    }
    return placed;
}

SwapResult SwapProgramFile(const QString& folder, const QString& programFile, QString* error) {
    const QDir dir(folder);
    const QString newPath = dir.filePath(QString::fromLatin1(kNewProgramName));
    if (!QFileInfo::exists(newPath))
        return SwapResult::NoNewProgram;
    const QString oldPath = dir.filePath(QString::fromLatin1(kOldProgramName));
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
