#pragma once
// The station identifier the exchange server knows this workstation by.
#include <QString>
#include <cstdint>

namespace zelvo::core {

// The serial's four bytes from the least significant one, each as two
// upper-case hex digits: 0x1A2B3C4D gives "4D3C2B1A".
QString StationIdFromSerial(std::uint32_t serial);

// The identifier of the volume holding the current folder: the low 32 bits of
// its file-system id. When that cannot be read the serial counts as 0, which
// gives "00000000".
QString GetStationId();

// What the program shows and sends: a fixed identifier when one was set (tests
// pin it), else GetStationId().
QString StationId();
// An empty text returns to the real identifier.
void SetStationIdOverride(const QString& id);

} // namespace zelvo::core
