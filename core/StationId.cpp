/*
 * Builds this workstation's identifier from the low 32 bits of the current folder volume's
 * file-system id, written as eight hex digits starting from the lowest byte. A process-wide
 * override, when not empty, replaces it.
 */
#include "core/StationId.h"

#include <sys/statvfs.h>

namespace zelvo::core {

QString StationIdFromSerial(std::uint32_t serial)
{
    static const char digits[] = "0123456789ABCDEF";
    QString id;
    id.reserve(8);
    for (int i = 0; i < 4; ++i) {
        const unsigned byte = (serial >> (8 * i)) & 0xFFu;
        id += QLatin1Char(digits[byte >> 4]);
        id += QLatin1Char(digits[byte & 0xFu]);
    }
    return id;
}

QString GetStationId()
{
    struct statvfs info {};
    if (::statvfs(".", &info) != 0)
        return StationIdFromSerial(0);
    return StationIdFromSerial(static_cast<std::uint32_t>(info.f_fsid & 0xFFFFFFFFu));
}

namespace {
QString& stationOverride()
{
    static QString id;
    return id;
}
} // namespace

QString StationId()
{
    // The override is checked on every call, so setting or clearing it takes effect at once.
    return stationOverride().isEmpty() ? GetStationId() : stationOverride();
}

void SetStationIdOverride(const QString& id)
{
    stationOverride() = id;
}

} // namespace zelvo::core
