// Invoice lists from the exchange server: split into one file per invoice,
// then loaded file by file.
#include "exchange/DocumentLoader.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDir>

#include <exception>

using namespace zelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzDb& d = fuzz::Database();
    const QString path = fuzz::WriteInput(data, size, QStringLiteral("INCOME.TXT"));
    QDir nakl(QDir(fuzz::Folder()).filePath(QStringLiteral("nakl")));
    nakl.removeRecursively();
    QDir().mkpath(nakl.path());
    try {
        exchange::SplitInvoiceList(path, nakl.path());
    } catch (const std::exception&) {
    }
    try {
        exchange::LoadInvoiceFiles(d.db, d.tr, nakl.path(), 1001, 1000);
    } catch (const std::exception&) {
    }
    if (d.tr.isActive())
        d.tr.rollbackRetaining();
    return 0;
}
