/*
 * Builds SQL text for server-side search and sort and writes it into a data set's statements. Text
 * helpers (token replacement, search words, quoting, the upper-case column map, the ORDER BY
 * splice) feed BuildSearchCondition and StatementWithOrderBy. SetStatementKeepingState is the
 * place a statement is changed here; ReplaceInSQL, ApplySearchFilter, RunSearchDialog and
 * SetOrderBy all go through it. Filters are always rebuilt from a base text passed in, so a new
 * search replaces the previous condition instead of adding to it. Grid sort markers become an
 * order list in OrderListFromGrid, which ApplyGridSortToSQL hands to SetOrderBy.
 */
#include "browse/SqlText.h"

#include "core/InputQuery.h"
#include "platform/db/DataSet.h"
#include "platform/grid/DataGrid.h"

#include <QHeaderView>

namespace zelvo::browse {

namespace {

// The field that scan-code searches compare exactly, and whose presence lets an automatic search
// try a code first.
const QString kScanCodeField = QStringLiteral("SCAN_CODE");

struct UpperColumn {
    const char16_t* field;
    const char16_t* upper;
};
// Name searches on these fields read the stored upper-case copy: the server can use its index
// and need not call the upper-case function on every row.
constexpr UpperColumn kUpperColumns[] = {
    {u"PRODUCT_NAME", u"PRODUCT_NAME_UPPER"},
    {u"PRODUCT_GROUP_NAME", u"PRODUCT_GROUP_NAME_UPPER"},
};

} // namespace

QString ReplaceToken(const QString& source, const QString& token, const QString& value)
{
    if (token.isEmpty())
        return source;
    QString out = source;
    return out.replace(token, value, Qt::CaseInsensitive);
}

QStringList SearchWords(const QString& text)
{
    // Only the space character splits: "  red  apple " gives "RED", "APPLE", while a tab stays
    // inside a word.
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& w : words)
        w = w.toUpper();
    return words;
}

QString QuoteLiteralText(const QString& word)
{
    QString out = word;
    // Example: O'Neil becomes O''Neil.
    return out.replace(QLatin1Char('\''), QStringLiteral("''"));
}

