/*
 * Decides once per process which locale, short date format, long time format and decimal separator
 * the program uses, and formats dates and times with them. RegionalSettingsFor maps a given locale
 * to settings. Regional applies it to QLocale::system() and caches the result, and every accessor
 * and Format function reads that cache. EnsureRussianNumericLocaleForEngine is separate: it works
 * only from environment variables and may set LC_NUMERIC for the current process.
 */
#include "core/Locale.h"

#include <locale.h>

namespace zelvo::core {

RegionalSettings RegionalSettingsFor(const QLocale& system)
{
    RegionalSettings s;
    // A system locale of C or POSIX reports QLocale::C, and it is replaced by Russian/Russia.
    const bool posix = system.language() == QLocale::C;
    s.locale = posix ? QLocale(QLocale::Russian, QLocale::Russia) : system;
    if (s.locale.language() == QLocale::Russian) {
        // What a Russian Windows shows; Qt's own long format adds the zone.
        s.shortDateFormat = QStringLiteral("dd.MM.yyyy");
        s.longTimeFormat = QStringLiteral("H:mm:ss");
        s.decimalSeparator = QLatin1Char(',');
        return s;
    }
    s.shortDateFormat = s.locale.dateFormat(QLocale::ShortFormat);
    // Long time without the time zone, as the original platform shows it.
    QString time = s.locale.timeFormat(QLocale::LongFormat);
    // Removing every 't' drops the time-zone field, and simplified() then collapses the blank it
    // leaves. For example, "HH:mm:ss t" becomes "HH:mm:ss".
    time.remove(QLatin1Char('t'));
    s.longTimeFormat = time.simplified();
    const QString point = s.locale.decimalPoint();
    // An empty decimal point falls back to '.'; otherwise only its first character is kept.
    s.decimalSeparator = point.isEmpty() ? QLatin1Char('.') : point.at(0);
    return s;
}

const RegionalSettings& Regional()
{
    // A function-local static is built on the first call only, so a later change of the system
    // locale is not seen.
    static const RegionalSettings settings = RegionalSettingsFor(QLocale::system());
    return settings;
}

QString ShortDateFormat()
{
    return Regional().shortDateFormat;
}

QString LongTimeFormat()
{
    return Regional().longTimeFormat;
}

QChar DecimalSeparator()
{
    return Regional().decimalSeparator;
}

QString FormatDate(const QDate& date)
{
    return date.toString(ShortDateFormat());
}

QString FormatTime(const QTime& time)
{
    return time.toString(LongTimeFormat());
}

QString FormatDateTime(const QDateTime& dateTime)
{
    return FormatDate(dateTime.date()) + QLatin1Char(' ') + FormatTime(dateTime.time());
}

QString EnsureRussianNumericLocaleForEngine()
{
    auto env = [](const char* name) { return qEnvironmentVariable(name); };
    const QString all = env("LC_ALL");
    // A non-empty LC_ALL is returned unchanged, and nothing is set.
    if (!all.isEmpty())
        return all;
    QString numeric = env("LC_NUMERIC");
    if (numeric.isEmpty())
        numeric = env("LANG");
    // "C", "POSIX" and names such as "C.UTF-8" count as no locale, so the Russian candidates are
    // tried.
    if (!numeric.isEmpty() && numeric != QLatin1String("C") && numeric != QLatin1String("POSIX") &&
        !numeric.startsWith(QLatin1String("C.")))
        return numeric;
    for (const char* candidate : {"ru_RU.UTF-8", "ru_RU.CP1251"}) {
        // A successful newlocale shows that the candidate is installed. The handle only serves as
        // a probe and is freed at once.
        if (locale_t l = newlocale(LC_NUMERIC_MASK, candidate, locale_t(nullptr))) {
            freelocale(l);
            qputenv("LC_NUMERIC", candidate);
            return QString::fromLatin1(candidate);
        }
    }
    // When no candidate is installed, the result is the environment's value if there is one, else
    // "C".
    return numeric.isEmpty() ? QStringLiteral("C") : numeric;
}

} // namespace zelvo::core
