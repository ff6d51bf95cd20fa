#pragma once
// Our report engine: templates in a versioned, human-readable text format (see README.md in
// this folder), laid out into pages over data sources, shown, printed and exported.
#include "platform/base/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class QAbstractItemModel;
class QPrinter;
class QPrintPreviewDialog;
class QWidget;

namespace zelvo::db {
class DataSet;
class Database;
class Transaction;
} // namespace zelvo::db

namespace zelvo::report {

class ReportError : public Error {
public:
    explicit ReportError(const QString& message) : Error(message) {}
};

// A tabular data source the engine iterates: rows x named fields.
class DataSource {
public:
    virtual ~DataSource() = default;
    virtual QStringList fieldNames() const = 0;
    virtual void first() = 0; // to the first row (re-opens/rewinds as needed)
    virtual bool eof() const = 0;
    virtual void next() = 0;
    virtual QVariant value(const QString& field) const = 0;
};
// Does not own the data set; remembers its current row and puts it back when destroyed.
std::unique_ptr<DataSource> MakeDataSetSource(db::DataSet& dataSet);

// A report function callable from expressions: "CURRENCYTOSTR(Sum, 'RUR', 0)".
struct ReportFunction {
    QString name;        // upper case as shown in the designer
    QString category;    // e.g. "Зелво"
    QString description; // shown in the designer's function list
    std::function<QVariant(const QVariantList& args)> call;
    // The arguments reach `call` as the texts written in the template, not evaluated
    // (a component path such as fmIncomeHead.qDetail is not an expression).
    bool rawArguments = false;
};
void RegisterFunction(const ReportFunction& function); // program-wide, done once at start
QList<ReportFunction> RegisteredFunctions();

// Resolves a data-set name from a template ("fmIncomeHead.qDetail", "DM.qOwner") to a live
// source; nullptr when there is none (the engine then reports a clear error).
using DataSetResolver = std::function<std::unique_ptr<DataSource>(const QString& name)>;

// The name under which a template's bands reach the source bound by a report function at
// run time (SetCustomDataSet).
inline constexpr char16_t CustomDataSourceName[] = u"frDBDataSet";

// While a report is being prepared on this thread (its scripts and expressions run), a report
// function may bind a data-source name of the template to a source, or unbind it with nullptr.
// Returns false when no report is being prepared.
bool BindDataSource(const QString& name, std::unique_ptr<DataSource> source);
// The resolver of the report being prepared on this thread (empty outside prepare).
DataSetResolver CurrentDataSetResolver();

// The designer's question before edits would be dropped ("Шаблон изменен. Сохранить
// изменения?"). The program asks it with its own message dialog; unset, a plain message box asks.
enum class DesignerAnswer { Save, Discard, Cancel };
using DesignerQuestion = std::function<DesignerAnswer(QWidget* parent, const QString& text)>;
void SetDesignerQuestion(DesignerQuestion ask);
DesignerAnswer AskDesignerQuestion(QWidget* parent, const QString& text);

// Opens a print preview at a usable size: maximised on its screen's working area, the page fitted
// to the window's width (Qt's own default is the dialog's size hint, a strip showing the page at a
// few percent).
void SetUpPreviewDialog(QPrintPreviewDialog& dialog, QWidget* parent);

class ReportPrivate;

class Report {
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // Throws ReportError with a clear Russian message. An empty blob loads as a report without a
    // template yet: design() opens a new one, prepare() says there is nothing to print.
    void loadTemplate(const QByteArray& bytes);
    QByteArray templateBytes() const; // byte-identical to what was loaded unless edited
    void setDataSetResolver(DataSetResolver resolver);
    // For the template's own queries. They run on a second connection to the same database as
    // the query user (setQueryUser), read-only, so that nothing a template does reaches the
    // program's connection and transaction.
    void setDatabase(db::Database* database, db::Transaction* transaction);
    // The database user template queries run as: one with read rights only. Without one, a
    // template's queries are refused. `loginHint` tells the user what to set when a server
    // refuses the login; the password is never shown.
    void setQueryUser(const QString& user, const QString& password, const QString& loginHint = {});
    void setVariable(const QString& name, const QVariant& value);
    void prepare(); // runs layout and paging; throws ReportError
    int pageCount() const;
    void showPreview(QWidget* parent);                   // modal preview with print / export buttons
    void print(int copies, QPrinter* printer = nullptr); // no dialog; N collated copies of all pages
    void exportPdf(const QString& fileName);
    void exportHtml(const QString& fileName);
    void exportOdt(const QString& fileName);
    bool design(QWidget* parent);      // modal designer; true when the user saved (templateBytes() has it)
    static QByteArray emptyTemplate(); // a valid new template (for "add report")
    // A grid as a table fitted to the page width with 1 mm margins (for "Таблица").
    static void printGrid(QAbstractItemModel* model, const QString& title, QPrinter* printer = nullptr);

    // Time limit of one prepare (5 s unless changed), whether the time goes in a script, in the
    // template's queries or in layout.
    void setScriptTimeLimit(int milliseconds);
    // How long a prepare that waits on the database runs before a progress window with "Отмена"
    // shows (1 s unless changed).
    void setProgressDelay(int milliseconds);
    // How much the program's memory may grow during one prepare (1 GB unless changed; the rows of
    // a window's data set that the report reads to its end count too).
    void setMemoryLimit(qint64 bytes);

private:
    std::unique_ptr<ReportPrivate> d;
};

} // namespace zelvo::report
