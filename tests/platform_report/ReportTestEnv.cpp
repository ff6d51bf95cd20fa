/*
 * Helpers that turn report output into comparable text: PdfText runs the pdftotext tool on a PDF
 * and returns its UTF-8 text, PageLines squeezes one page of that text into non-blank lines, and
 * ReadFile returns a file's bytes.
 */
#include "ReportTestEnv.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zelvo::reporttest {

QString PdfText(const QString& pdfPath, bool layout)
{
    QProcess p;
    QStringList args;
    if (layout)
        args << QStringLiteral("-layout");
    args << QStringLiteral("-enc") << QStringLiteral("UTF-8") << pdfPath << QStringLiteral("-");
    p.start(QStringLiteral("pdftotext"), args);
    // Waits up to 60 seconds; a timeout or non-zero exit records a non-fatal test failure and
    // returns an empty string.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << pdfPath.toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList PageLines(const QString& pageText)
{
    QStringList out;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (QString line : pageText.split(QLatin1Char('\n'))) {
        // Example: "  Акт   сверки\t2 " becomes "Акт сверки 2".
        line = line.replace(blanks, QStringLiteral(" ")).trimmed();
        if (!line.isEmpty())
            out << line;
    }
    return out;
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // An unreadable file gives an empty array, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace zelvo::reporttest
