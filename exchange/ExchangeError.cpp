/*
 * Builds the text of ExchangeInputError from the file, the line and the problem.
 */
#include "exchange/ExchangeError.h"

#include <QFileInfo>

namespace zelvo::exchange {

namespace {
QString compose(const QString& file, qint64 line, const QString& problem)
{
    // Only the file's bare name is shown, so "C:/z/in/P_5.TXT" appears as P_5.TXT.
    return QStringLiteral("Файл %1, строка %2: %3").arg(QFileInfo(file).fileName()).arg(line).arg(problem);
}
} // namespace

ExchangeInputError::ExchangeInputError(const QString& file, qint64 line, const QString& problem)
    : Error(compose(file, line, problem))
{}

} // namespace zelvo::exchange