QString UpperColumnFor(const QString& field)
{
    // Linear scan of the small table; "product_name" matches and gives PRODUCT_NAME_UPPER.
    for (const UpperColumn& c : kUpperColumns)
        if (field.compare(QString::fromUtf16(c.field), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(c.upper);
    return QString();
}

QStringList NameSearchColumnMap()
{
    QStringList lines;
    for (const UpperColumn& c : kUpperColumns)
        lines << QString::fromUtf16(c.field) + QLatin1Char('=') + QString::fromUtf16(c.upper);
    return lines;
}

QString BuildSearchCondition(const QString& field, bool exact, const QString& text)
{
    // Example: field PRODUCT_NAME, not exact, text "red apple" gives "( PRODUCT_NAME_UPPER like
    // '%RED%') and ( PRODUCT_NAME_UPPER like '%APPLE%')". Exact on SCAN_CODE with "4601" gives
    // "(SCAN_CODE = '4601')"; exact words are upper-cased too.
    const QStringList words = SearchWords(text);
    const QString upper = UpperColumnFor(field);
    QStringList parts;
    for (const QString& word : words) {
        const QString w = QuoteLiteralText(word);
        if (exact)
            parts << QStringLiteral("(") + field + QStringLiteral(" = '") + w + QStringLiteral("')");
        else if (!upper.isEmpty())
            parts << QStringLiteral("( ") + upper + QStringLiteral(" like '%") + w + QStringLiteral("%')");
        else
            parts << QStringLiteral("( UpperCase(") + field + QStringLiteral(") like '%") + w + QStringLiteral("%')");
    }
    return parts.join(QStringLiteral(" and "));
}

bool IsAllDigits(const QString& text)
{
    // Compares UTF-16 code units, so digits of other scripts give false; callers check for an
    // empty text themselves.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString StatementWithOrderBy(const QString& statement, const QString& orderList)
{
    QString text = statement;
    // Everything after the first match is dropped. Example: "select * from T order by A" with "B
    // ASC " gives "select * from T ORDER BY B ASC "; a statement without the clause gets it
    // appended after one blank.
    const qsizetype at = text.indexOf(QStringLiteral("ORDER BY"), 0, Qt::CaseInsensitive);
    if (at >= 0) {
        text.truncate(at);
        // Blanks before the old clause go, so that applying the same list again gives the same
        // text and does not reopen the data set. Line ends stay: a comment may end there.
        while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back() == QLatin1Char('\t')))
            text.chop(1);
    }
    return text + QStringLiteral(" ORDER BY ") + orderList;
}

QString StatementText(const db::DataSet& dataSet, SqlStatement which)
{
    switch (which) {
    case SqlStatement::Select:
        return dataSet.selectSql();
    case SqlStatement::Insert:
        return dataSet.insertSql();
    case SqlStatement::Modify:
        return dataSet.modifySql();
    case SqlStatement::Delete:
        return dataSet.deleteSql();
    case SqlStatement::Refresh:
        return dataSet.refreshSql();
    }
    return QString();
}

bool SetStatementKeepingState(db::DataSet& dataSet, const QString& text, SqlStatement which)
{
    // Comparing first means repeating an identical search or sort does not close and reopen the
    // data set.
    if (StatementText(dataSet, which) == text)
        return false;
    const bool wasOpen = dataSet.isOpen();
    // A closed data set stays closed after the new text is set, leaving its first open to the
    // owner.
    dataSet.close();
    switch (which) {
    case SqlStatement::Select:
        dataSet.setSelectSql(text);
        break;
    case SqlStatement::Insert:
        dataSet.setInsertSql(text);
        break;
    case SqlStatement::Modify:
        dataSet.setModifySql(text);
        break;
    case SqlStatement::Delete:
        dataSet.setDeleteSql(text);
        break;
    case SqlStatement::Refresh:
        dataSet.setRefreshSql(text);
        break;
    }
    if (wasOpen)
        dataSet.open();
    return true;
}

void ReplaceInSQL(db::DataSet& dataSet, const QString& source, const QString& token, const QString& value,
                  SqlStatement which)
{
    // Replacement always starts from source, so a later call with another value swaps it instead
    // of finding the token already gone.
    SetStatementKeepingState(dataSet, ReplaceToken(source, token, value), which);
}

void ApplySearchFilter(db::DataSet& dataSet, const QString& base, const QString& token, const QString& text, bool exact,
                       const QString& field)
{
    // A blank text puts the token back, so the placeholder "(0=0)" is always true and the
    // statement returns to its base rows.
    const QString condition = text.trimmed().isEmpty() ? token : BuildSearchCondition(field, exact, text);
    SetStatementKeepingState(dataSet, ReplaceToken(base, token, condition));
}

QString RunSearchDialog(db::DataSet& dataSet, const QString& base, TItemSearchKind kind, const QString& initialText,
                        const QString& field)
{
    // The placeholder's own parentheses stay around the inserted condition, so every joined word
    // condition remains grouped inside the statement.
    const QString token = QString::fromUtf16(kSearchToken);
    QString caption, prompt;
    switch (kind) {
    case iskAutomatic:
        caption = QStringLiteral("Поиск");
        prompt = QStringLiteral("Введите штрих-код или слово для поиска");
        break;
    case iskNamePartial:
        caption = QStringLiteral("Поиск по вхождению");
        prompt = QStringLiteral("Введите слово для поиска");
        break;
    case iskScanCode:
        caption = QStringLiteral("Поиск по штрих-коду");
        prompt = QStringLiteral("Введите штрих-код");
        break;
    case iskNameFromBegin:
    default:
        return QString();
    }

    QString text = initialText;
    // Cancel returns the initial text and leaves the statement as it was.
    if (!core::CustomInputQuery(caption, prompt, false, true, text))
        return initialText;

    switch (kind) {
    case iskAutomatic: {
        const QString trimmed = text.trimmed();
        // Digits only on a data set that has SCAN_CODE try an exact code search first; if that
        // leaves an open but empty data set, the same text is searched by name instead.
        if (!trimmed.isEmpty() && IsAllDigits(trimmed) && dataSet.fieldIndex(kScanCodeField) >= 0) {
            ApplySearchFilter(dataSet, base, token, text, true, kScanCodeField);
            // A closed data set is not opened by the rewrite, so its emptiness would say nothing
            // and no fallback is tried.
            if (dataSet.isOpen() && dataSet.isEmpty())
                ApplySearchFilter(dataSet, base, token, text, false, field);
        } else {
            ApplySearchFilter(dataSet, base, token, text, false, field);
        }
        break;
    }
    case iskNamePartial:
        ApplySearchFilter(dataSet, base, token, text, false, field);
        break;
    case iskScanCode:
        ApplySearchFilter(dataSet, base, token, text, true, kScanCodeField);
        break;
    default:
        break;
    }
    return text;
}

void SetOrderBy(db::DataSet& dataSet, const QString& orderList)
{
    SetStatementKeepingState(dataSet, StatementWithOrderBy(dataSet.selectSql(), orderList));
}

namespace {

int firstShownColumn(const grid::DataGrid& grid)
{
    if (grid.columnCount() == 0)
        return -1;
    // The logical index of the leftmost visible section, so a column the user dragged to the front
    // counts as first.
    return grid.horizontalHeader()->logicalIndex(0);
}

} // namespace

QString OrderListFromGrid(grid::DataGrid& grid, QString* primaryField)
{
    if (primaryField)
        primaryField->clear();
    const int first = firstShownColumn(grid);
    if (first < 0)
        return QString();
    const grid::DataSetModel* model = grid.dataModel();
    // Field names come from the model when the grid has one, else from the grid's own column
    // definitions.
    const QString firstField = model ? model->column(first).fieldName : grid.column(first).fieldName;
    if (firstField.isEmpty())
        return QString();

    QString name = firstField;
    if (grid.sortedColumns().isEmpty()) {
        // Markers the columns were designed with are not registered by the grid until set once.
        for (int c = 0; c < grid.columnCount(); ++c) {
            const grid::ColumnDef def = model ? model->column(c) : grid.column(c);
            if (def.sortMarker != grid::SortMarker::None)
                grid.setSortMarker(c, def.sortMarker, def.sortIndex);
        }
        if (grid.sortedColumns().isEmpty())
            grid.setSortMarker(first, grid::SortMarker::Ascending, 1);
    }

    QStringList parts;
    const QVector<int> sorted = grid.sortedColumns();
    for (int c : sorted) {
        const QString field = model ? model->column(c).fieldName : grid.column(c).fieldName;
        if (field.isEmpty())
            continue; // a column without a field cannot sort the statement
        // The column with sort index 1 names the primary field; without one, the first shown
        // column's field stays primary.
        if (grid.sortIndex(c) == 1)
            name = field;
        // Example: NAME descending with index 1 and PRICE ascending give "NAME DESC , PRICE ASC "
        // with NAME as primary, in the order sortedColumns returns.
        parts << field + (grid.sortMarker(c) == grid::SortMarker::Descending ? QStringLiteral(" DESC ")
                                                                             : QStringLiteral(" ASC "));
    }
    if (primaryField)
        *primaryField = name;
    return parts.join(QStringLiteral(", "));
}

QString ApplyGridSortToSQL(grid::DataGrid& grid)
{
    QString name;
    const QString orderList = OrderListFromGrid(grid, &name);
    // An empty name means the first column has no field; the statement is then left alone.
    if (name.isEmpty())
        return name;
    // A grid without a data set still has its markers registered and its primary field returned.
    if (db::DataSet* ds = grid.dataSet())
        SetOrderBy(*ds, orderList);
    return name;
}

QString SortFieldFromGrid(grid::DataGrid& grid)
{
    QString name;
    // Markers may still be registered on the grid as a side effect of OrderListFromGrid, even
    // though no statement changes.
    OrderListFromGrid(grid, &name);
    return name;
}

} // namespace zelvo::browse
