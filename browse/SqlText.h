#pragma once

// List windows filter and sort on the server by rewriting the text of their select statement:
// a condition goes where the statement carries the "(0=0)" placeholder, and the ORDER BY clause
// follows the grid's sort markers. Every rewrite keeps a data set open when it was open and
// closed when it was closed, and a text that does not change does not reopen anything.

#include <QString>
#include <QStringList>

namespace zelvo::db {
class DataSet;
}
namespace zelvo::grid {
class DataGrid;
}

namespace zelvo::browse {

enum TItemSearchKind : int {
    iskAutomatic = 0,
    iskNamePartial = 1,
    iskNameFromBegin = 2,
    iskScanCode = 3,
};

// The token of the placeholder every filterable statement carries as "(0=0)".
inline constexpr char16_t kSearchToken[] = u"0=0";

// Which statement of a data set a rewrite touches.
enum class SqlStatement { Select, Insert, Modify, Delete, Refresh };

// --- pure text -------------------------------------------------------------------------------

// Every occurrence of token in source, letter case ignored, replaced by value.
QString ReplaceToken(const QString& source, const QString& token, const QString& value);

// The words of a search text: split at blanks (runs of blanks give no empty words), each
// upper-cased with the locale's rules, Cyrillic included.
QStringList SearchWords(const QString& text);

// A word as the inside of a single-quoted SQL literal: apostrophes doubled, so whatever the
// user typed stays one literal and means exactly the typed text.
QString QuoteLiteralText(const QString& word);

// The stored upper-case column a name search on field uses instead of UpperCase(field), or an
// empty text when the field has none. Field names compare ignoring case.
QString UpperColumnFor(const QString& field);
// The column map as its two lines "PRODUCT_NAME=PRODUCT_NAME_UPPER", ...
QStringList NameSearchColumnMap();

// The condition for a search: "(F = 'W')" per word when exact, else "( U like '%W%')" through the
// column map or "( UpperCase(F) like '%W%')"; words joined with " and ". Empty for a blank text.
QString BuildSearchCondition(const QString& field, bool exact, const QString& text);

// True when every character is a decimal digit "0" to "9" (so also for an empty text).
bool IsAllDigits(const QString& text);

// The statement with its ORDER BY clause replaced: cut at the first "ORDER BY" (letter case
// ignored, one blank between the words), then " ORDER BY " and the order list appended.
QString StatementWithOrderBy(const QString& statement, const QString& orderList);

// --- rewriting a data set --------------------------------------------------------------------

// Sets a statement of the data set. Another text than the current one closes the data set and
// reopens it only if it was open; the same text does nothing. Returns whether the text changed.
// An error of the reopen goes to the caller and leaves the data set closed.
bool SetStatementKeepingState(db::DataSet& dataSet, const QString& text, SqlStatement which = SqlStatement::Select);
QString StatementText(const db::DataSet& dataSet, SqlStatement which = SqlStatement::Select);

// The statement becomes source with every token (letter case ignored) replaced by value. Used to
// put values such as ":owner_id" into a statement captured at creation.
void ReplaceInSQL(db::DataSet& dataSet, const QString& source, const QString& token, const QString& value,
                  SqlStatement which = SqlStatement::Select);

// The select statement becomes base with every token replaced by the search condition, or by
// the token itself (no filter) when the text is blank.
void ApplySearchFilter(db::DataSet& dataSet, const QString& base, const QString& token, const QString& text, bool exact,
                       const QString& field);

// Asks for a search text as the kind prescribes (the program's input dialog, pre-filled with
// initialText, caret after it), applies the filter and returns the text entered; after Cancel the
// initial text and nothing filtered; for iskNameFromBegin no dialog and an empty text.
QString RunSearchDialog(db::DataSet& dataSet, const QString& base, TItemSearchKind kind, const QString& initialText,
                        const QString& field);

// Replaces the ORDER BY clause of the select statement (see StatementWithOrderBy).
void SetOrderBy(db::DataSet& dataSet, const QString& orderList);

// --- grid sort markers -----------------------------------------------------------------------

// The ORDER BY list of the grid's sort markers, "F1 DESC , F2 ASC ", and the primary field. A grid
// with no marked column first registers the markers its columns were designed with, and marks
// its first column ascending when none is marked still. Empty when the first column has no field.
QString OrderListFromGrid(grid::DataGrid& grid, QString* primaryField);

// The primary sort field; the statement of the grid's data set gets the ORDER BY of the markers.
QString ApplyGridSortToSQL(grid::DataGrid& grid);
// The primary sort field, statement untouched.
QString SortFieldFromGrid(grid::DataGrid& grid);

} // namespace zelvo::browse
