/*
 * Keeps the program-wide Context in one function-local static: SetContext copies the whole struct
 * over it, and CurrentContext and the settings helpers read that copy. Each helper checks the
 * settings-file pointer on every call, falling back to the default or to false while none is set.
 */
#include "browse/Context.h"

#include "core/ErrorHandler.h"
#include "core/IniFile.h"

namespace zelvo::browse {

namespace {
Context& storage()
{
    static Context context;
    return context;
}
} // namespace

void SetContext(const Context& context)
{
    storage() = context;
}

const Context& CurrentContext()
{
    return storage();
}

int ReadIniInteger(const QString& section, const QString& key, int def)
{
    core::IniFile* ini = storage().iniFile;
    return ini ? ini->ReadInteger(section, key, def) : def;
}

bool ReadIniBool(const QString& section, const QString& key, bool def)
{
    core::IniFile* ini = storage().iniFile;
    return ini ? ini->ReadBool(section, key, def) : def;
}

bool WriteIniInteger(const QString& section, const QString& key, int value)
{
    core::IniFile* ini = storage().iniFile;
    if (!ini)
        return false;
    try {
        ini->WriteInteger(section, key, value);
        return true;
    } catch (const core::IniWriteError& e) {
        core::ShowErrorBox(e.message());
        return false;
    }
}

} // namespace zelvo::browse
