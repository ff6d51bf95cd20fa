/*
 * Checks when EnsureRussianNumericLocaleForEngine sets LC_NUMERIC to ru_RU.UTF-8. An explicit
 * LC_ALL, an explicit LC_NUMERIC or a LANG other than C leaves it as it was. Unset variables, C
 * and POSIX count as naming no locale, and then the Russian locale is set, but only if it is
 * installed; otherwise the value stays unchanged.
 */
#include "core/Locale.h"

#include <gtest/gtest.h>
#include <locale.h>

using zelvo::core::EnsureRussianNumericLocaleForEngine;

namespace {

bool russianInstalled()
{
    // newlocale returns null when the locale is not installed. A non-null handle is freed at once,
    // since only its existence matters.
    locale_t l = newlocale(LC_NUMERIC_MASK, "ru_RU.UTF-8", locale_t(nullptr));
    if (l)
        freelocale(l);
    return l != nullptr;
}

void setEnv(const char* all, const char* numeric, const char* lang)
{
    // A null value unsets the variable, so each case starts from exactly the three settings it
    // lists.
    auto put = [](const char* name, const char* value) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    };
    put("LC_ALL", all);
    put("LC_NUMERIC", numeric);
    put("LANG", lang);
}

} // namespace

TEST(EngineNumericLocale, RussianOnlyWhereTheEnvironmentNamesNone)
{
    struct Case {
        const char* all;
        const char* numeric;
        const char* lang;
        const char* expectNumeric;
    };
    const bool ru = russianInstalled();
    const Case cases[] = {
        {"de_DE.UTF-8", nullptr, nullptr, nullptr},   // an explicit LC_ALL is the user's choice
        {nullptr, "en_US.UTF-8", "C", "en_US.UTF-8"}, // so is an explicit LC_NUMERIC
        {nullptr, nullptr, "en_GB.UTF-8", nullptr},   // and a real LANG
        {nullptr, nullptr, "C", ru ? "ru_RU.UTF-8" : nullptr},
        {nullptr, nullptr, nullptr, ru ? "ru_RU.UTF-8" : nullptr},
        {nullptr, "POSIX", nullptr, ru ? "ru_RU.UTF-8" : "POSIX"},
    };
    for (const Case& c : cases) {
        setEnv(c.all, c.numeric, c.lang);
        EnsureRussianNumericLocaleForEngine();
        const QByteArray now = qgetenv("LC_NUMERIC");
        // An unset LC_NUMERIC reads back as an empty array, which is what a null expectation
        // becomes.
        EXPECT_EQ(now, QByteArray(c.expectNumeric ? c.expectNumeric : ""))
            << (c.all ? c.all : "-") << " " << (c.numeric ? c.numeric : "-") << " " << (c.lang ? c.lang : "-");
    }
}
