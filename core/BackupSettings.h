#pragma once
// Where backups of the database go and how many are kept: two keys of the
// configuration file, set in the settings window.
#include <QString>

namespace zelvo::core {

class IniFile;

inline constexpr char kBackupDirKey[] = "BACKUP_DIR";
inline constexpr char kBackupCountKey[] = "BACKUP_COUNT";
inline constexpr int kDefaultBackupKeep = 14;
inline constexpr int kMaxBackupKeep = 999;

struct BackupSettings {
    QString folder; // empty: "backup" beside the database
    int keep = kDefaultBackupKeep;
};

// A missing or unusable count reads as the default.
BackupSettings ReadBackupSettings(const IniFile& ini);
// The count as typed: a whole number from 1 to kMaxBackupKeep, else an Error
// whose text says so.
int ParseBackupCount(const QString& text);

} // namespace zelvo::core
