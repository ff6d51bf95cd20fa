#pragma once

// The statements of the report store (T_REPORT) and of the report links (T_REPORT_LINK), and the
// names under which the report functions appear in the designer.

#include <QString>

namespace zelvo::reports {

namespace sql {
// Report store; "(0=0)" is where search conditions go.
inline const QString kReportSelect = QStringLiteral("select * from t_report where (0=0) order by report_name");
inline const QString kReportInsert = QStringLiteral(
    "insert into t_report (REPORT_ID, REPORT_NAME, REPORT_COPIES, REPORT_PRINT_DEFAULT, REPORT_BLOB, APPLICATION_ID) "
    "values (:REPORT_ID, :REPORT_NAME, :REPORT_COPIES, :REPORT_PRINT_DEFAULT, :REPORT_BLOB, :APPLICATION_ID)");
inline const QString kReportUpdate = QStringLiteral(
    "update t_report set REPORT_ID = :REPORT_ID, REPORT_NAME = :REPORT_NAME, REPORT_COPIES = :REPORT_COPIES, "
    "REPORT_PRINT_DEFAULT = :REPORT_PRINT_DEFAULT, REPORT_BLOB = :REPORT_BLOB, APPLICATION_ID = :APPLICATION_ID "
    "where REPORT_ID = :OLD_REPORT_ID");
inline const QString kReportDelete = QStringLiteral("delete from t_report where REPORT_ID = :OLD_REPORT_ID");
inline const QString kReportRefresh = QStringLiteral("Select * from t_report where REPORT_ID = :REPORT_ID");
// What the designer saved: the template alone, whichever window the designer was opened from.
inline const QString kReportTemplateUpdate =
    QStringLiteral("update t_report set REPORT_BLOB = :REPORT_BLOB where REPORT_ID = :REPORT_ID");
inline const QString kReportLinksOfReport =
    QStringLiteral("select * from t_report_link where report_id = :report_id order by form_class_name");

// Links of one window class; "0=0" is replaced by the class filter.
inline const QString kLinkSelect =
    QStringLiteral("select r.*, rl.report_link_id, rl.form_class_name from t_report_link rl, t_report r where "
                   "(r.report_id = rl.report_id) and (0=0) order by r.report_name");
inline const QString kLinkInsert =
    QStringLiteral("insert into t_report_link (REPORT_LINK_ID, REPORT_ID, FORM_CLASS_NAME) values (:REPORT_LINK_ID, "
                   ":REPORT_ID, :FORM_CLASS_NAME)");
inline const QString kLinkDelete =
    QStringLiteral("delete from t_report_link where REPORT_LINK_ID = :OLD_REPORT_LINK_ID");
inline const QString kLinkRefresh =
    QStringLiteral("select r.*, rl.report_link_id, rl.form_class_name from t_report_link rl, t_report r where "
                   "(r.report_id = rl.report_id) and REPORT_LINK_ID = :REPORT_LINK_ID");
} // namespace sql

// The condition that keeps the links of one class. Class names come from the program, but the
// text still goes into a statement, so a quote in it is doubled rather than ending the literal.
QString ClassFilter(const QString& className);

// Replaces every "0=0" (letter case ignored) of a statement by the condition.
QString ReplaceZeroCondition(const QString& statement, const QString& condition);

// The file dialogs' filter and the dialog titles of saving and loading a template.
QString TemplateFileFilter();
QString SaveDialogTitle(const QString& reportName);
QString LoadDialogTitle(const QString& reportName);

} // namespace zelvo::reports
