#include "core/IniFile.h"

#include "platform/text/Cp1251.h"

#include <QFile>
#include <QSaveFile>

#include <array>
#include <climits>
#include <cstring>
#include <list>
#include <sys/stat.h>
#include <unistd.h>

// Byte mode: the file holds Windows-1251 and we convert ourselves, so
// SimpleIni must not try any Unicode conversion of its own. Debian's header
// keeps the template bodies behind SI_IMPLEMENTATION; we instantiate them
// here for our own name comparison (and need no ICU from its prebuilt
// library).
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace zelvo::core {

namespace {

// Section and key names compare without regard to case, Cyrillic included,
// as the Windows profile API does; SimpleIni's own folding knows only ASCII.
const std::array<unsigned char, 256>& lowerTable()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            const QString lower = cp1251::decode(&c, 1).toLower();
            const QByteArray back = cp1251::encode(lower);
            t[b] = (lower.size() == 1 && back.size() == 1 && back != "?") ? static_cast<unsigned char>(back[0])
                                                                          : static_cast<unsigned char>(b);
        }
        return t;
    }();
    return table;
}

struct Cp1251NoCase {
    bool operator()(const char* left, const char* right) const
    {
        const auto& lower = lowerTable();
        for (; *left && *right; ++left, ++right) {
            const int l = lower[static_cast<unsigned char>(*left)];
            const int r = lower[static_cast<unsigned char>(*right)];
            if (l != r)
                return l < r;
        }
        return *right != 0;
    }
};

using Ini = CSimpleIniTempl<char, Cp1251NoCase, SI_ConvertA<char>>;

// SimpleIni ends lines with "\n" on this platform; the file is CR LF.
class CrLfWriter : public Ini::OutputWriter {
public:
    QByteArray out;
    void Write(const char* text) override
    {
        for (; *text; ++text) {
            if (*text == '\n' && (out.isEmpty() || out.back() != '\r'))
                out.append('\r');
            out.append(*text);
        }
    }
};

QByteArray toDisk(const QString& text)
{
    // A line break inside a name or value would start a new line in the file
    // and so forge entries; keep every write on its own line.
    QString clean = text;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return cp1251::encode(clean);
}

struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileStamp stampOf(const QByteArray& path)
{
    FileStamp s;
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
    }
    return s;
}

} // namespace

IniWriteError::IniWriteError(const QString& fileName)
    : Error(QStringLiteral("Unable to write to %1").arg(fileName)), m_fileName(fileName)
{}

struct IniFile::Impl {
    QString fileName;
    QByteArray localPath;
    // Duplicate keys are kept so that, as on Windows, the first one in the
    // file is the one read, and the others survive a rewrite.
    Ini ini{false, true, false};
    FileStamp stamp;
    // Comment lines after the last entry, which SimpleIni does not keep.
    QByteArray trailingComments;

    Impl() { ini.SetSpaces(false); } // "key=value", as Windows writes

    void load()
    {
        ini.Reset();
        trailingComments.clear();
        stamp = stampOf(localPath);
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly))
            return;
        const QByteArray data = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return;
        if (ini.LoadData(data.constData(), size_t(data.size())) < 0) {
            ini.Reset();
            return;
        }
        trailingComments = commentsAfterLastEntry(data);
    }

    static QByteArray commentsAfterLastEntry(const QByteArray& data)
    {
        const QList<QByteArray> lines = data.split('\n');
        qsizetype lastEntry = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray t = lines[i].trimmed();
            if (!t.isEmpty() && t[0] != ';' && t[0] != '#')
                lastEntry = i;
        }
        if (lastEntry < 0)
            return {}; // all comments: SimpleIni keeps the leading block itself
        QByteArray tail;
        for (qsizetype i = lastEntry + 1; i < lines.size(); ++i) {
            const QByteArray t = lines[i].trimmed();
            if (!t.isEmpty())
                tail += t + "\r\n";
        }
        return tail;
    }

    // Another window of the program may have changed the file since we read
    // it; take its version before reading or rewriting, so nothing it wrote
    // is lost.
    void refresh()
    {
        if (!(stampOf(localPath) == stamp))
            load();
    }

    bool readOnlyOnDisk() const
    {
        struct stat st {};
        if (::stat(localPath.constData(), &st) != 0)
            return false;
        // The permission bits count even for a superuser, like the read-only
        // attribute of the original platform.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return true;
        return ::access(localPath.constData(), W_OK) != 0;
    }

    void save()
    {
        CrLfWriter writer;
        bool ok = ini.Save(writer, false) >= 0 && !readOnlyOnDisk();
        writer.out += trailingComments;
        if (ok) {
            QSaveFile out(fileName);
            out.setDirectWriteFallback(false);
            // The file may hold the database and mail passwords: the user's alone.
            ok = out.open(QIODevice::WriteOnly) &&
                 out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                 out.write(writer.out) == writer.out.size() && out.commit();
        }
        if (!ok) {
            // Keep mirroring what the file holds.
            load();
            throw IniWriteError(fileName);
        }
        stamp = stampOf(localPath);
    }

    // The spelling already in the file wins, so rewriting "Log_ON" over
    // "Log_on" leaves the file's name alone.
    QByteArray keySpelling(const QByteArray& section, const QByteArray& key) const
    {
        Ini::TNamesDepend keys;
        if (ini.GetAllKeys(section.constData(), keys)) {
            Cp1251NoCase less;
            for (const auto& k : keys)
                if (!less(k.pItem, key.constData()) && !less(key.constData(), k.pItem))
                    return QByteArray(k.pItem);
        }
        return key;
    }
};

