// The update step's inputs: the first line of the server's answer, and the
// update archive, which must never put a file outside the program folder.
#include "exchange/DocumentLoader.h"
#include "exchange/SelfUpdate.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDir>

#include <cstdlib>
#include <exception>

using namespace zelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::EnsureApp();
    const QString answer = fuzz::WriteInput(data, size, QStringLiteral("URL.TXT"));
    const QByteArray line = exchange::ReadFirstLine(answer);
    if (line.contains('\n') || line.size() > qsizetype(size))
        std::abort();

    const QString archive = fuzz::WriteInput(data, size, QStringLiteral("Change.zip"));
    QDir sandbox(QDir(fuzz::Folder()).filePath(QStringLiteral("sandbox")));
    sandbox.removeRecursively();
    const QString program = sandbox.filePath(QStringLiteral("program"));
    QDir().mkpath(program);
    try {
        exchange::UnpackUpdateArchive(archive, program);
    } catch (const std::exception&) {
    }
    // Whatever the archive says, the sandbox holds the program folder alone.
    if (sandbox.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) !=
        QStringList{QStringLiteral("program")})
        std::abort();
    return 0;
}
