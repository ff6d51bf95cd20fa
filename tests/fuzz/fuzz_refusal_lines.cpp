// Refusal files from the exchange server.
#include "exchange/DocumentLoader.h"
#include "tests/fuzz/FuzzSupport.h"

#include <exception>

using namespace zelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzDb& d = fuzz::Database();
    const QString path = fuzz::WriteInput(data, size, QStringLiteral("OTKAZ.TXT"));
    try {
        exchange::LoadRefusalFile(d.db, d.tr, path, 1001, 1000);
    } catch (const std::exception&) {
    }
    // The loader leaves committing to its caller; every input starts from the same data.
    d.tr.rollbackRetaining();
    return 0;
}
