// Report templates: whatever a template file holds, loading and laying it out
// ends with a page count or a clear error, and an unchanged template saves back
// byte for byte.
#include "platform/report/Report.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

using namespace zelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::EnsureApp(true);
    const QByteArray bytes = fuzz::Bytes(data, size);
    report::Report report;
    // Short, so an endless script costs the fuzzer little time.
    report.setScriptTimeLimit(200);
    try {
        report.loadTemplate(bytes);
        if (report.templateBytes() != bytes)
            std::abort();
        report.prepare();
        (void)report.pageCount();
    } catch (const report::ReportError&) {
    }
    return 0;
}
