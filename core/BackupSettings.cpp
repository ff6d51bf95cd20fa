/*
 * Reads the backup folder and count from MAIN_SECTION of the configuration file, and checks a
 * count typed by the user.
 */
#include "core/BackupSettings.h"

#include "core/IniFile.h"
#include "platform/base/Error.h"

using namespace Qt::StringLiterals;

namespace zelvo::core {

BackupSettings ReadBackupSettings(const IniFile& ini)
{
    BackupSettings s;
    s.folder = ini.ReadString(u"MAIN_SECTION"_s, QString::fromLatin1(kBackupDirKey), QString()).trimmed();
    const int keep = ini.ReadInteger(u"MAIN_SECTION"_s, QString::fromLatin1(kBackupCountKey), kDefaultBackupKeep);
    // A stored count outside 1 to kMaxBackupKeep, such as 0 or 1000, becomes kDefaultBackupKeep
    // instead of being clamped.
    s.keep = keep >= 1 && keep <= kMaxBackupKeep ? keep : kDefaultBackupKeep;
    return s;
}

int ParseBackupCount(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // Surrounding blanks are dropped first, so " 7 " gives 7; empty or non-digit text fails the
    // toInt check.
    if (!ok || n < 1 || n > kMaxBackupKeep)
        throw Error(u"Число хранимых резервных копий должно быть целым числом от 1 до %1."_s.arg(kMaxBackupKeep));
    return n;
}

} // namespace zelvo::core
