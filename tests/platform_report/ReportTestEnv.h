#pragma once
#include "platform/report/Report.h"
#include "tests/support/QtPrinters.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zelvo::reporttest {

// The text of a PDF as poppler extracts it, pages separated by form feeds.
QString PdfText(const QString& pdfPath, bool layout = true);
// Text lines of one page of PdfText output, blank lines dropped and blanks squeezed.
QStringList PageLines(const QString& pageText);
QByteArray ReadFile(const QString& path);

} // namespace zelvo::reporttest
