/*
 * Builds the texts used around the report store statements: the class condition for link lists,
 * the literal substitution of the "0=0" placeholder, and the file filter and titles of the
 * template dialogs.
 */
#include "reports/ReportStore.h"

#include <QRegularExpression>

namespace zelvo::reports {

QString ClassFilter(const QString& className)
{
    QString quoted = className;
    // O'Brien becomes 'O''Brien' inside the literal.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("form_class_name = '") + quoted + QLatin1Char('\'');
}

QString ReplaceZeroCondition(const QString& statement, const QString& condition)
{
    QString result = statement;
    // Literal replacement: the condition must not be read as a pattern or a back reference.
    qsizetype from = 0;
    const QString token = QStringLiteral("0=0");
    // The search resumes after the inserted condition, so a "0=0" inside the condition is not
    // replaced again. In kLinkSelect, "(0=0)" becomes "(form_class_name = 'TfmX')".
    while ((from = result.indexOf(token, from, Qt::CaseInsensitive)) >= 0) {
        result.replace(from, token.size(), condition);
        from += condition.size();
    }
    return result;
}

QString TemplateFileFilter()
{
    return QStringLiteral("Файлы отчета (*.frf);;Все файлы (*.*)");
}

QString SaveDialogTitle(const QString& reportName)
{
    return QStringLiteral("Сохранение отчета - \"") + reportName + QLatin1Char('"');
}

QString LoadDialogTitle(const QString& reportName)
{
    return QStringLiteral("Загрузка в отчет - \"") + reportName + QLatin1Char('"');
}

} // namespace zelvo::reports
