#pragma once
// The workstation's configuration file with the reading and writing rules of
// the Windows profile API the program was designed around: case-insensitive
// names, integer text in decimal or 0x-hex, booleans as integers, values cut
// at 2047 characters, every write on disk at once. On disk the file is
// Windows-1251 with CR LF line ends.
#include "platform/base/Error.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace zelvo::core {

// A write the file system refused. The text is the one the users know from
// the original program: "Unable to write to <file name>".
class IniWriteError : public Error {
public:
    explicit IniWriteError(const QString& fileName);
    QString fileName() const { return m_fileName; }

private:
    QString m_fileName;
};

class IniFile {
public:
    // A missing, unreadable or malformed file reads as empty; nothing throws.
    explicit IniFile(const QString& fileName);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    QString FileName() const;

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    // Each write replaces the file atomically and throws IniWriteError when
    // the file or its folder cannot be written; the object then keeps the
    // values the file still holds.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const; // key names, file order
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);

    // The longest value a reader gets, in characters.
    static constexpr int MaxValueLength = 2047;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Integer text as the configuration file reads it: optional sign and decimal
// digits, or "0x"/"0X" and up to eight hex digits (taken as 32 bits, so
// 0xFFFFFFFF is -1). Anything else, including blanks or overflow, is not a
// number and gives false.
// Plain decimal with an optional sign, within int's range.
bool ParseDecimalInt(const QString& text, int* value);

bool ParseIniInteger(const QString& text, int* value);

} // namespace zelvo::core
