// The configuration file: read every value the way the program does, change
// one, and read it back.
#include "core/IniFile.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>
#include <exception>

using namespace zelvo;

// Reads every key of every section through each typed reader, then writes one value and reads it
// back. A mismatch aborts, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::EnsureApp();
    const QString path = fuzz::WriteInput(data, size, QStringLiteral("Zelvo.ini"));
    // A std::exception from the reader or writer is an accepted outcome for malformed input. Only
    // a crash or the read-back abort counts as a finding.
    try {
        core::IniFile ini(path);
        for (const QString& section : ini.ReadSections()) {
            for (const QString& key : ini.ReadSection(section)) {
                (void)ini.ReadString(section, key, QString());
                (void)ini.ReadInteger(section, key, -7);
                (void)ini.ReadBool(section, key, true);
                // The parse result is discarded; the loop only checks that any stored string can
                // go through it.
                int value = 0;
                (void)core::ParseIniInteger(ini.ReadString(section, key, QString()), &value);
            }
        }
        ini.WriteString(QStringLiteral("DATABASE"), QStringLiteral("IB_DATABASE_NAME"), QStringLiteral("db.fdb"));
        if (ini.ReadString(QStringLiteral("DATABASE"), QStringLiteral("IB_DATABASE_NAME"), QString()) !=
            QStringLiteral("db.fdb"))
            std::abort();
    } catch (const std::exception&) {
    }
    return 0;
}