IniFile::IniFile(const QString& fileName) : d(std::make_unique<Impl>())
{
    d->fileName = fileName;
    d->localPath = QFile::encodeName(fileName);
    d->load();
}

IniFile::~IniFile() = default;

QString IniFile::FileName() const
{
    return d->fileName;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    d->refresh();
    const QByteArray s = cp1251::encode(section);
    const QByteArray k = cp1251::encode(key);
    const char* value = d->ini.GetValue(s.constData(), k.constData(), nullptr);
    if (!value)
        return def;
    const size_t length = std::min(std::strlen(value), size_t(MaxValueLength));
    return cp1251::decode(value, qsizetype(length));
}

bool ParseDecimalInt(const QString& text, int* value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        if (v > qint64(INT_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return false;
    *value = int(v);
    return true;
}

bool ParseIniInteger(const QString& text, int* value)
{
    if (text.size() > 2 && text[0] == QLatin1Char('0') &&
        (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'))) {
        if (text.size() > 10)
            return false;
        quint32 v = 0;
        for (qsizetype i = 2; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            const int digit = (c >= '0' && c <= '9')   ? c - '0'
                              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                       : -1;
            if (digit < 0)
                return false;
            v = v * 16 + quint32(digit);
        }
        *value = static_cast<int>(v);
        return true;
    }
    return ParseDecimalInt(text, value);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    int value = 0;
    return ParseIniInteger(ReadString(section, key, QString()), &value) ? value : def;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    d->refresh();
    const QByteArray s = toDisk(section);
    const QByteArray k = d->keySpelling(s, toDisk(key));
    const QByteArray v = toDisk(value);
    if (d->ini.SetValue(s.constData(), k.constData(), v.constData(), nullptr, true) < 0) {
        d->load();
        throw IniWriteError(d->fileName);
    }
    d->save();
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::SectionExists(const QString& section) const
{
    d->refresh();
    return d->ini.SectionExists(cp1251::encode(section).constData());
}

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    d->refresh();
    return d->ini.KeyExists(cp1251::encode(section).constData(), cp1251::encode(key).constData());
}

QStringList IniFile::ReadSections() const
{
    d->refresh();
    Ini::TNamesDepend sections;
    d->ini.GetAllSections(sections);
    sections.sort(Ini::Entry::LoadOrder());
    QStringList result;
    for (const auto& s : sections)
        if (*s.pItem)
            result << cp1251::decode(s.pItem, qsizetype(std::strlen(s.pItem)));
    return result;
}

QStringList IniFile::ReadSection(const QString& section) const
{
    d->refresh();
    Ini::TNamesDepend keys;
    d->ini.GetAllKeys(cp1251::encode(section).constData(), keys);
    keys.sort(Ini::Entry::LoadOrder());
    QStringList result;
    for (const auto& k : keys)
        result << cp1251::decode(k.pItem, qsizetype(std::strlen(k.pItem)));
    return result;
}

void IniFile::EraseSection(const QString& section)
{
    d->refresh();
    if (d->ini.Delete(cp1251::encode(section).constData(), nullptr))
        d->save();
}

void IniFile::DeleteKey(const QString& section, const QString& key)
{
    d->refresh();
    if (d->ini.Delete(cp1251::encode(section).constData(), cp1251::encode(key).constData()))
        d->save();
}

} // namespace zelvo::core
