// Price files from the exchange server: any bytes either load or are refused
// as a whole, leaving the price list as it was.
#include "exchange/PriceLoader.h"
#include "platform/db/Query.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>
#include <exception>

using namespace zelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzDb& d = fuzz::Database();
    const QString path = fuzz::WriteInput(data, size, QStringLiteral("PRICE.TXT"));
    const QString count = QStringLiteral("select count(*) from T_PRICE where PARTNER_ID = 1000");
    const int before = db::SelectValue(d.db, d.tr, count).toInt();
    try {
        exchange::LoadPriceFile(d.db, d.tr, path, 1000);
    } catch (const std::exception&) {
        // Refused: not one line of it may have replaced the old list.
        if (db::SelectValue(d.db, d.tr, count).toInt() != before)
            std::abort();
    }
    return 0;
}
