#pragma once
// Regional settings: the one place that decides the short date format, the
// long time format and the decimal separator. They follow the system locale,
// except that a C/POSIX locale (a bare session, a service) means Russian,
// because the users and the exchange server's files are Russian.
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

namespace zelvo::core {

struct RegionalSettings {
    QLocale locale;
    QString shortDateFormat; // e.g. "dd.MM.yyyy"
    QString longTimeFormat;  // e.g. "H:mm:ss"
    QChar decimalSeparator;  // e.g. ','
};

// The settings a given system locale leads to.
RegionalSettings RegionalSettingsFor(const QLocale& system);

// The settings of this process (from QLocale::system(), decided once).
const RegionalSettings& Regional();

QString ShortDateFormat();
QString LongTimeFormat();
QChar DecimalSeparator();

QString FormatDate(const QDate& date);
QString FormatTime(const QTime& time);
// Short date, a blank, long time.
QString FormatDateTime(const QDateTime& dateTime);

// The embedded database engine runs in this process and formats money text
// with its numeric locale. When the environment names none (or C/POSIX) and
// Russian is installed, LC_NUMERIC is set to it before the engine starts.
// An explicit LC_ALL is respected. Returns the locale the engine will use.
QString EnsureRussianNumericLocaleForEngine();

} // namespace zelvo::core
