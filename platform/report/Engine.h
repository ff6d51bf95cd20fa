#pragma once
// Lays a template out into pages: runs its script, walks its data sources band by band and
// evaluates the [expression] fields of its texts.
#include "platform/report/Pages.h"
#include "platform/report/QueryRunner.h"
#include "platform/report/Report.h"

#include <QVariantMap>

namespace zelvo::report {

struct PrepareInput {
    const Template* tpl = nullptr;
    DataSetResolver resolver;
    db::Database* database = nullptr;
    QVariantMap variables;
    int timeLimitMs = 5000;
    QueryLogin queryLogin;                  // who the template's own queries run as
    int progressDelayMs = 1000;             // the progress window with "Отмена" waits this long
    qint64 memoryLimitBytes = 1024LL << 20; // growth of the program's memory one report may take
};

PreparedReport PrepareReport(const PrepareInput& input);

// Refuses anything but one SELECT (or WITH ... SELECT) statement; throws ReportError.
void CheckSelectOnly(const QString& queryName, const QString& sql);

// The value as a report shows it: "number:2" gives "1 234,50", "fixed:2" gives "1234,50",
// "date:dd.MM.yyyy" and "datetime:..." use Qt's date patterns.
QString FormatValue(const QVariant& value, const QString& format);

} // namespace zelvo::report
