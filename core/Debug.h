#pragma once

// The SQL trace: before a browse view opens a query, and while the data module's DebugSQL switch
// is on, the statement is shown in a modal window so that the developer sees exactly what runs.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QFrame;

namespace zelvo::db {
class DataSet;
}

namespace zelvo::core {

class TfmDebug : public QDialog {
    Q_OBJECT
public:
    explicit TfmDebug(QWidget* owner = nullptr);

    QFrame* pnTop = nullptr;
    QPushButton* btnOk = nullptr;
    QPlainTextEdit* memDebug = nullptr;
};

// The window's caption for a data set: its component name and " - SelectSQL.Open".
QString DebugCaption(const db::DataSet& dataSet);

// Shows the data set's select statement modally, owned by the view. Never fails: the trace must
// not stop the query it traces. Goes through the dialogs' answer queue (core/CustomMessage.h),
// recorded as a message with the caption as title and the statement as text, so tests see it
// without anybody clicking.
void ShowSQLDebug(QWidget* view, const db::DataSet& dataSet);

} // namespace zelvo::core
